#!/usr/bin/env bash
# Builds the plug-in for every target (this machine, 64-bit Arm, 32-bit Arm
# hard-float), installing what is missing first, makes the Debian package of
# each build, then runs the demo.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

jobs=$(nproc)
for preset in native arm64 armhf; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

debs=()
for preset in native arm64 armhf; do
  debs+=("$(tools/make-deb.sh "build/$preset" | tail -n 1)")
done

echo
echo "Built plug-ins:"
for preset in native arm64 armhf; do
  printf '  %-7s %s\n' "$preset" "$(pwd)/build/$preset/orvel9.so"
done
echo "Built LV2 bundles:"
for preset in native arm64 armhf; do
  printf '  %-7s %s\n' "$preset" "$(pwd)/build/$preset/orvel9.lv2/"
done
echo "Debian packages:"
for deb in "${debs[@]}"; do
  printf '  %s\n' "$deb"
done

if [ -x tools/demo.sh ]; then
  tools/demo.sh
fi
if [ -x tools/model-pictures.sh ]; then
  tools/model-pictures.sh build/native
fi
