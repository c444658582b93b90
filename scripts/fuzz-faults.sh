#!/usr/bin/env bash
# Proves that the model-based fuzzers see faults: builds every planted fault of
# fuzz/faults/faults.txt into fuzzers of its own (build/fuzz-faults), runs each fuzzer that the
# list names on it from its committed corpus, and prints the executions it needed to report a
# difference (or "missed" past the list's limit).
#   scripts/fuzz-faults.sh [fault ...]
#   scripts/fuzz-faults.sh --expect-finding FUZZER RUNS CORPUS   (one check, as the tests run it)
set -euo pipefail

# One fuzzer on one fault: succeeds when it reports a difference within RUNS executions.
expect_finding() {
  local fuzzer="$1" runs="$2" corpus="$3" scratch status=0
  scratch="$(mktemp -d)"
  # The committed corpus is only read; new inputs and the finding go to the scratch directory.
  "$fuzzer" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$scratch/" "$scratch" "$corpus" >"$scratch/log" 2>&1 || status=$?
  local executions
  executions="$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$scratch/log" | tail -n 1 |
    grep -oE '[0-9]+$' || echo '?')"
  if [ "$status" -ne 0 ] && grep -qE 'model difference|ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|deadly signal' "$scratch/log"; then
    grep -m 1 -A 2 'model difference' "$scratch/log" || grep -m 1 -E 'ERROR|runtime error' "$scratch/log"
    echo "found after ${executions} executions"
    rm -rf "$scratch"
    return 0
  fi
  tail -n 5 "$scratch/log"
  echo "missed: no difference in ${executions} executions (exit ${status})"
  rm -rf "$scratch"
  return 1
}

if [ "${1:-}" = "--expect-finding" ]; then
  shift
  expect_finding "$@"
  exit
fi

cd "$(dirname "$0")/.."
wanted=("$@")
build=build/fuzz-faults
cmake --preset fuzz -B "$build" -DORVEX_FUZZ_FAULTS=all >/dev/null
cmake --build "$build" -j "${FUZZ_FAULTS_JOBS:-2}"
found=0
total=0
while read -r fault fuzzers runs _; do
  case "$fault" in '' | '#'*) continue ;; esac
  if [ "${#wanted[@]}" -gt 0 ] && [[ ! " ${wanted[*]} " == *" ${fault} "* ]]; then
    continue
  fi
  for f in ${fuzzers//,/ }; do
    total=$((total + 1))
    if result="$(expect_finding "$build/fuzz/faults/${f}.${fault}" "$runs" "fuzz/corpus/${f}")"; then
      found=$((found + 1))
    fi
    printf '%-32s %-12s %s\n' "$fault" "$f" "$(tail -n 1 <<<"$result")"
  done
done <fuzz/faults/faults.txt
echo "found ${found} of ${total}"
