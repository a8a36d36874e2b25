#!/usr/bin/env bash
# Runs the benchmark of the native build and prints the table: cost per
# stereo frame and real-time factor of every model at 48 kHz, directly and
# through processReplacing, each as a ratio to the bare delay-line baseline
# measured in the same run; echoes into silence and a subnormal-level signal
# next to normal signal; memory per instance.
#
# ORVEL9_BENCH_BUILD=dir builds in and runs from that build directory (made
# with -DCMAKE_BUILD_TYPE=Release if it does not exist) instead of the
# "native" preset's. ORVEL9_BENCH_CPU=n pins the run to processor n, which
# steadies the numbers on a shared machine. ORVEL9_BENCH_RUNS=n (3 unless
# set) runs the benchmark n times; each figure of the table is the median of
# the runs' medians. Extra arguments go to the
# benchmark binary (e.g. --benchmark_repetitions=9 or --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n "${ORVEL9_BENCH_BUILD:-}" ]]; then
  build="$ORVEL9_BENCH_BUILD"
  [[ -f "$build/CMakeCache.txt" ]] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target orvel9_bench >/dev/null
else
  build=build/native
  cmake --preset native >/dev/null
  cmake --build --preset native --target orvel9_bench >/dev/null
fi
pin=()
[[ -n "${ORVEL9_BENCH_CPU:-}" ]] && pin=(taskset -c "$ORVEL9_BENCH_CPU")
runs=${ORVEL9_BENCH_RUNS:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for ((run = 1; run <= runs; ++run)); do
  "${pin[@]}" "$build/bench/orvel9_bench" --benchmark_format=json --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 "$@" > "$dir/run$run.json"
done
python3 tools/bench_table.py "$dir"/run*.json
