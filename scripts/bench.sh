#!/usr/bin/env bash
# Builds the benchmarks for x86-64 and 32-bit x86, runs each pinned with five repetitions, and
# prints each build's goal table from the medians. Two CPUs: the benchmarks keep to the first,
# the render thread that copies each frame's images runs on the other.
#
#   scripts/bench.sh [--cpus A,B] [--presets "x64 i386"] [-- extra benchmark arguments]
set -euo pipefail

cd "$(dirname "$0")/.."
cpus=2,3
presets="x64 i386"
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --presets) presets="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
for preset in $presets; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target orvex_bench -j "$jobs" >/dev/null
done

for preset in $presets; do
  echo "=== $preset (pinned to CPUs $cpus, median of 5) ==="
  taskset -c "$cpus" "build/$preset/bench/orvex_bench" \
    --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false "${extra[@]}"
done
