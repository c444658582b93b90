#!/usr/bin/env bash
# Checks that binaries carry the protections cmake/OrvexHardening.cmake builds them with, and
# fails when one is missing. Prints each tool's report.
#
#   scripts/check-hardening.sh [--objdump OBJDUMP] FILE...
#
# ELF shared libraries and executables (Linux): Debian's hardening-check (devscripts) for the
#   stack protector, RELRO with BIND_NOW and PIE executables; fortified libc calls and x86
#   control-flow protection as below, where hardening-check alone cannot tell (the fortified
#   calls from the line table: the binaries need debug information, line tables at least).
# ELF static archives: every object is marked for control-flow protection (IBT and SHSTK); the
#   stack protector, fortification and linking are judged in the programs that link them.
# PE images (Windows): objdump -p shows DYNAMIC_BASE and NX_COMPAT, a base relocation table to
#   move the image with, and the stack protector's check imported from libssp.
set -euo pipefail

objdump=objdump
if [ "${1:-}" = --objdump ]; then
  objdump="$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--objdump OBJDUMP] FILE..." >&2; exit 2; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Functions that no indirect branch reaches and that carry no end-branch: those glibc's start
# files (Scrt1.o, crti.o, crtn.o, which Debian 12 builds without control-flow protection) and
# libc_nonshared.a put in every program, and GCC's 32-bit PIC helpers, only ever called directly.
unmarked_by_design='_start|_init|_fini|_dl_relocate_static_pie|__stack_chk_fail_local|__x86\.get_pc_thunk\.[a-z]+'

check_elf() {
  local file="$1" report status=0 fortify symbols entries unmarked count
  report=$(hardening-check "$file" 2>&1) || true
  echo "$report"
  # PIE, stack protector, RELRO and BIND_NOW as hardening-check judges them.
  hardening-check --quiet --nofortify --nocfprotection "$file" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "$file: hardening-check found a protection missing"

  # Fortified calls: hardening-check wants at least one call to a checking variant, but calls
  # whose buffer size the compiler cannot know stay unchecked, and with Clang and this glibc the
  # printf family is never redirected in C++. Then the fortified wrappers themselves are the
  # evidence: glibc's headers that hold them are included only under _FORTIFY_SOURCE, and the
  # debug line table names them wherever one was compiled in.
  fortify=$(grep -E '^ Fortify Source functions:' <<<"$report" || true)
  if [[ "$fortify" == *": yes"* || "$fortify" == *": unknown, no protectable"* ]]; then
    :
  elif grep -qE '(string_fortified|stdio2|wchar2)\.h' <<<"$(readelf --debug-dump=line "$file" 2>/dev/null)"; then
    echo " Fortify Source wrappers: compiled in (glibc's fortified headers in the line table)"
  else
    fail "$file: no fortified libc call and no fortified header in its debug information"
  fi

  # Control-flow protection: hardening-check reads the IBT/SHSTK property of the linked file,
  # which the linker drops because glibc's start files lack it (/usr/bin/ls on Debian 12 has
  # none either). Instead: every global function of the file's own code begins with an
  # end-branch instruction, as -fcf-protection makes it.
  if [ -n "$(readelf -h "$file" | grep -E 'Machine: +(Advanced Micro Devices X86-64|Intel 80386)')" ]; then
    symbols=$(nm --defined-only "$file" 2>/dev/null | awk '$2 == "T" { print $3 }' |
      grep -vxE "$unmarked_by_design" | sort -u || true)
    [ -n "$symbols" ] || symbols=$(nm -D --defined-only "$file" | awk '$2 == "T" { print $3 }' |
      grep -vxE "$unmarked_by_design" | sort -u || true)
    entries=$(objdump -d --no-show-raw-insn "$file" | awk '
      /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); getline; print name, $2 }' |
      sort -u)
    count=$(wc -l <<<"$symbols")
    unmarked=$(join <(echo "$symbols") <(echo "$entries") | awk '$2 !~ /^endbr(64|32)$/ { print $1 }')
    if [ -z "$symbols" ]; then
      fail "$file: no global functions to check for control-flow protection"
    elif [ -n "$unmarked" ]; then
      fail "$file: global functions without an end-branch entry: $(head -n 5 <<<"$unmarked" | tr '\n' ' ')"
    else
      echo " Control-flow protection: yes, all $count global functions begin with endbr"
    fi
  fi
}

check_archive() {
  local file="$1" members marked
  members=$(ar t "$file" | grep -c '\.o$' || true)
  [ "$members" -gt 0 ] || { fail "$file: no objects"; return; }
  # readelf names each member that has notes ("File: archive(member)"), then its notes; a member
  # without any notes is not named at all, so the marked ones are counted.
  marked=$(readelf -n "$file" | awk '
    /^File: / { if (name != "" && found) n++; name = $2; found = 0; next }
    /x86 feature: .*IBT.*SHSTK|x86 feature: .*SHSTK.*IBT/ { found = 1 }
    END { if (name != "" && found) n++; print n + 0 }')
  echo "$file: $members objects, $marked marked for control-flow protection (IBT, SHSTK)"
  [ "$marked" -eq "$members" ] ||
    fail "$file: $((members - marked)) objects without control-flow protection"
  # Only functions with arrays or addresses of locals get a canary, so a small archive may have
  # none: reported here, and judged in the programs that link it.
  echo "$file: stack protector's check called by $(nm -A -u "$file" 2>/dev/null |
    grep -cwE '__stack_chk_fail(_local)?' || true) of $members objects"
}

check_pe() {
  local file="$1" header characteristics
  header=$("$objdump" -p "$file")
  characteristics=$(awk '/^DllCharacteristics/ { inside = 1; print; next }
                         inside && /^\t\t/ { print; next } { inside = 0 }' <<<"$header")
  echo "$file:"
  echo "$characteristics"
  grep -q 'DYNAMIC_BASE' <<<"$characteristics" || fail "$file: DYNAMIC_BASE missing"
  grep -q 'NX_COMPAT' <<<"$characteristics" || fail "$file: NX_COMPAT missing"
  # Entry 5 of the data directories: an image without base relocations cannot be moved.
  if grep -qE '^Entry 5 0+ 0+ Base Relocation' <<<"$header"; then
    fail "$file: no base relocation table"
  else
    echo " Base relocation table: yes"
  fi
  if awk '/^\tDLL Name: / { dll = tolower($3); next } dll ~ /^libssp/ && $NF == "__stack_chk_fail" { found = 1 }
          END { exit !found }' <<<"$header"; then
    echo " Stack protector: yes (__stack_chk_fail from libssp)"
  else
    fail "$file: __stack_chk_fail not imported from libssp (stack protector)"
  fi
}

for file in "$@"; do
  if [ ! -f "$file" ]; then
    fail "$file: not found"
  elif [[ "$file" == *.a ]]; then
    check_archive "$file"
  elif [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
    check_elf "$file"
  elif [ "$(head -c 2 "$file")" = MZ ]; then
    check_pe "$file"
  else
    fail "$file: neither ELF nor PE"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures protection(s) missing"
  exit 1
fi
echo "all protections present in $# file(s)"
