#!/usr/bin/env bash
# Sets the machine up, then builds and tests every preset, the installed package and its
# consumers, and checks the formatting. Full logs go to build/logs/; the terminal gets one line
# per step, and the end of the log of a step that failed.
#   scripts/test.sh [STEP...] [--no-setup] [--jobs N]
# STEP: a preset (x64 i386 i386-clang asan tsan win32 fuzz), package (the README's recipes and
# examples/control-only against moved installs of x64 and i386), hardening (the protections of
# the installed libraries and the players), subdir (the add_subdirectory consumer) or format;
# without any, all of them in that order. --no-setup leaves scripts/setup.sh out; --jobs N builds
# with N compile jobs and runs N tests at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

all_steps=(x64 i386 i386-clang asan tsan win32 fuzz package hardening subdir format)
usage() {
  echo "usage: scripts/test.sh [STEP...] [--no-setup] [--jobs N]; STEP: ${all_steps[*]}" >&2
  exit 2
}
steps=()
setup=true
jobs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-setup) setup=false ;;
    --jobs)
      [ $# -ge 2 ] || usage
      jobs="$2"
      shift
      ;;
    --jobs=*) jobs="${1#--jobs=}" ;;
    -h | --help) usage ;;
    *)
      [[ " ${all_steps[*]} " == *" $1 "* ]] || usage
      steps+=("$1")
      ;;
  esac
  shift
done
if [ -n "$jobs" ] && ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  usage
fi
[ "${#steps[@]}" -gt 0 ] || steps=("${all_steps[@]}")

if [ "$setup" = true ]; then
  bash scripts/setup.sh
fi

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
  # GoogleTest's own lines name every failed test, also one of several run in one process.
  grep -oE '^\[  FAILED  \] [A-Za-z_][^ ,]*' "$2" | tr -d '\r' | sort -u || true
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

# Builds use every core, and two compile jobs more to cover waits on the disk (ninja's own
# default; a preset that fixes a number for a shared machine is overridden here). Tests run more
# at a time than there are cores: many of them wait (on timeouts, on a frame clock, on Wine)
# rather than compute, and on two cores eight at a time took under half the time of two.
# (Two presets at once gained nothing on two cores: one at a time already keeps both busy.)
cores=$(nproc)
build_jobs=${jobs:-$((cores + 2))}
test_jobs=${jobs:-$((cores > 8 ? cores : 8))}
# The README's own build lines (the package step) build with as many.
export CMAKE_BUILD_PARALLEL_LEVEL="$build_jobs"

# Compiler flags of a CI run only: a CI machine is thrown away after the run, and nobody steps
# through its builds in a debugger. With full debug information a test file took up to half
# again as long to compile as with line tables alone (-g1), which still give every backtrace and
# sanitizer report its files and lines. Debug information never changes the code generated,
# so the tests prove the same. The fuzzers keep their full debug information.
ci_flags=()
if [ "${CI:-}" = true ]; then
  ci_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1")
fi

# run_preset PRESET: its workflow's steps (configure, build, test) one by one, so that the
# summary line gives each step's time; fails with the end of the log.
run_preset() {
  local preset="$1" log="$logs/$1.log" flags=() status=0 start configured built tested
  : >"$log"
  [ "$preset" = fuzz ] || flags=("${ci_flags[@]}")
  start=$(date +%s)
  cmake --preset "$preset" "${flags[@]}" >>"$log" 2>&1 || status=$?
  configured=$(date +%s)
  built=$configured
  if [ "$status" -eq 0 ]; then
    cmake --build --preset "$preset" --parallel "$build_jobs" >>"$log" 2>&1 || status=$?
    built=$(date +%s)
  fi
  tested=$built
  # i386-clang only builds.
  if [ "$status" -eq 0 ] && [ "$preset" != i386-clang ]; then
    ctest --preset "$preset" -j "$test_jobs" >>"$log" 2>&1 || status=$?
    tested=$(date +%s)
  fi
  printf '%-11s %s (%s: configure %ds, build %ds, test %ds)\n' "$preset" \
    "$(summarise_workflow "$log")" "$(elapsed "$start")" $((configured - start)) \
    $((built - configured)) $((tested - built))
  [ "$status" -eq 0 ] || fail "preset $preset" "$log"
}

# step LOG WHAT COMMAND...: one command of a step, its output appended to the step's log.
step() {
  local log="$1" what="$2"
  shift 2
  "$@" >>"$log" 2>&1 || fail "$what" "$log"
}

