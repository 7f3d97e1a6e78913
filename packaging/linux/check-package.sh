#!/usr/bin/env bash
# Builds the Debian package from a build folder with CPack and installs it
# into a throwaway root with a private dpkg database; then checks what it
# installed and removes it again. The machine's own packages are untouched.
#
#   packaging/linux/check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/tallymere-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/out/tallymere_*.deb)"
[ "$(basename "$deb")" = "tallymere_1.1.1_$(dpkg --print-architecture).deb" ] || fail "unexpected file name $deb"

# The control fields, dependencies as dpkg-shlibdeps found them.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tallymere ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.1.1 ] || fail "Version: $(field Version)"
depends="$(field Depends)"
for needed in libqt6webenginecore6 libqt6webenginecore6-bin libqt6widgets6 libcurl4 libc6; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Every file belongs to root and nothing is writable by others.
if dpkg-deb --contents "$deb" | awk '$2 != "root/root" || substr($1, 9, 1) == "w"' | grep -q .; then
  dpkg-deb --contents "$deb" >&2
  fail "files not owned by root or writable by others"
fi

# A root of our own: dpkg's database inside it, no maintainer scripts run
# against the machine, dependencies left to the real system.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-not-root --force-depends --force-script-chrootless)
"${dpkg_root[@]}" --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --install failed"; }
dpkg-query --root="$root" --show --showformat='${Status}\n' tallymere | grep -qx 'install ok installed' ||
  fail "tallymere is not recorded as installed"

expected=(
  /usr/bin/tallymere
  /usr/share/applications/com.pelmoth.tallymere.desktop
  /usr/share/metainfo/com.pelmoth.tallymere.metainfo.xml
  /usr/share/icons/hicolor/32x32/apps/com.pelmoth.tallymere.png
  /usr/share/icons/hicolor/128x128/apps/com.pelmoth.tallymere.png
  /usr/share/icons/hicolor/256x256/apps/com.pelmoth.tallymere.png
  /usr/share/doc/tallymere/copyright
)
listed="$(dpkg-query --root="$root" --listfiles tallymere)"
for file in "${expected[@]}"; do
  [ -f "$root$file" ] || fail "not installed: $file"
  grep -qx "$file" <<<"$listed" || fail "not in the package's file list: $file"
done
[ -x "$root/usr/bin/tallymere" ] || fail "the program is not executable"
if ldd "$root/usr/bin/tallymere" | grep -q 'not found'; then fail "unresolved libraries"; fi
cmp -s "$root/usr/share/doc/tallymere/copyright" "$source/docs/legal/eula.txt" || fail "copyright is not the licence text"
for size in 32 128 256; do
  got="$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/com.pelmoth.tallymere.png")"
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
desktop-file-validate "$root/usr/share/applications/com.pelmoth.tallymere.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.pelmoth.tallymere.metainfo.xml" || fail "appstreamcli validate"
grep -qx 'Exec=tallymere' "$root/usr/share/applications/com.pelmoth.tallymere.desktop" || fail "launcher Exec"

"${dpkg_root[@]}" --remove tallymere >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --remove failed"; }
[ ! -e "$root/usr/bin/tallymere" ] || fail "the program stayed after removal"
echo "check-package: $(basename "$deb") installs, validates and removes cleanly"
