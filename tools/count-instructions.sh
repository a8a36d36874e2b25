#!/usr/bin/env bash
# Counts the instructions the audio path executes per stereo frame, for every
# model on each build, next to the bare stereo delay line: a figure that does
# not drift with the machine's load, and the only one to be had for the Arm
# builds here. Each build's render program (tools/count) runs under
# qemu-user (qemu-x86_64 for this machine's build) with our TCG plugin, which
# counts every guest instruction executed. The program renders stereo white
# noise at half scale through the plug-in as a host does: processReplacing,
# 48 kHz, blocks of 128 frames, every parameter at its default but the model.
# The count of a render of SHORT blocks is taken from that of LONG blocks and
# divided by the frames in between, so loading, set-up and the first second's
# glides drop out. The counts are deterministic: one run is enough.
#
#   tools/count-instructions.sh [PRESET...]   (default: native arm64 armhf)
#
# ORVEL9_COUNT_SHORT / ORVEL9_COUNT_LONG set the two lengths in blocks (375
# and 1125: 1 s and 3 s). Prints one table, a column per build, and a
# second one: the instructions of one sine of the C library (sinf), of the
# engine's own (crmath::sin) and of its four-lane form (crmath::sin4, per
# sine), each in a loop that writes 64 sines to a table, next to that loop
# copying the arguments alone (tools/count/count_sines.cpp). A third table
# gives each model's count with echoes decaying into silence and with
# subnormal-level input, as ratios to its count with the noise. A fourth
# gives, per build, the count per frame at blocks of 1, 4, 16, 32 and 128
# frames (1 s of audio taken from 1.5 s at the shorter blocks) and what a
# least-squares fit of count = per frame + fixed / frames-per-block makes of
# them: the cost every block pays whatever its length (the host's call, the
# driver, the block's set-up) and the cost of one more frame.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[[ ${#presets[@]} -gt 0 ]] || presets=(native arm64 armhf)
short=${ORVEL9_COUNT_SHORT:-375}
long=${ORVEL9_COUNT_LONG:-1125}
((long > short)) || { echo "ORVEL9_COUNT_LONG must exceed ORVEL9_COUNT_SHORT" >&2; exit 2; }

# The plugin runs inside qemu on this machine: it comes from the native build,
# and so does the list of models, from the native plug-in's descriptor (the
# same list on every build).
cmake --preset native >/dev/null
cmake --build --preset native -j 6 --target orvel9_insn_plugin orvel9 >/dev/null
plugin=$PWD/build/native/tools/count/insn_plugin.so
for p in "${presets[@]}"; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j 6 --target orvel9 orvel9_count orvel9_count_sines >/dev/null
done

emulator() {
  case "$1" in
    native) echo "qemu-x86_64" ;;
    arm64) echo "qemu-aarch64" ;;
    armhf) echo "qemu-arm" ;;
    *) echo "unknown preset $1" >&2; return 1 ;;
  esac
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 tools/plugin_descriptor.py build/native/orvel9.so > "$dir/models.txt"
models=$(wc -l < "$dir/models.txt")
((models > 0)) || { echo "the plug-in names no models" >&2; exit 1; }

# One job per build, model (or "baseline") and length, eight at a time.
jobs=()
for p in "${presets[@]}"; do
  for what in baseline baseline-loop $(seq 0 $((models - 1))); do
    for blocks in "$short" "$long"; do jobs+=("$p $what $blocks"); done
  done
  for m in $(seq 0 $((models - 1))); do
    for signal in decay subnormal; do
      for blocks in "$short" "$long"; do jobs+=("$p $m:$signal $blocks"); done
    done
  done
  for kind in libm own lanes copy; do
    for repeats in 1000 3000; do jobs+=("$p sines-$kind $repeats"); done
  done
  for block in 1 4 16 32; do
    for what in baseline $(seq 0 $((models - 1))); do
      for frames in 48000 72000; do jobs+=("$p $what@$block $((frames / block))"); done
    done
  done
