#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine still lacks to build and test
# every build: the two Arm cross compilers, qemu-user, CMake, Ninja,
# GoogleTest, the libraries of the command-line renderer, and the LV2
# headers and lilv (for the Arm builds' tests, the Arm packages of lilv from
# Debian's multiarch archive).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
  g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
  qemu-user
  googletest libbenchmark-dev
  libsndfile1-dev libcairo2-dev nlohmann-json3-dev
  locales
  clang libclang-rt-14-dev
  lv2-dev liblilv-dev liblilv-dev:arm64 liblilv-dev:armhf
)

# The Arm packages above come from the multiarch archive.
for arch in arm64 armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO dpkg --add-architecture "$arch"
  fi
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
