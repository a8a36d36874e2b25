#!/usr/bin/env bash
# lv2bench (lilv-utils) on the native build's orvel9.lv2 next to Debian's
# LV2 delay plug-ins in the same run, and the table of the figures.
#
# lv2bench instantiates each plug-in at 48 kHz with every control at its
# default, connects the audio ports to silent buffers and the atom ports to
# empty sequences, and reports the time it took to run FRAMES frames in
# blocks of BLOCK. The plug-ins take turns, ROUNDS times over; each figure
# is the median of a plug-in's rounds.
#
#   tools/lv2bench.sh            (BLOCK=128 FRAMES=480000 ROUNDS=7 unless set)
#
# ORVEL9_BENCH_CPU=n pins the run to processor n.
set -euo pipefail
cd "$(dirname "$0")/.."
block=${BLOCK:-128}
frames=${FRAMES:-480000}
rounds=${ROUNDS:-7}
cmake --preset native >/dev/null
cmake --build --preset native --target orvel9_lv2 >/dev/null

need=()
for p in lilv-utils lsp-plugins-lv2 x42-plugins; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null >/dev/null
fi

# The bundle in a folder of its own on LV2_PATH, beside the system's
# plug-ins (the build folder holds much that is not a bundle).
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln -s "$PWD/build/native/orvel9.lv2" "$dir/orvel9.lv2"
export LV2_PATH="$dir:/usr/lib/lv2"
pin=()
[[ -n "${ORVEL9_BENCH_CPU:-}" ]] && pin=(taskset -c "$ORVEL9_BENCH_CPU")

plugins=(
  "urn:karos77:orvel9|ORVEL-9 (defaults: Tape Echo, 1/8 at the fallback 120 bpm)|this build"
  "http://lsp-plug.in/plugins/lv2/slap_delay_stereo|LSP Slap-back Delay Stereo|lsp-plugins-lv2"
  "http://lsp-plug.in/plugins/lv2/art_delay_stereo|LSP Artistic Delay Stereo|lsp-plugins-lv2"
  "http://lsp-plug.in/plugins/lv2/comp_delay_stereo|LSP Delay Compensator Stereo|lsp-plugins-lv2"
  "http://gareus.org/oss/lv2/nodelay|x42 Digital Delayline (mono)|x42-plugins"
)
for ((r = 1; r <= rounds; ++r)); do
  for entry in "${plugins[@]}"; do
    uri=${entry%%|*}
    "${pin[@]}" lv2bench -b "$block" -n "$frames" "$uri" 2>/dev/null | awk -v u="$uri" '$2 == u { print u, $1 }'
  done
done > "$dir/times.txt"

python3 - "$dir/times.txt" "$block" "$frames" "$rounds" "${plugins[@]}" <<'PY'
import statistics
import sys

path, block, frames, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
entries = [e.split("|") for e in sys.argv[5:]]
times = {}
for line in open(path):
    uri, seconds = line.split()
    times.setdefault(uri, []).append(float(seconds))
print(f"lv2bench -b {block} -n {frames}: 48 kHz, blocks of {block} frames, silent input, "
      f"every control at its default; median of {rounds} rounds, the plug-ins taking turns")
print()
print("| plug-in | package | lv2bench, s | ns per frame | real-time factor | ratio to ORVEL-9 |")
print("|---|---|---|---|---|---|")
ours = statistics.median(times.get(entries[0][0], [float("nan")]))
for uri, name, package in entries:
    got = times.get(uri)
    if not got:
        print(f"| {name} | {package} | did not run | | | |")
        continue
    t = statistics.median(got)
    ns = t / frames * 1e9
    rt = frames / 48000.0 / t if t > 0 else float("inf")
    print(f"| {name} | {package} | {t:.6f} | {ns:.1f} | {rt:.0f} | {t / ours:.2f} |")
PY