done
run() {
  local p=$1 what=$2 blocks=$3 args=() block=()
  local program=build/$p/tools/count/orvel9_count
  local file=$what
  if [[ $what == *@* ]]; then
    block=(--block "${what#*@}")
    what=${what%@*}
  fi
  if [[ $what == sines-* ]]; then
    program=build/$p/tools/count/orvel9_count_sines
    args=("${what#sines-}" "$blocks")
  elif [[ $what == baseline* ]]; then
    args=("--$what" "$blocks")
  elif [[ $what == *:* ]]; then
    args=("build/$p/orvel9.so" "$(modelName "${what%%:*}")" "$blocks" "${what#*:}")
  else
    args=("build/$p/orvel9.so" "$(modelName "$what")" "$blocks")
  fi
  # shellcheck disable=SC2046
  $(emulator "$p") -plugin "$plugin,out=$dir/$p.$file.$blocks.count" "$program" "${block[@]}" \
    "${args[@]}" > "$dir/$p.$file.$blocks.name"
}
# Model m's name: line m + 1 of the descriptor's list.
modelName() { sed -n "$(($1 + 1))p" "$dir/models.txt"; }
export -f run emulator modelName
export dir plugin
printf '%s\n' "${jobs[@]}" | xargs -P 8 -L 1 bash -c 'run $0 $1 $2'

python3 - "$dir" "$short" "$long" "$models" "${presets[@]}" <<'PY'
import sys, pathlib
d, short, long_, models = pathlib.Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
presets = sys.argv[5:]
frames = (long_ - short) * 128
def per_frame(p, what, a_len=short, b_len=long_, n=frames):
    a = int((d / f"{p}.{what}.{a_len}.count").read_text())
    b = int((d / f"{p}.{what}.{b_len}.count").read_text())
    return (b - a) / n
rows = [("bare delay line", "baseline"),
        ("bare delay line, the benchmark's loop over channels", "baseline-loop")]
for m in range(models):
    name = (d / f"{presets[0]}.{m}.{short}.name").read_text().strip()
    rows.append((name, str(m)))
print(f"instructions per stereo frame, blocks of 128 at 48 kHz ({long_ - short} blocks counted)")
print("| model | " + " | ".join(presets) + " |")
print("|---|" + "---|" * len(presets))
for name, what in rows:
    print(f"| {name} | " + " | ".join(f"{per_frame(p, what):.1f}" for p in presets) + " |")
print()
print("instructions per sine, in a loop of 64 into a table")
print("| sine | " + " | ".join(presets) + " |")
print("|---|" + "---|" * len(presets))
for name, kind in [("C library sinf", "libm"), ("crmath::sin", "own"),
                   ("crmath::sin4, per sine", "lanes"), ("the loop alone (a copy)", "copy")]:
    cells = [f"{per_frame(p, 'sines-' + kind, 1000, 3000, 2000 * 64):.1f}" for p in presets]
    print(f"| {name} | " + " | ".join(cells) + " |")
print()
print("echoes decaying into silence, and subnormal-level input: each as a ratio to the noise")
print("| model | " + " | ".join(f"{p} decay | {p} subnormal" for p in presets) + " |")
print("|---|" + "---|---|" * len(presets))
for name, what in rows[2:]:
    cells = []
    for p in presets:
        noise = per_frame(p, what)
        cells += [f"{per_frame(p, what + ':' + signal) / noise:.2f}" for signal in ("decay", "subnormal")]
    print(f"| {name} | " + " | ".join(cells) + " |")
blocks = [1, 4, 16, 32, 128]
def at_block(p, what, block):
    if block == 128:
        return per_frame(p, what)
    return per_frame(p, f"{what}@{block}", 48000 // block, 72000 // block, 24000)
for p in presets:
    print()
    print(f"{p}: instructions per stereo frame by frames per block, and the fit "
          "per frame + fixed / frames per block")
    print("| model | " + " | ".join(f"{b} frames" for b in blocks) + " | fixed per block | per frame |")
    print("|---|" + "---|" * (len(blocks) + 2))
    for name, what in [rows[0]] + rows[2:]:
        counts = [at_block(p, what, b) for b in blocks]
        xs = [1.0 / b for b in blocks]
        mx, my = sum(xs) / len(xs), sum(counts) / len(counts)
        fixed = (sum((x - mx) * (y - my) for x, y in zip(xs, counts))
                 / sum((x - mx) ** 2 for x in xs))
        frame = my - fixed * mx
        print(f"| {name} | " + " | ".join(f"{c:.1f}" for c in counts)
              + f" | {fixed:.0f} | {frame:.1f} |")
PY
