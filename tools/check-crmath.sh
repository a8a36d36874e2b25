#!/usr/bin/env bash
# Checks the engine's own transcendental functions (framework/crmath.h) on each
# build: every float argument of every function's domain against the nearest
# float to the true value, and the four-lane sine and cosine against the
# scalar ones bit for bit. The Arm builds run under qemu-user, as eight
# processes of one thread each (the shares are independent, and eight
# processes keep eight cores busy); this machine's build runs eight threads. Prints
# each build's table with the seconds per function and in all; exits 1 if any
# build finds a mismatch.
#
#   tools/check-crmath.sh [PRESET...] [-- FUNCTION...]
#
# PRESET: native, arm64, armhf (default: all three). FUNCTION: sin, cos,
# exp, exp2, pow (default: all). ORVEL9_CHECK_JOBS sets the threads or
# processes per build (8 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

presets=()
while [[ $# -gt 0 && $1 != -- ]]; do presets+=("$1"); shift; done
[[ ${1:-} == -- ]] && shift
[[ ${#presets[@]} -gt 0 ]] || presets=(native arm64 armhf)
jobs=${ORVEL9_CHECK_JOBS:-8}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
for p in "${presets[@]}"; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j 8 --target orvel9_crmath_check >/dev/null
  program=build/$p/tools/crmath/orvel9_crmath_check
  echo "== $p"
  start=$(date +%s)
  case "$p" in
    native)
      ORVEL9_CHECK_THREADS=$jobs "$program" "$@" || status=1
      ;;
    arm64 | armhf)
      if [[ $p == arm64 ]]; then run=(qemu-aarch64); else run=(qemu-arm); fi
      pids=()
      for ((i = 0; i < jobs; ++i)); do
        ORVEL9_CHECK_THREADS=1 "${run[@]}" "$program" --part "$i/$jobs" "$@" > "$dir/$p.$i" &
        pids+=($!)
      done
      for pid in "${pids[@]}"; do wait "$pid" || status=1; done
      # One table from the parts: the counts summed, the longest part's time.
      python3 - "$dir/$p".* <<'PY' || status=1
import re, sys
order, rows, entries = [], {}, {}
line_re = re.compile(r"^(\S+(?:, y\))?)\s+(\d+) arguments\s+(\d+) mismatches(?:\s+(\d+) lane differences)?\s+([\d.]+) s$")
for path in sys.argv[1:]:
    for line in open(path):
        m = line_re.match(line.rstrip("\n"))
        if m:
            label = m.group(1)
            if label not in rows:
                order.append(label)
                rows[label] = [0, 0, None, 0.0]
            r = rows[label]
            r[0] += int(m.group(2)); r[1] += int(m.group(3))
            if m.group(4) is not None: r[2] = (r[2] or 0) + int(m.group(4))
            r[3] = max(r[3], float(m.group(5)))
            current = label
        elif line.startswith("    {"):
            entries.setdefault(current, []).append(line.rstrip("\n"))
bad = False
for label in order:
    n, mism, lanes, secs = rows[label]
    text = f"{label:<14} {n:11d} arguments  {mism:6d} mismatches"
    if lanes is not None: text += f"  {lanes} lane differences"
    print(text + f"  {secs:7.1f} s")
    for e in entries.get(label, [])[:20]: print(e)
    bad = bad or mism != 0 or (lanes or 0) != 0
print("FAILED" if bad else "all correctly rounded")
sys.exit(1 if bad else 0)
PY
      ;;
    *) echo "unknown preset $p" >&2; exit 2 ;;
  esac
  echo "$p: $(($(date +%s) - start)) s in all"
done
exit $status
