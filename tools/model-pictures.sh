#!/usr/bin/env bash
# The models' manual made again from the sound: for every model two
# pictures in docs/images/models/, drawn by the native build's
# orvel9-render from a single plucked note at the model's defaults, and the
# numbers of docs/MODELS.md from the engine (orvel9-models-doc):
#
#   NN-name.png           the pluck and its echoes: left and right level over
#                         time, and a spectrogram of both
#   NN-name-controls.png  spectrograms of the same pluck at Tweak 0 and 100 %
#                         and at Tweez 0 and 100 %
#
#   tools/model-pictures.sh [BUILD]     (default: build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
render="$build/orvel9-render"
out=docs/images/models
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo
echo "== the models' manual: pictures in $out, numbers in docs/MODELS.md"
# The model names, from the model parameter's choices as --list prints them.
models=$("$render" --list | sed -n 's/^        choices: //p' | head -n 1)
IFS=',' read -ra names <<<"$models"
number=0
for name in "${names[@]}"; do
  name=$(echo "$name" | sed 's/^ *//; s/ *$//')
  stem=$(printf '%02d-%s' "$number" "$(echo "$name" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9]\{1,\}/-/g')")
  common=(--signal pluck --set "model=$name" --tail 2.85)
  "$render" "${common[@]}" --plot "$out/$stem.png" --view echoes \
    --title "$name at its defaults: a pluck and its echoes (delay 250 ms, repeats 35 %)" \
    "$work/$stem.wav"
  "$render" "${common[@]}" --plot "$out/$stem-controls.png" \
    --compare tweak=0,100 --compare tweez=0,100 \
    --title "$name: the same pluck at Tweak 0 and 100 %, Tweez 0 and 100 % (the other at 50 %)" \
    "$work/$stem.wav"
  echo "  $out/$stem.png, $out/$stem-controls.png"
  number=$((number + 1))
done
"$build/orvel9-models-doc" --write docs/MODELS.md
echo "  docs/MODELS.md: numbers up to date"
