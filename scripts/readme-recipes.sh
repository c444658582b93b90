#!/usr/bin/env bash
# Runs the shell blocks of the README's section "Building an application against the installed
# package" as they are written: the blocks that install (those with `cmake --install`) from the
# repository's root into WORK/staging and WORK/staging32 ($PREFIX, $PREFIX32), then, once both
# trees have moved to WORK/prefix and WORK/prefix32, the other blocks in their order, against the
# moved trees, from WORK/app (a copy of examples/, so their build directories stay there).
#   scripts/readme-recipes.sh WORK
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:?usage: readme-recipes.sh WORK}"
section="### Building an application against the installed package"

# The blocks, each ended by a NUL.
mapfile -d '' blocks < <(awk -v section="$section" '
  /^##/ && !inside { in_section = ($0 == section) }
  in_section && inside && /^```$/ { inside = 0; printf "%c", 0; next }
  in_section && inside { print }
  in_section && /^```sh$/ { inside = 1 }' "$root/README.md")
if [ "${#blocks[@]}" -eq 0 ]; then
  echo "no sh blocks in the README's section \"${section#\#\#\# }\"" >&2
  exit 1
fi

# run_block DIR PREFIX PREFIX32 BLOCK
run_block() {
  echo "+++ README block, in ${1#"$work"/}, PREFIX=${2#"$work"/} PREFIX32=${3#"$work"/}:"
  printf '%s\n' "$4"
  (cd "$1" && PREFIX="$2" PREFIX32="$3" bash -euo pipefail -c "$4")
}

rm -rf "$work/staging" "$work/staging32" "$work/prefix" "$work/prefix32" "$work/app"
installs=0 consumers=0
for block in "${blocks[@]}"; do
  if grep -q -- 'cmake --install' <<<"$block"; then
    run_block "$root" "$work/staging" "$work/staging32" "$block"
    installs=$((installs + 1))
  fi
done
mv "$work/staging" "$work/prefix"
mv "$work/staging32" "$work/prefix32"
mkdir -p "$work/app/build"
cp -R "$root/examples" "$work/app/examples"
for block in "${blocks[@]}"; do
  if ! grep -q -- 'cmake --install' <<<"$block"; then
    run_block "$work/app" "$work/prefix" "$work/prefix32" "$block"
    consumers=$((consumers + 1))
  fi
done
echo "README recipes: $installs install blocks, $consumers consumer blocks ran against moved prefixes"
