#!/usr/bin/env bash
# Package tests. Makes the Debian package of each of the three builds
# (tools/make-deb.sh) and checks each: architecture, version, dependencies
# this machine can satisfy, the file list, and lintian (no error; every tag
# it reports is printed). Then installs the native package into a fresh root
# with dpkg, shows that root's /usr over the machine's in a private mount
# namespace (tests/package/in_root.sh) where the renderer, its manual page
# and Ardour's scanner must find the installed files in their default places
# with no environment set, and removes the package again: nothing may be
# left. The machine's own dpkg database and /usr are never touched.
#
#   tests/package/run.sh [BUILD_ROOT]     (default: build/)
#
# The last line is always "packages: N passed, M failed".
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
builds="$(cd "${1:-$repo/build}" && pwd)"

passed=0
failed=0
# check NAME STATUS [DETAIL]: STATUS 0 passes.
check() {
  if [ "$2" -eq 0 ]; then
    echo "ok   $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1${3:+: $3}"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "packages: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

# Every file each package installs (folders left out).
expected_files() {
  cat <<'LIST'
/usr/bin/orvel9-render
/usr/lib/lv2/orvel9.lv2/manifest.ttl
/usr/lib/lv2/orvel9.lv2/orvel9.so
/usr/lib/lv2/orvel9.lv2/orvel9.ttl
/usr/lib/lv2/orvel9.lv2/presets.ttl
/usr/lib/lxvst/orvel9.so
/usr/share/doc/orvel9/README.md
/usr/share/doc/orvel9/changelog.gz
/usr/share/doc/orvel9/copyright
/usr/share/man/man1/orvel9-render.1.gz
LIST
  # The pages of docs/ and their pictures, as in the source tree.
  (cd "$repo" && git ls-files 'docs/*.md' 'docs/*.png' 2>/dev/null || find docs -name '*.md' -o -name '*.png') |
    sed 's|^|/usr/share/doc/orvel9/|'
}

# broken_links ROOT: each relative link of the installed pages (README.md and
# docs/*.md) whose target the package does not install, as "page: target".
broken_links() {
  local doc="$1/usr/share/doc/orvel9" page target
  while IFS= read -r -d '' page; do
    while IFS= read -r target; do
      [ -e "$(dirname "$page")/$target" ] || echo "${page#"$doc"/}: $target"
    done < <(grep -o '](\([^)#: ]*\)[)#]' "$page" | sed 's/^](//; s/[)#]$//' | grep -v '^$' | sort -u)
  done < <(find "$doc" -name '*.md' -print0)
}

# satisfiable "DEPENDS" ARCH: every "package (>= version)" is installed on
# this machine for ARCH (multiarch) in at least that version.
satisfiable() {
  local deps=$1 arch=$2 bad="" dep name op version have
  IFS=',' read -ra list <<<"$deps"
  for dep in "${list[@]}"; do
    dep=$(echo "$dep" | xargs)
    name=${dep%% *}
    have=$(dpkg-query -W -f='${Version}' "$name:$arch" 2>/dev/null || dpkg-query -W -f='${Version}' "$name" 2>/dev/null)
    if [ -z "$have" ]; then
      bad+=" $name (not installed)"
      continue
    fi
    if [[ $dep =~ \(([<>=]+)\ *([^\)]+)\) ]]; then
      op=${BASH_REMATCH[1]}
      version=${BASH_REMATCH[2]}
      case $op in '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;; esac
      dpkg --compare-versions "$have" "$op" "$version" || bad+=" $dep (have $have)"
    fi
  done
  [ -z "$bad" ] || { echo "$bad"; return 1; }
}

# The plug-in's own version number, asked of the native library as a host asks.
plugin_version() {
  python3 - "$1" <<'PY'
import ctypes, struct, sys
lib = ctypes.CDLL(sys.argv[1])
Callback = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                            ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_float)
host = Callback(lambda e, op, i, v, p, o: 2400 if op == 1 else 0)  # audioMasterVersion
lib.VSTPluginMain.restype = ctypes.c_void_p
lib.VSTPluginMain.argtypes = [Callback]
effect = lib.VSTPluginMain(host)
magic, = struct.unpack_from("<i", ctypes.string_at(effect, 4))
unique, version = struct.unpack_from("<ii", ctypes.string_at(effect, 120), 112)  # 64-bit layout
assert magic == 0x56737450 and unique == 0x576E346B, "not the ORVEL-9 record"
print(version)
PY
}

native_arch=$(dpkg --print-architecture)
declare -A arch_of=([native]=$native_arch [arm64]=arm64 [armhf]=armhf)
native_deb=""
versions=()

