#!/usr/bin/env bash
# Long fuzz runs: tools/fuzz.sh TARGET [SECONDS [JOBS]]
#
#   TARGET   chunk, param_text, host, fxfile, or all
#   SECONDS  time per target (default 600)
#   JOBS     parallel fuzzer processes per target (default 1)
#
# Builds the "fuzz" preset (clang, libFuzzer, AddressSanitizer, UBSan) and
# runs each target with the working corpus build/fuzz/corpus/TARGET, which
# it grows, and the seeds in tests/fuzz/corpus/TARGET, which it only reads.
# A finding is written to build/fuzz/artifacts/TARGET-crash-... (or -leak-,
# -timeout-, -oom-); replay it with
#   build/fuzz/tests/fuzz/fuzz_TARGET build/fuzz/artifacts/TARGET-crash-...
# and, once fixed, copy it into tests/fuzz/corpus/TARGET/ so every build
# replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-}
seconds=${2:-600}
jobs=${3:-1}
case "$target" in
  chunk | param_text | host | fxfile) targets=("$target") ;;
  all) targets=(chunk param_text host fxfile) ;;
  *)
    echo "usage: tools/fuzz.sh chunk|param_text|host|fxfile|all [SECONDS [JOBS]]" >&2
    exit 2
    ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus" build/fuzz/artifacts
  echo "== fuzz $t for $seconds s"
  parallel=()
  # Several jobs run as separate processes, each logging to fuzz-N.log.
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  build/fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    "${parallel[@]}" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/artifacts/"$t"- "$corpus" tests/fuzz/corpus/"$t" || status=1
done
exit $status
