#!/usr/bin/env bash
# The LV2 binding's cost over the VST 2.4 one: runs orvel9_binding_bench of
# the native build (every model, 48 kHz, blocks of 128 frames, the same
# signal and settings as tools/bench.sh's processReplacing figures) with
# random interleaving, and prints per model the medians of both bindings and
# their ratio, against the target of 3 %.
#
# ORVEL9_BENCH_CPU=n pins the run to processor n. ORVEL9_BENCH_RUNS=n (3
# unless set) runs the benchmark n times; each figure is the median of the
# runs' medians. Extra arguments go to the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/native
cmake --preset native >/dev/null
cmake --build --preset native --target orvel9_binding_bench >/dev/null
pin=()
[[ -n "${ORVEL9_BENCH_CPU:-}" ]] && pin=(taskset -c "$ORVEL9_BENCH_CPU")
runs=${ORVEL9_BENCH_RUNS:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for ((run = 1; run <= runs; ++run)); do
  "${pin[@]}" "$build/bench/orvel9_binding_bench" --benchmark_format=json \
    --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 "$@" > "$dir/run$run.json"
done
python3 tools/bench_lv2_table.py "$dir"/run*.json