# The project as a subdirectory of an application: libraries only, no tests.
run_subdirectory() {
  local log="$logs/subdirectory.log" what="add_subdirectory consumer" start
  : >"$log"
  start=$(date +%s)
  step "$log" "$what" cmake -S examples/subdirectory -B "$work/subdirectory" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  step "$log" "$what" cmake --build "$work/subdirectory" --parallel "$build_jobs"
  step "$log" "$what" "$work/subdirectory/orvex-subdirectory-consumer"
  printf '%-11s %s (%s)\n' "subdir" "examples/subdirectory built with tests off and ran" \
    "$(elapsed "$start")"
}

# examples/control-only (an application that calls only the control) against the moved install
# PREFIX, with CMake (Clang) and with pkg-config (the system's compiler), linked with --as-needed
# whatever the compiler's default: the renderer library must still follow the archives that
# import from it. An application's warnings on the installed headers are errors too. ABI: x64 or
# i386.
build_control_only() {
  local prefix="$1" abi="$2" m32=() pkg_env=() flags
  if [ "$abi" = i386 ]; then
    m32=(-m32)
    pkg_env=(PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
  fi
  local warnings="-Wall -Wextra -Wpedantic -Werror" out="$work/control-only-$abi"
  step "$log" "$what" cmake -S examples/control-only -B "$out" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="${m32[*]} $warnings" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,--as-needed"
  step "$log" "$what" cmake --build "$out"
  step "$log" "$what" "$out/orvex-control-only"
  flags=$(env "${pkg_env[@]}" PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs orvex)
  # shellcheck disable=SC2086  # the flags and warnings are words
  step "$log" "$what" c++ "${m32[@]}" -std=c++20 $warnings examples/control-only/main.cpp $flags \
    -Wl,--as-needed -Wl,-rpath,"$prefix/lib" -o "$out/orvex-control-only-pkg-config"
  step "$log" "$what" "$out/orvex-control-only-pkg-config"
}

# The README's recipes as written, against installs of the x64 and i386 builds that then move
# (the package must be relocatable), then examples/control-only against the same trees.
run_package() {
  local start
  log="$logs/package.log"
  what="installed package, README recipes and examples/control-only"
  : >"$log"
  start=$(date +%s)
  step "$log" "$what" bash scripts/readme-recipes.sh "$work/recipes"
  build_control_only "$work/recipes/prefix" x64
  build_control_only "$work/recipes/prefix32" i386
  printf '%-11s %s (%s)\n' "package" \
    "x64 and i386 installed and moved; README recipes and examples/control-only built and ran" \
    "$(elapsed "$start")"
}

# The installed libraries of the x64 and i386 builds and the players of all three ABIs, as a
# distribution would ship them (cmake/OrvexHardening.cmake): Debian's hardening-check, and
# objdump -p for the PE files.
run_hardening() {
  local start abi installed=()
  log="$logs/hardening.log"
  what="hardening of the installed libraries and the players"
  : >"$log"
  start=$(date +%s)
  for abi in x64 i386; do
    step "$log" "$what" cmake --install "build/$abi" --prefix "$work/hardening-$abi"
    mapfile -t -O "${#installed[@]}" installed < <(find "$work/hardening-$abi" \
      \( -name '*.so*' -o -name '*.a' \) -type f | sort)
  done
  step "$log" "$what" bash scripts/check-hardening.sh "${installed[@]}" \
    build/x64/examples/player/orvex-player build/i386/examples/player/orvex-player
  step "$log" "$what" bash scripts/check-hardening.sh --objdump i686-w64-mingw32-objdump \
    build/win32/bin/liborvex_platform.dll build/win32/bin/ORVEX_SharedLibrary.dll \
    build/win32/bin/orvex-player.exe
  printf '%-11s %s (%s)\n' "hardening" \
    "${#installed[@]} installed libraries (x64, i386) and the three players keep every protection" \
    "$(elapsed "$start")"
}

run_format() {
  local sources
  log="$logs/format.log"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
  else
    mapfile -t sources < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
  fi
  : >"$log"
  step "$log" "clang-format" clang-format --dry-run -Werror "${sources[@]}"
  printf '%-11s %s\n' "format" "${#sources[@]} files conform to .clang-format"
}

# i386-clang: Clang's thread-safety analysis on the 32-bit ABI. fuzz: each model-based fuzzer
# runs a fixed number of inputs from its committed corpus and replays every input that ever
# found a fault.
for selected_step in "${steps[@]}"; do
  case "$selected_step" in
    package) run_package ;;
    hardening) run_hardening ;;
    subdir) run_subdirectory ;;
    format) run_format ;;
    *) run_preset "$selected_step" ;;
  esac
done
