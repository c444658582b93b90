#!/usr/bin/env bash
# Builds the benchmarks for x86-64 and 32-bit x86, runs each pinned with repetitions in random
# order, and prints each build's goal table from the medians. Two CPUs: the benchmarks keep to
# the first, the render thread that copies each frame's images runs on the other.
#
#   scripts/bench.sh [--cpus A,B] [--presets "x64 i386"] [--repetitions N] [-- benchmark args]
#
# The repetitions of all benchmarks are interleaved, so that a spell of load from elsewhere on
# the machine reaches a path and the platform share it is compared with alike; the table takes
# the median repetition, and a frame benchmark's repetition its median frame.
set -euo pipefail

cd "$(dirname "$0")/.."
cpus=2,3
presets="x64 i386"
repetitions=15
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --presets) presets="$2"; shift 2 ;;
    --repetitions) repetitions="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
for preset in $presets; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target orvex_bench -j "$jobs" >/dev/null
done

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for preset in $presets; do
  echo "=== $preset (pinned to CPUs $cpus, median of $repetitions, interleaved) ==="
  taskset -c "$cpus" "build/$preset/bench/orvex_bench" \
    --benchmark_min_time=0.1 --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_color=false "${extra[@]}"
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
