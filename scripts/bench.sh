#!/usr/bin/env bash
# Builds the benchmarks for x86-64 and 32-bit x86 and runs each on two CPUs, printing each
# build's goal table from paired figures: every round of a benchmark runs the presenter's path,
# the same platform work without the presenter and the baseline (or the calls that are not the
# presenter's own) on the same scene, and the table gives the median of the per-round
# differences with their 25th and 75th percentiles, over the rounds of all repetitions. The
# benchmarks keep to the first CPU, the render thread and the collector's finaliser to the other.
#
#   scripts/bench.sh [--cpus A,B] [--presets "x64 i386"] [--repetitions N] [-- benchmark args]
#
# The builds run pinned to the same CPUs as the benchmarks (one compile job per CPU), so that
# the script keeps to the CPUs it was given. The load average is printed before and after each
# build's run: the figures move with the machine's load.
set -euo pipefail

cd "$(dirname "$0")/.."
cpus=2,3
presets="x64 i386"
repetitions=5
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --presets) presets="$2"; shift 2 ;;
    --repetitions) repetitions="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
# The number of CPUs in a taskset list such as "2,3" or "4-7".
jobs=$(taskset -c "$cpus" nproc)
for preset in $presets; do
  taskset -c "$cpus" cmake --preset "$preset" >/dev/null
  taskset -c "$cpus" cmake --build --preset "$preset" --target orvex_bench -j "$jobs" >/dev/null
done

# The machine's own count (online CPUs), not this process's affinity.
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(getconf _NPROCESSORS_ONLN) CPUs online;" \
  "benchmarks pinned to CPUs $cpus"
for preset in $presets; do
  echo "=== $preset: $repetitions repetitions in random order; load average $(loadavg) at the start ==="
  taskset -c "$cpus" "build/$preset/bench/orvex_bench" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false "${extra[@]}"
  echo "=== $preset: load average $(loadavg) at the end ==="
done
