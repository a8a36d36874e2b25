#!/usr/bin/env bash
# Real-host tests: the built orvel9.so in Qtractor's, MusE's and Ardour's plug-in
# scanners and in a headless Ardour session (ardour7-lua, ardour7-export).
#
#   tests/hosts/run.sh [BUILD_DIR]     (default: build/native)
#
# Installs ardour, qtractor and muse with apt-get when one is missing, builds
# the call-tracing shim, runs hosts_test.py in a fresh folder and exits
# non-zero on any failure. The last line is always "hosts: N passed, M failed".
# The folder of a failed run is kept (its path is printed); HOSTS_KEEP=1 keeps
# it after a pass too.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/native}"

give_up() {
  echo "hosts: $1" >&2
  echo "hosts: 0 passed, 1 failed"
  exit 1
}

plugin="$build/orvel9.so"
render="$build/orvel9-render"
[ -f "$plugin" ] || give_up "no plug-in at $plugin (build the native preset first)"
[ -x "$render" ] || give_up "no orvel9-render at $render"

missing=()
for p in ardour qtractor muse; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq </dev/null >/dev/null || give_up "apt-get update failed"
  $sudo apt-get install -y -qq --no-install-recommends ardour qtractor muse </dev/null >/dev/null \
    || give_up "apt-get install ardour qtractor muse failed"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvel9-hosts.XXXXXX")" || give_up "cannot make a work folder"
${CXX:-c++} -std=c++17 -O2 -Wall -Wextra -shared -fPIC -I"$repo" \
  -o "$work/trace_shim.so" "$here/trace_shim.cpp" -ldl -lpthread \
  || give_up "cannot build the tracing shim"

python3 "$here/hosts_test.py" --plugin "$plugin" --render "$render" \
  --shim "$work/trace_shim.so" --work "$work" </dev/null
status=$?
# hosts_test.py answers 0 or 1 after printing the closing line; anything else
# means it never got that far. Nothing may follow the closing line.
[ $status -ne 0 ] || [ -n "${HOSTS_KEEP:-}" ] || rm -rf "$work"
if [ $status -gt 1 ]; then
  echo "hosts: 0 passed, 1 failed"
fi
exit $status
