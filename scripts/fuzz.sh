#!/usr/bin/env bash
# Deeper searches: runs each model-based fuzzer for the given time (seconds, default 60) with one
# worker per core (FUZZ_JOBS sets another number), growing its corpus under fuzz/corpus/. An
# input that finds a difference is written as crash-* in the working directory: keep it under
# fuzz/regressions/<fuzzer>/.
#   scripts/fuzz.sh [seconds] [fuzzer ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
fuzzers=("$@")
if [ "${#fuzzers[@]}" -eq 0 ]; then
  fuzzers=(DX9ExFuzzer DXVAFuzzer HostsFuzzer)
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
jobs="${FUZZ_JOBS:-$(nproc)}"
for f in "${fuzzers[@]}"; do
  mkdir -p "fuzz/corpus/${f}"
  echo "=== ${f}: ${seconds} s, ${jobs} workers ==="
  # -fork keeps going across workers; libFuzzer prints the executions done as it ends.
  "build/fuzz/fuzz/${f}" -fork="${jobs}" -max_total_time="${seconds}" -timeout=10 \
    -rss_limit_mb=4096 "fuzz/corpus/${f}" 2>&1 | grep -E '^#[0-9]+: |INFO: fuzzed for|crash|ERROR' | tail -n 5
done
