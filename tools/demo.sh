#!/usr/bin/env bash
# The main job of ./build.sh: renders the built-in phrase through each of the
# sixteen factory programs into out/demo/NN-name.wav, draws one overview
# picture and prints a table of levels. The overview picture is also the
# README's (docs/images/overview.png), drawn again with the sound.
set -euo pipefail
cd "$(dirname "$0")/.."
echo
echo "== demo: the built-in phrase through every factory program"
build/native/orvel9-render --demo out/demo
cp out/demo/overview.png docs/images/overview.png
