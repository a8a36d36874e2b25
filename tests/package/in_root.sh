#!/usr/bin/env bash
# The package test's checks at the real paths: run by tests/package/run.sh
# in a private mount namespace, it shows the fresh root's /usr (where dpkg
# installed the package) over the machine's /usr, read-only, as if the
# package were installed on this machine. Every program runs with an empty
# environment apart from HOME (a fresh one) and PATH.
#
#   in_root.sh ROOT WORK BUILD_ROOT
#
# BUILD_ROOT (the build trees) is hidden under an empty folder, so nothing
# can fall back on the built files.
# Prints "ok NAME" or "FAIL NAME: detail" per check and "in_root: done" last.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root=$1
work=$2
builds=$3

result() {
  if [ "$2" -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1${3:+: $3}"; fi
}

if ! mount -t overlay orvel9-package -o "lowerdir=$root/usr:/usr" /usr; then
  echo "FAIL the installed files shown over /usr (overlay mount refused)"
  echo "in_root: done"
  exit 0
fi

if ! mount -t tmpfs orvel9-no-builds "$builds"; then
  echo "FAIL the build trees hidden (tmpfs mount refused)"
  echo "in_root: done"
  exit 0
fi

home="$work/home"
mkdir -p "$home/.config/ardour7"
# Ardour's settings: only the dummy audio backend shown, for a session
# without a sound card.
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<Ardour>' '  <Config>' \
  '    <Option name="hide-dummy-backend" value="0"/>' '  </Config>' '</Ardour>' \
  >"$home/.config/ardour7/config"
bare() { env -i HOME="$home" PATH=/usr/bin:/bin "$@"; }

# The renderer finds the plug-in where the package put it.
out=$(bare orvel9-render --list 2>&1)
echo "$out" | grep -q '^ORVEL-9 by KAROS77$'
result "orvel9-render --list loads /usr/lib/lxvst/orvel9.so by default" $? "$(echo "$out" | head -n 3)"
out=$(bare orvel9-render --program "Ping Pong" --tail 0.2 "$work/phrase.wav" 2>&1)
result "orvel9-render renders the phrase" "$([ -s "$work/phrase.wav" ]; echo $?)" "$out"

# man finds the page by name.
out=$(bare MANWIDTH=80 man -P cat orvel9-render 2>&1)
echo "$out" | tr -s ' \n' ' ' | grep -q 'orvel9-render - render audio files through'
result "man orvel9-render" $? "$(echo "$out" | head -n 3)"

# Ardour's scanner. Ardour looks for Linux VST plug-ins in the folders of its
# default search path and runs ardour-vst-scanner on each file it finds there
# (Plugin Manager, Discover New/Updated); the scanner writes a cache file
# that Ardour then reads.
path=$(bare ardour7-lua "$here/ardour.lua" path 2>/dev/null | sed -n 's/^path //p')
echo ":$path:" | grep -q ':/usr/lib/lxvst:'
result "Ardour's default VST search path has /usr/lib/lxvst" $? "$path"
found=()
IFS=: read -ra folders <<<"$path"
for folder in "${folders[@]}"; do
  for file in "$folder"/*.so; do [ -f "$file" ] && found+=("$file"); done
done
printf '%s\n' "${found[@]}" | grep -qx /usr/lib/lxvst/orvel9.so
result "a walk of Ardour's search path finds /usr/lib/lxvst/orvel9.so" $? "found: ${found[*]:-nothing}"
for file in "${found[@]}"; do
  bare LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner "$file" >"$work/scan.log" 2>&1
  result "ardour-vst-scanner scans $file" $? "$(tail -n 3 "$work/scan.log")"
done
cache=$(grep -l 'binary="/usr/lib/lxvst/orvel9.so"' "$home"/.cache/ardour7/vst/* 2>/dev/null)
grep -q '<VST2Info id="1466840171" name="ORVEL-9" creator="KAROS77"' "$cache" 2>/dev/null
result "Ardour's cache names ORVEL-9 by KAROS77 at /usr/lib/lxvst/orvel9.so" $? "cache: ${cache:-none}"

# And Ardour offers it: a session lists the plug-in from its default folder.
out=$(bare ardour7-lua "$here/ardour.lua" list "$work/session" 2>&1)
echo "$out" | grep -qx 'lxvst ORVEL-9|KAROS77|/usr/lib/lxvst/orvel9.so'
result "an Ardour session offers ORVEL-9 from /usr/lib/lxvst" $? "$(echo "$out" | grep '^lxvst' | head -n 3)"

# LV2 hosts find the bundle in Debian's default folder: lilv, the loader
# most of them use, with no LV2_PATH set.
out=$(bare lv2info urn:karos77:orvel9 2>&1)
echo "$out" | grep -Eq '^[[:space:]]*Binary:[[:space:]]+file:///usr/lib/lv2/orvel9\.lv2/orvel9\.so$'
result "lv2info finds ORVEL-9 in /usr/lib/lv2/orvel9.lv2 by default" $? "$(echo "$out" | head -n 3)"

echo "in_root: done"
