#!/usr/bin/env bash
# Builds every build and runs every test of every build. The Arm builds run
# their tests under qemu-user. The last lines are ctest's summaries.
set -uo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh || exit 1

jobs=$(nproc)
status=0
summaries=()
for preset in native arm64 armhf; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" -j "$jobs" || exit 1
done

for preset in native arm64 armhf; do
  echo "== test $preset"
  log=$(mktemp)
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  summaries+=("$preset: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
  rm -f "$log"
done

# Sanitizer builds and bounded fuzz runs.
if [ -x tools/extra-tests.sh ]; then
  tools/extra-tests.sh || status=1
fi

# Real hosts (Ardour, Qtractor, MusE) load and run the native build.
echo "== real hosts"
log=$(mktemp)
tests/hosts/run.sh build/native 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
hosts_line=$(grep -E '^hosts: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
rm -f "$log"

# Real LV2 hosts (lv2_validate, lv2info, lv2apply, jalv, Ardour)
# load and run the native build's bundle.
echo "== real LV2 hosts"
log=$(mktemp)
tests/lv2hosts/run.sh build/native 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
lv2_hosts_line=$(grep -E '^lv2 hosts: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
rm -f "$log"

# The Debian packages of the three builds, and the native one installed
# into a fresh root, found by Ardour and removed again.
echo "== packages"
log=$(mktemp)
tests/package/run.sh build 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
packages_line=$(grep -E '^packages: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
rm -f "$log"

echo
[ -n "${hosts_line:-}" ] && echo "$hosts_line"
[ -n "${lv2_hosts_line:-}" ] && echo "$lv2_hosts_line"
[ -n "${packages_line:-}" ] && echo "$packages_line"
for s in "${summaries[@]}"; do echo "$s"; done
exit $status
