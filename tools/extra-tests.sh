#!/usr/bin/env bash
# The reliability runs that need builds of their own. ./test.sh calls this
# after the three main builds' tests; it also runs on its own.
#
#   sanitize  the whole test suite, built with AddressSanitizer and UBSan
#   tsan      the concurrency test, built with ThreadSanitizer
#   fuzz      the four libFuzzer targets (clang), each for a bounded time
#
# The three builds are made side by side, then the runs go side by side.
# Prints one line per run, then a final summary line; exits non-zero if
# anything failed.
#
# ORVEL9_FUZZ_SECONDS sets the time per fuzz target (default 30), and
# ORVEL9_BUILD_ROOT the folder of the three build trees (default build/).
# Longer fuzz runs: tools/fuzz.sh TARGET SECONDS.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fuzz_seconds=${ORVEL9_FUZZ_SECONDS:-30}
fuzz_targets=(chunk param_text host fxfile)
cpus=$(nproc)
builds=${ORVEL9_BUILD_ROOT:-$root/build}
logs=$builds/extra-tests
rm -rf "$logs"
mkdir -p "$logs"

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/reliability/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1"

# Configures and builds a preset (only the given targets, if any) in
# $builds/<preset>, quietly; the log keeps the details.
build() {
  local preset=$1 jobs=$2
  shift 2
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --preset "$preset" -B "$builds/$preset" >"$logs/$preset-build.log" 2>&1 &&
    cmake --build "$builds/$preset" -j "$jobs" "${targets[@]}" >>"$logs/$preset-build.log" 2>&1
}

# Each step writes its one-line result to $logs/<name>.result and fails
# with a non-zero status; a failing step names the log to show in
# $logs/<name>.show.
build_step() {
  local preset=$1 jobs=$2
  shift 2
  if ! build "$preset" "$jobs" "$@"; then
    echo "$preset: build failed (see $logs/$preset-build.log)" >"$logs/$preset.result"
    echo "$logs/$preset-build.log" >"$logs/$preset.show"
    return 1
  fi
}

test_step() {
  local name=$1 what=$2
  shift 2
  ctest "$@" --output-on-failure >"$logs/$name.log" 2>&1
  local rc=$?
  local line
  line=$(grep -E 'tests passed|tests failed' "$logs/$name.log" | tail -n 1)
  echo "$name: ${line:-no test summary} ($what)" >"$logs/$name.result"
  [ $rc -eq 0 ] || echo "$logs/$name.log" >"$logs/$name.show"
  return $rc
}

# One bounded fuzz run. The working corpus in the build tree grows from run
# to run; the seeds in the repository are read, never written. Findings go
# to <build root>/fuzz/artifacts/.
fuzz_step() {
  local target=$1
  local corpus=$builds/fuzz/corpus/$target
  local artifacts=$builds/fuzz/artifacts
  mkdir -p "$corpus" "$artifacts"
  "$builds/fuzz/tests/fuzz/fuzz_$target" \
    -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" \
    "$corpus" "$root/tests/fuzz/corpus/$target" >"$logs/fuzz-$target.log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz-$target.log")
  if [ $rc -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} inputs in ${fuzz_seconds} s, no finding" >"$logs/fuzz-$target.result"
  else
    local what
    what=$(grep -m1 -E 'ERROR|broken promise|runtime error' "$logs/fuzz-$target.log")
    echo "fuzz $target: FINDING after ${runs:-?} inputs: ${what:-exit $rc} (input in $artifacts/)" >"$logs/fuzz-$target.result"
    echo "$logs/fuzz-$target.log" >"$logs/fuzz-$target.show"
  fi
  return $rc
}

echo "== extra tests: sanitize, tsan and ${fuzz_seconds} s per fuzz target (logs in $logs/)"
start=$SECONDS
failed=()

# First the three builds, side by side.
build_step sanitize "$cpus" & sanitize_pid=$!
build_step tsan 3 reliability_concurrency & tsan_pid=$!
build_step fuzz 4 fuzz_chunk fuzz_param_text fuzz_host fuzz_fxfile & fuzz_pid=$!
built=()
if wait $sanitize_pid; then built+=(sanitize); else failed+=(sanitize); fi
if wait $tsan_pid; then built+=(tsan); else failed+=(tsan); fi
if wait $fuzz_pid; then built+=(fuzz); else failed+=(fuzz); fi

# Then the runs, side by side: one core for each fuzzer, the rest for the
# sanitizer build's tests.
pids=()
names=()
for b in "${built[@]}"; do
  case $b in
    sanitize)
      test_step sanitize "ASan + UBSan" --test-dir "$builds/sanitize" -j "$((cpus > 5 ? cpus - 4 : 1))" &
      pids+=($!)
      names+=(sanitize)
      ;;
    tsan)
      test_step tsan "concurrency test" --test-dir "$builds/tsan" -R '^reliability_concurrency$' &
      pids+=($!)
      names+=(tsan)
      ;;
    fuzz)
      for t in "${fuzz_targets[@]}"; do
        fuzz_step "$t" &
        pids+=($!)
        names+=("fuzz $t")
      done
      ;;
  esac
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done

for f in "$logs"/*.result; do
  [ -f "$f" ] && cat "$f"
done

# The log of every failing run, so the reason shows in ./test.sh's output.
for show in "$logs"/*.show; do
  [ -f "$show" ] || continue
  log=$(cat "$show")
  echo "--- tail of $log"
  tail -n 40 "$log"
done

elapsed=$((SECONDS - start))
if [ ${#failed[@]} -eq 0 ]; then
  echo "extra tests: all passed (sanitize, tsan, fuzz; ${elapsed} s)"
  exit 0
fi
echo "extra tests: FAILED: ${failed[*]} (${elapsed} s)"
exit 1
