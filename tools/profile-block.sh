#!/usr/bin/env bash
# Where the instructions of one host block go: renders one model through the
# plug-in at blocks of FRAMES frames twice (BLOCKS and 2 x BLOCKS blocks)
# under qemu-user with the counting plugin's profile option, takes the
# difference, so loading and set-up drop out, and prints the instructions per
# block by module and by function (nm's symbols of every module the program
# loaded), the largest first. A function of another module is named with it, e.g.
# "libc.so.6: memset"; code between symbols goes to the symbol before it.
#
#   tools/profile-block.sh PRESET MODEL [FRAMES [BLOCKS]]
#   (defaults: 1 frame per block, 20000 blocks)
#
# With ORVEL9_PROFILE_ADDRESSES=TEXT, the instructions per block of every
# address of the functions whose name contains TEXT follow, as offsets in
# their module, to be laid on its disassembly.
#
# The build's count program and plug-in must be built (tools/count-instructions.sh
# or cmake --build --preset PRESET --target orvel9 orvel9_count), and the
# native build's counting plugin.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -ge 2 ]] || { echo "usage: $0 PRESET MODEL [FRAMES [BLOCKS]]" >&2; exit 2; }
preset=$1 model=$2 frames=${3:-1} blocks=${4:-20000}
case "$preset" in
  native) emulator=qemu-x86_64 ;;
  arm64) emulator=qemu-aarch64 ;;
  armhf) emulator=qemu-arm ;;
  *) echo "unknown preset $preset" >&2; exit 2 ;;
esac
plugin=$PWD/build/native/tools/count/insn_plugin.so
program=build/$preset/tools/count/orvel9_count
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for n in "$blocks" $((2 * blocks)); do
  ORVEL9_COUNT_BASE=1 $emulator -plugin "$plugin,out=$dir/$n.count,profile=$dir/$n.profile" \
    "$program" --block "$frames" "build/$preset/orvel9.so" "$model" "$n" \
    > /dev/null 2> "$dir/$n.modules"
done
python3 - "$dir" "$blocks" "$program" "${ORVEL9_PROFILE_ADDRESSES:-}" <<'PY'
import bisect, collections, pathlib, subprocess, sys
d, blocks, program = pathlib.Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
detail = sys.argv[4]

def load(n):
    counts = collections.Counter()
    for line in (d / f"{n}.profile").read_text().split("\n"):
        if line:
            a, runs = line.split()
            counts[int(a, 16)] += int(runs)
    return counts

def symbols(path):
    out = []
    for flags in ([], ["-D"]):
        try:
            text = subprocess.run(["nm", "-C", "--defined-only", *flags, path],
                                  capture_output=True, text=True, check=True).stdout
        except subprocess.CalledProcessError:
            continue
        for line in text.split("\n"):
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "tTwWiI" and not parts[2].startswith("$"):
                out.append((int(parts[0], 16), parts[2]))
    return sorted(set(out))

modules = []
for line in (d / f"{blocks}.modules").read_text().split("\n"):
    if line.startswith("module "):
        name, base = line[7:].rsplit(" ", 1)
        path = name or program
        modules.append((int(base, 16), path, symbols(path)))
modules.sort()
bases = [m[0] for m in modules]

def name_of(address):
    i = bisect.bisect_right(bases, address) - 1
    if i < 0:
        return "?"
    base, path, syms = modules[i]
    offset = address - base
    j = bisect.bisect_right([s[0] for s in syms], offset) - 1
    sym = syms[j][1] if j >= 0 else "?"
    short = pathlib.Path(path).name
    return sym if short == "orvel9.so" else f"{short}: {sym}"

a, b = load(blocks), load(2 * blocks)
total_a = int((d / f"{blocks}.count").read_text())
total_b = int((d / f"{2 * blocks}.count").read_text())
per = collections.Counter()
for address in set(a) | set(b):
    per[name_of(address)] += b[address] - a[address]
print(f"instructions per block: {(total_b - total_a) / blocks:.1f}")
modules_total = collections.Counter()
for name, n in per.items():
    modules_total[name.split(": ", 1)[0] if ": " in name else "orvel9.so"] += n
print("by module: " + ", ".join(f"{m} {n / blocks:.1f}" for m, n in modules_total.most_common()
                                if abs(n / blocks) >= 0.5))
for name, n in per.most_common():
    if abs(n / blocks) >= 0.5:
        print(f"{n / blocks:8.1f}  {name}")
if detail:
    print()
    for address in sorted(set(a) | set(b)):
        n = b[address] - a[address]
        if n and detail in name_of(address):
            base = bases[bisect.bisect_right(bases, address) - 1]
            print(f"{address - base:8x} {n / blocks:6.1f}")
PY
