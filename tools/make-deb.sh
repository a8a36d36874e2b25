#!/usr/bin/env bash
# Makes the Debian package of one build:
#
#   tools/make-deb.sh build/native     ->  build/native/orvel9_VERSION_amd64.deb
#   tools/make-deb.sh build/arm64      ->  build/arm64/orvel9_VERSION_arm64.deb
#   tools/make-deb.sh build/armhf      ->  build/armhf/orvel9_VERSION_armhf.deb
#
# Installs the build into a staging tree with its own install rules
# (cmake --install, prefix /usr, stripped), adds the Debian changelog and
# the control file, and builds the package with dpkg-deb. Depends is
# computed by dpkg-shlibdeps from what the installed ELF files need, read
# with the target's objdump. The version and the architecture come from the
# build (packaging.env, written by cmake/install.cmake). Prints the path of
# the package on its last line.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: tools/make-deb.sh BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
[ -f "$build/packaging.env" ] || { echo "make-deb: $build is not a configured build" >&2; exit 1; }
# shellcheck disable=SC1091
. "$build/packaging.env"
arch=$ORVEL9_DEB_ARCH
version=$ORVEL9_PACKAGE_VERSION

# Reproducible: every time stamp is the last commit's.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || date +%s)}"

# dpkg-shlibdeps expects the package's files in debian/<package>/.
work="$build/deb"
root="$work/debian/orvel9"
rm -rf "$work"
mkdir -p "$root"
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >"$work/install.log"

doc="$root/usr/share/doc/orvel9"
[ -f "$doc/copyright" ] || { echo "make-deb: the install rules left no copyright file" >&2; exit 1; }
# A version without a Debian revision makes a native package, whose
# changelog is changelog.gz.
{
  echo "orvel9 ($version) unstable; urgency=medium"
  echo
  echo "  * ORVEL-9 $version: the VST 2.4 plug-in, the LV2 bundle and orvel9-render."
  echo
  echo " -- KAROS77 <packages@karos77.example>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"

# Modes as Debian installs them, whatever the umask.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
[ -d "$root/usr/bin" ] && find "$root/usr/bin" -type f -exec chmod 0755 {} +

# Every ELF file of the package, for dpkg-shlibdeps.
elves=()
while IFS= read -r -d '' f; do
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then elves+=("${f#"$work"/}"); fi
done < <(find "$root" -type f -print0 | sort -z)
[ ${#elves[@]} -gt 0 ] || { echo "make-deb: no ELF file installed" >&2; exit 1; }

printf 'Source: orvel9\n\nPackage: orvel9\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O "${elves[@]}" 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps gave no dependencies:" >&2; cat "$work/shlibdeps.log" >&2; exit 1; }

size=$(du -sk --apparent-size "$root" | cut -f1)
mkdir -p "$root/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$repo/packaging/control.in" >"$root/DEBIAN/control"
if [ -f "$repo/packaging/description-$arch" ]; then
  cat "$repo/packaging/description-$arch" >>"$root/DEBIAN/control"
fi
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$build/orvel9_${version}_${arch}.deb"
rm -f "$build"/orvel9_*.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
