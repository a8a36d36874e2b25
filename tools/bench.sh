#!/usr/bin/env bash
# Runs the benchmark of the native build and prints the table: cost per
# stereo frame and real-time factor of every model at 48 kHz, directly and
# through processReplacing, each as a ratio to the bare delay-line baseline
# measured in the same run; decay into silence; memory per instance.
# Extra arguments go to the benchmark binary (e.g. --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target orvel9_bench >/dev/null
out=$(mktemp)
build/native/bench/orvel9_bench --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 "$@" > "$out"
python3 tools/bench_table.py "$out"
rm -f "$out"
