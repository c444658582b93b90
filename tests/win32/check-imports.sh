#!/usr/bin/env bash
# check-imports.sh OBJDUMP PROGRAM DLL [SYSTEM_ARCHIVE...]
# The program imports the renderer library's registration functions from ORVEX_SharedLibrary.dll
# under the names Microsoft's compiler gives them, and the DLL exports them under those names
# only, so the program loads against the real library unchanged. Given the system's static
# libraries, also: the system needs nothing else from the renderer library.
set -euo pipefail
objdump="$1"
program="$2"
dll="$3"
system_archives=("${@:4}")
nm="${objdump%objdump}nm"

decorated=(
  '?addDX9ExVideoControl@VideoControlList@WindowsVideoControl@ORVEX@@SAXIPAUWindowsVideoControlDetails@23@@Z'
  '?removeDX9ExVideoControl@VideoControlList@WindowsVideoControl@ORVEX@@SAXI@Z'
)
# This compiler's own names of the two functions.
own_names='_ZN5ORVEX19WindowsVideoControl16VideoControlList2[03]'

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The names imported from one DLL: the lines after its "DLL Name:" up to the next blank line.
imports_from() {
  "$objdump" -p "$1" | awk -v dll="$2" '
    /^\tDLL Name: / { inside = (tolower($3) == tolower(dll)); next }
    inside && /^$/ { inside = 0 }
    inside && NF >= 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }'
}
exports_of() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
    inside && /^$/ { inside = 0 }
    inside { print $NF }'
}

program_imports="$(imports_from "$program" ORVEX_SharedLibrary.dll)"
[ -n "$program_imports" ] || fail "$(basename "$program") imports nothing from ORVEX_SharedLibrary.dll"
for name in "${decorated[@]}"; do
  grep -qxF -- "$name" <<<"$program_imports" || fail "$(basename "$program") does not import $name"
done
if "$objdump" -p "$program" | grep -q -- "$own_names"; then
  fail "$(basename "$program") imports a registration function under this compiler's name"
fi

dll_exports="$(exports_of "$dll")"
for name in "${decorated[@]}"; do
  grep -qxF -- "$name" <<<"$dll_exports" || fail "$(basename "$dll") does not export $name"
done
if grep -q -- "$own_names" <<<"$dll_exports"; then
  fail "$(basename "$dll") exports a registration function under this compiler's name too"
fi
if [ "${#system_archives[@]}" -gt 0 ]; then
  # Symbols the system's objects need, as this compiler names them without its leading underscore.
  needed="$("$nm" -u "${system_archives[@]}" | awk 'NF == 2 { sub(/^_/, "", $2); print $2 }' | sort -u)"
  grep -q -- "^${own_names}" <<<"$needed" || fail "the system calls no registration function"
  from_renderer="$(comm -12 <(echo "$needed") <(echo "$dll_exports" | sort -u))"
  [ -z "$from_renderer" ] ||
    fail "the system needs more from the renderer library: ${from_renderer//$'\n'/ }"
fi
case "$(basename "$dll")" in
  ORVEX_SharedLibrary.dll) ;;
  *) fail "the renderer library is $(basename "$dll"), not ORVEX_SharedLibrary.dll" ;;
esac

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "$(basename "$program") imports both registration functions by their decorated names; $(basename "$dll") exports them so"
