#!/usr/bin/env bash
# Real-host tests of the LV2 bundle: lv2_validate, lv2info, lv2apply, jalv on
# JACK's dummy backend and an Ardour session (ardour7-lua, ardour7-export),
# all headless, on the native build's orvel9.lv2.
#
#   tests/lv2hosts/run.sh [BUILD_DIR]     (default: build/native)
#
# Installs the hosts with apt-get when one is missing, builds the
# call-tracing shim, runs lv2_hosts_test.py in a fresh folder and exits
# non-zero on any failure. The last line is always
# "lv2 hosts: N passed, M failed". The folder of a failed run is kept (its
# path is printed); HOSTS_KEEP=1 keeps it after a pass too.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/native}"

give_up() {
  echo "lv2 hosts: $1" >&2
  echo "lv2 hosts: 0 passed, 1 failed"
  exit 1
}

bundle="$build/orvel9.lv2"
vst="$build/orvel9.so"
render="$build/orvel9-render"
[ -f "$bundle/manifest.ttl" ] || give_up "no bundle at $bundle (build the native preset first)"
[ -f "$vst" ] || give_up "no VST 2.4 plug-in at $vst"
[ -x "$render" ] || give_up "no orvel9-render at $render"

packages=(lv2-dev sordi lilv-utils jalv jackd2 ardour
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad ecasound)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq </dev/null >/dev/null || give_up "apt-get update failed"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null \
    || give_up "apt-get install ${missing[*]} failed"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvel9-lv2hosts.XXXXXX")" || give_up "cannot make a work folder"
${CXX:-c++} -std=c++17 -O2 -Wall -Wextra -shared -fPIC -I"$repo" \
  -o "$work/lv2_trace_shim.so" "$here/lv2_trace_shim.cpp" -ldl -lpthread \
  || give_up "cannot build the tracing shim"

python3 "$here/lv2_hosts_test.py" --bundle "$bundle" --vst "$vst" --render "$render" \
  --shim "$work/lv2_trace_shim.so" --work "$work" </dev/null
status=$?
# lv2_hosts_test.py answers 0 or 1 after printing the closing line; anything
# else means it never got that far. Nothing may follow the closing line.
[ $status -ne 0 ] || [ -n "${HOSTS_KEEP:-}" ] || rm -rf "$work"
if [ $status -gt 1 ]; then
  echo "lv2 hosts: 0 passed, 1 failed"
fi
exit $status
