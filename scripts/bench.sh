#!/usr/bin/env bash
# Builds the benchmarks for x86-64 and 32-bit x86, runs each pinned to one core with five
# repetitions, and prints each build's goal table from the medians.
#
#   scripts/bench.sh [--cpu N] [--presets "x64 i386"] [-- extra benchmark arguments]
set -euo pipefail

cd "$(dirname "$0")/.."
cpu=2
presets="x64 i386"
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cpu) cpu="$2"; shift 2 ;;
    --presets) presets="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
for preset in $presets; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target orvex_bench -j "$jobs" >/dev/null
done

for preset in $presets; do
  echo "=== $preset (pinned to CPU $cpu, median of 5) ==="
  taskset -c "$cpu" "build/$preset/bench/orvex_bench" \
    --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false "${extra[@]}"
done
