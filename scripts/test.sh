#!/usr/bin/env bash
# Sets the machine up, then builds and tests every preset, the installed package and its
# consumers, and checks the formatting. Full logs go to build/logs/; the terminal gets one line
# per step, and the end of the log of a step that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/setup.sh

logs="$root/build/logs"
mkdir -p "$logs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

elapsed() {
  local seconds=$(($(date +%s) - $1))
  printf '%dm%02ds' $((seconds / 60)) $((seconds % 60))
}

# fail STEP LOG: the end of the step's log, then out.
fail() {
  echo "FAILED: $1 (full log: ${2#"$root"/})"
  echo "----- last 60 lines -----"
  tail -n 60 "$2"
  exit 1
}

# A workflow's steps, as far as its log shows they got.
summarise_workflow() {
  local log="$1" summary=""
  if grep -q -- '^-- Generating done' "$log"; then summary="configured"; else summary="not configured"; fi
  if grep -qE '^ninja: no work to do|^\[[0-9]+/[0-9]+\] ' "$log" && [ "$summary" = configured ]; then
    if grep -qE '^(ninja: build stopped|FAILED: )' "$log"; then summary+=", build failed"; else summary+=", built"; fi
  fi
  local result
  result=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$result" ]; then
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$result")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$result")
    summary+=", tests passed $((total - failed))/$total"
  fi
  echo "$summary"
}

# The presets: i386-clang only builds (Clang's thread-safety analysis on the 32-bit ABI).
# fuzz: each model-based fuzzer runs a fixed number of inputs from its committed corpus and
# replays every input that ever found a fault.
for preset in x64 i386 i386-clang asan tsan win32 fuzz; do
  log="$logs/$preset.log"
  start=$(date +%s)
  status=0
  cmake --workflow --preset "$preset" >"$log" 2>&1 || status=$?
  printf '%-11s %s (%s)\n' "$preset" "$(summarise_workflow "$log")" "$(elapsed "$start")"
  [ "$status" -eq 0 ] || fail "preset $preset" "$log"
done

# step LOG WHAT COMMAND...: one command of a step, its output appended to the step's log.
step() {
  local log="$1" what="$2"
  shift 2
  "$@" >>"$log" 2>&1 || fail "$what" "$log"
}

# Builds examples/minimal/main.cpp with the flags pkg-config gives for the installed package, the
# renderer library after the video library.
build_with_pkg_config() {
  local prefix="$1" output="$2" flags
  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs orvex)
  # shellcheck disable=SC2086  # the flags are words
  clang++ -std=c++20 -Wall -Wextra -Wpedantic -Werror examples/minimal/main.cpp $flags \
    -lORVEX_SharedLibrary -Wl,-rpath,"$prefix/lib" -o "$output"
}

# The x64 build installed to a prefix that then moves: the package must be relocatable. An
# application's warnings on the installed headers are errors too.
log="$logs/package.log"
what="installed package and examples/minimal"
: >"$log"
start=$(date +%s)
step "$log" "$what" cmake --install build/x64 --prefix "$work/staging"
step "$log" "$what" mv "$work/staging" "$work/prefix"
step "$log" "$what" cmake -S examples/minimal -B "$work/minimal" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror"
step "$log" "$what" cmake --build "$work/minimal"
step "$log" "$what" "$work/minimal/orvex-minimal"
step "$log" "$what" build_with_pkg_config "$work/prefix" "$work/minimal-pkg-config"
step "$log" "$what" "$work/minimal-pkg-config"
printf '%-11s %s (%s)\n' "package" \
  "installed and moved; examples/minimal built and ran (CMake, pkg-config)" "$(elapsed "$start")"

# The project as a subdirectory of an application: libraries only, no tests.
log="$logs/subdirectory.log"
what="add_subdirectory consumer"
: >"$log"
start=$(date +%s)
step "$log" "$what" cmake -S examples/subdirectory -B "$work/subdirectory" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
step "$log" "$what" cmake --build "$work/subdirectory"
step "$log" "$what" "$work/subdirectory/orvex-subdirectory-consumer"
printf '%-11s %s (%s)\n' "subdir" "examples/subdirectory built with tests off and ran" \
  "$(elapsed "$start")"

log="$logs/format.log"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
else
  mapfile -t sources < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
fi
: >"$log"
step "$log" "clang-format" clang-format --dry-run -Werror "${sources[@]}"
printf '%-11s %s\n' "format" "${#sources[@]} files conform to .clang-format"