for preset in native arm64 armhf; do
  build="$builds/$preset"
  arch=${arch_of[$preset]}
  log=$(mktemp)
  deb=""
  if "$repo/tools/make-deb.sh" "$build" >"$log" 2>&1; then deb=$(tail -n 1 "$log"); fi
  check "$arch: package made from build/$preset" "$([ -f "$deb" ]; echo $?)" "$(tail -n 5 "$log")"
  rm -f "$log"
  [ -f "$deb" ] || continue
  [ "$preset" = native ] && native_deb=$deb

  got=$(dpkg-deb -f "$deb" Architecture)
  check "$arch: Architecture $got" "$([ "$got" = "$arch" ]; echo $?)" "expected $arch"
  versions+=("$(dpkg-deb -f "$deb" Version)")

  depends=$(dpkg-deb -f "$deb" Depends)
  echo "     $arch: Depends: $depends"
  unmet=$(satisfiable "$depends" "$arch")
  check "$arch: dependencies present on this machine (multiarch)" $? "$unmet"
  for need in libc6 libsndfile1 libcairo2; do
    echo "$depends" | grep -q "\\b$need\\b"
    check "$arch: Depends names $need" $?
  done

  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
  diff_out=$(diff <(expected_files | sort) <(echo "$files"))
  check "$arch: file list" $? "$(echo "$diff_out" | tr '\n' ' ')"

  lint=$(lintian --no-cfg --pedantic --display-info "$deb" 2>/dev/null)
  errors=$(echo "$lint" | grep -c '^E:')
  warnings=$(echo "$lint" | grep -c '^W:')
  others=$(echo "$lint" | grep -c '^[IPX]:')
  echo "     $arch: lintian: $errors errors, $warnings warnings, $others info/pedantic tags"
  [ -z "$lint" ] || while IFS= read -r line; do echo "       $line"; done <<<"$lint"
  check "$arch: lintian reports no error" "$([ "$errors" -eq 0 ]; echo $?)"
done

if [ ${#versions[@]} -gt 0 ]; then
  expect=""
  if v=$(plugin_version "$builds/native/orvel9.so" 2>/dev/null); then
    # major * 1000 + minor * 100 + release * 10 + build
    expect="$((v / 1000)).$((v % 1000 / 100)).$((v % 100 / 10))"
    [ $((v % 10)) -eq 0 ] || expect+=".$((v % 10))"
  fi
  bad=""
  for got in "${versions[@]}"; do [ "$got" = "$expect" ] || bad+=" $got"; done
  check "every package's version is the plug-in's (${v:-?} -> ${expect:-?})" "$([ -n "$expect" ] && [ -z "$bad" ]; echo $?)" "got$bad"
fi

[ -n "$native_deb" ] || finish

# A fresh root: an empty dpkg database and nothing else. Its packages'
# dependencies are this machine's, which the check above found present.
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel9-package.XXXXXX")
root="$work/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--force-not-root)
dpkg_root() { dpkg --root="$root" "${as_root[@]}" --log=/dev/null "$@"; }

out=$(dpkg_root --force-depends -i "$native_deb" 2>&1)
check "$native_arch: dpkg installs the package into a fresh root" $? "$out"
listed=$(dpkg_root -L orvel9 2>/dev/null | while read -r f; do [ -d "$root$f" ] || echo "$f"; done | sort)
diff_out=$(diff <(expected_files | sort) <(echo "$listed"))
check "$native_arch: installed files are the package's file list" $? "$(echo "$diff_out" | tr '\n' ' ')"
broken=$(broken_links "$root")
check "$native_arch: every relative link of the installed README and docs resolves" "$([ -z "$broken" ]; echo $?)" "$(echo "$broken" | tr '\n' ' ')"

# The checks that need the installed files at their real paths. A private
# mount namespace; unprivileged, a user namespace too.
ns=(unshare -m)
[ "$(id -u)" -eq 0 ] || ns=(unshare -rm)
"${ns[@]}" bash "$here/in_root.sh" "$root" "$work" "$builds" >"$work/in_root.log" 2>&1
cat "$work/in_root.log"
passed=$((passed + $(grep -c '^ok ' "$work/in_root.log")))
failed=$((failed + $(grep -c '^FAIL ' "$work/in_root.log")))
grep -q '^in_root: done$' "$work/in_root.log"
check "$native_arch: the checks in the installed root ran to the end" $?

out=$(dpkg_root --purge orvel9 2>&1)
check "$native_arch: dpkg removes the package" $? "$out"
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/*' | sort)
check "$native_arch: nothing of the package is left after removal" "$([ -z "$left" ]; echo $?)" "$left"
status=$(dpkg-query --admindir="$admin" -W -f='${Status}' orvel9 2>/dev/null)
check "$native_arch: dpkg no longer knows the package" "$(case $status in '' | *not-installed) echo 0 ;; *) echo 1 ;; esac)" "$status"

if [ "$failed" -eq 0 ] && [ -z "${PACKAGE_KEEP:-}" ]; then rm -rf "$work"; else echo "     work folder kept: $work"; fi
finish
