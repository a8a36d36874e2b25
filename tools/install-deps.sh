#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine still lacks to build and test
# every build: the two Arm cross compilers, qemu-user, CMake, Ninja,
# GoogleTest, the libraries of the command-line renderer for this machine and
# (as Debian multiarch packages) for both Arm builds, the LV2 headers and
# lilv (native and, for the Arm builds' tests, multiarch), GStreamer's
# command-line tools and the elements of the LV2 host test's pipelines (its
# lv2 element is in plugins-bad), the packaging tools, mpmath for
# tools/crmath/remez_sin.py, and the lane libraries tools/lane-libraries.sh
# weighs against framework/simd/ (headers only).
set -euo pipefail

# The Arm builds of orvel9-render and of the LV2 tests link the Arm builds of
# their libraries, installed beside the native ones; the Arm tests run under
# qemu against the multiarch C and C++ runtimes.
foreign=(arm64 armhf)

packages=(
  build-essential cmake ninja-build pkg-config python3 python3-mpmath
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
  g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
  qemu-user
  googletest libbenchmark-dev
  libsndfile1-dev libcairo2-dev nlohmann-json3-dev
  locales
  clang libclang-rt-14-dev
  lv2-dev liblilv-dev lilv-utils
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  ecasound
  dpkg-dev lintian man-db
  libxsimd-dev libhwy-dev
)
for arch in "${foreign[@]}"; do
  packages+=("libsndfile1-dev:$arch" "libcairo2-dev:$arch" "liblilv-dev:$arch"
    "libc6:$arch" "libstdc++6:$arch")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  for arch in "${foreign[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || $SUDO dpkg --add-architecture "$arch"
  done
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale with a decimal comma, for the tests that prove the texts do not
# follow the host process's LC_NUMERIC.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  else
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
fi
