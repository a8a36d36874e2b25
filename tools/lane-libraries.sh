#!/usr/bin/env bash
# Weighs the lane libraries Debian ships as headers (xsimd, libxsimd-dev;
# Highway, libhwy-dev) against framework/simd/ on two kernels
# (tools/lanes/kernels.h): a Pair's fused multiply-add over frames and a
# Quad's floor and select. Each library's kernels are compiled with each
# build's compiler and this project's flags (cmake/flags.cmake: -O2
# -ffp-contract=off, and -mfma, nothing, -mfpu=neon-vfpv4 -mfloat-abi=hard),
# plus what a library needs to compile at all (named in the table), then run
# under qemu-user: the lanes whose bits differ from the scalar operations'
# under flush-to-zero (of 1024), and the instructions per operation (one
# Pair's or one Quad's, its load and store and the loop's share included)
# from the project's TCG counter (the count of 300 runs less that of 100).
#
#   tools/lane-libraries.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native -j 6 --target orvel9_insn_plugin >/dev/null
plugin=$PWD/build/native/tools/count/insn_plugin.so
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

flags=(-O2 -std=c++17 -ffp-contract=off -fno-fast-math -I. -w)
compiler() {
  case "$1" in
    native) echo "g++ -mfma" ;;
    arm64) echo "aarch64-linux-gnu-g++" ;;
    armhf) echo "arm-linux-gnueabihf-g++ -mfpu=neon-vfpv4 -mfloat-abi=hard" ;;
  esac
}
emulator() {
  case "$1" in
    native) echo "qemu-x86_64" ;;
    arm64) echo "qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
    armhf) echo "qemu-arm -L /usr/arm-linux-gnueabihf" ;;
  esac
}
# What a library needs beyond the project's flags to compile on a build.
extra() {
  case "$1:$2" in
    highway:arm64) echo "-march=armv8-a+crypto" ;;  # its NEON target's attributes
    highway:armhf) echo "-mfp16-format=ieee" ;;     # its float16_t is __fp16
  esac
}
count() {  # build library kernel lanes-per-operation -> instructions per operation
  local operations=$((1024 / $4 * 200)) a b
  # shellcheck disable=SC2046
  $(emulator "$1") -plugin "$plugin,out=$dir/n" "$dir/$1.$2" "$3" 100
  a=$(cat "$dir/n")
  # shellcheck disable=SC2046
  $(emulator "$1") -plugin "$plugin,out=$dir/n" "$dir/$1.$2" "$3" 300
  b=$(cat "$dir/n")
  python3 -c "print(f'{($b - $a) / $operations:.1f}')"
}

echo "| library | build | extra flags | Pair fma: lanes differing | instructions per Pair | Quad floor, select: lanes differing | instructions per Quad |"
echo "|---|---|---|---|---|---|---|"
for lib in ours xsimd highway; do
  for p in native arm64 armhf; do
    # shellcheck disable=SC2046
    if ! $(compiler "$p") "${flags[@]}" $(extra "$lib" "$p") tools/lanes/$lib.cpp tools/lanes/check.cpp \
        -o "$dir/$p.$lib" 2> "$dir/err"; then
      echo "| $lib | $p | $(extra "$lib" "$p") | does not compile | | | |"
      continue
    fi
    # shellcheck disable=SC2046
    read -r _ pair _ quad <<< "$($(emulator "$p") "$dir/$p.$lib" | tr '\n' ' ')"
    echo "| $lib | $p | $(extra "$lib" "$p") | $pair | $(count "$p" "$lib" pair 2) | $quad | $(count "$p" "$lib" quad 4) |"
  done
done
