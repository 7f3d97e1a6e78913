#!/usr/bin/env bash
# Builds the Debian package from a build folder with CPack, lints it and
# installs it into a throwaway root with a private dpkg database; then checks
# what it installed, runs the installed program under a private X server and
# removes the package again. The machine's own packages are untouched.
#
#   packaging/linux/check-package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build="$1"
source="$2"
version="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/tallymere-package-XXXXXX")"
started=()
trap 'for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/out/tallymere_*.deb)"
[ "$(basename "$deb")" = "tallymere_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected file name $deb"

# The control fields, dependencies as dpkg-shlibdeps found them.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tallymere ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
grep -Eq '(^|, )fonts-ipafont-gothic( |,|$)' <<<"$(field Recommends)" || fail "Recommends: $(field Recommends)"
depends="$(field Depends)"
# pkexec and polkitd: the update's install step runs as root through them.
for needed in libqt6webenginecore6 libqt6webenginecore6-bin libqt6widgets6 libcurl4 libc6 pkexec polkitd; do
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
  /usr/share/icons/hicolor/scalable/apps/com.pelmoth.tallymere.svg
  /usr/share/doc/tallymere/copyright
  /usr/share/doc/tallymere/changelog.gz
  /usr/share/man/man1/tallymere.1.gz
  /usr/share/polkit-1/actions/com.pelmoth.tallymere.policy
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/com.pelmoth.tallymere.png"); done
listed="$(dpkg-query --root="$root" --listfiles tallymere)"
for file in "${expected[@]}"; do
  [ -f "$root$file" ] || fail "not installed: $file"
  grep -qx "$file" <<<"$listed" || fail "not in the package's file list: $file"
done
[ -x "$root/usr/bin/tallymere" ] || fail "the program is not executable"
if ldd "$root/usr/bin/tallymere" | grep -q 'not found'; then fail "unresolved libraries"; fi

# The copyright file: Debian's machine-readable format, the whole licence
# terms as the program's licence, and the header-only library compiled into
# it under its own.
copyright="$root/usr/share/doc/tallymere/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
for line in 'Upstream-Name: Tallymere' 'Files: \*' 'Copyright: [0-9]{4}(-[0-9]{4})? Oxlowe' 'License: Tallymere-EULA' \
    'Files: nlohmann-json3-dev/\*' 'Copyright: 2013-2022 Niels Lohmann' 'License: Expat'; do
  grep -Eqx "$line" "$copyright" || fail "copyright lacks $line"
done
# The text of the licence paragraph, unindented, is the terms as they are.
awk 'found && /^ / { line = substr($0, 2); print (line == "." ? "" : line); next }
     found { exit }
     /^License: Tallymere-EULA$/ { if (++seen == 2) found = 1 }' "$copyright" >"$work/terms.txt"
sed -e 's/[[:space:]]*$//' "$source/docs/legal/eula.txt" | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}' >"$work/eula.txt"
cmp -s "$work/terms.txt" "$work/eula.txt" || { diff "$work/eula.txt" "$work/terms.txt" >&2; fail "copyright does not hold the licence terms"; }

# The changelog's newest entry is this version.
[ "$(zcat "$root/usr/share/doc/tallymere/changelog.gz" | dpkg-parsechangelog -l- -SVersion)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"

for size in "${sizes[@]}"; do
  got="$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/com.pelmoth.tallymere.png")"
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
desktop-file-validate "$root/usr/share/applications/com.pelmoth.tallymere.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.pelmoth.tallymere.metainfo.xml" || fail "appstreamcli validate"
grep -qx 'Exec=tallymere' "$root/usr/share/applications/com.pelmoth.tallymere.desktop" || fail "launcher Exec"
# Docks tie the window (WM_CLASS com.pelmoth.tallymere) to the launcher.
grep -qx 'StartupWMClass=com.pelmoth.tallymere' "$root/usr/share/applications/com.pelmoth.tallymere.desktop" ||
  fail "launcher StartupWMClass"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$root/usr/share/metainfo/com.pelmoth.tallymere.metainfo.xml" ||
  fail "the metainfo has no release $version"

# Debian's standard hardening: full relro, PIE, stack protector, fortify.
program="$root/usr/bin/tallymere"
readelf --program-headers --wide "$program" | grep -q GNU_RELRO || fail "the program has no relro"
readelf --dynamic --wide "$program" | grep -Eq 'FLAGS_1.*\bNOW\b' || fail "the program is not bound at load (bind-now)"
readelf --file-header "$program" | grep -q 'DYN (Position-Independent Executable' || fail "the program is not PIE"
symbols="$(readelf --dyn-syms --wide "$program")"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "the program has no stack protector"
grep -Eq '__[a-z0-9_]+_chk@' <<<"$symbols" || fail "the program uses no fortified functions"

# lintian, pedantic: any error or warning fails; so does any hardening tag,
# which lintian only reports as information.
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
if grep -E '^[EWIP]: .*hardening-' "$work/lintian.log"; then fail "lintian: hardening"; fi

# The installed program under a private X server: its windows' class is the
# launcher's StartupWMClass. Every request goes to a proxy that is not
# there, so no vendor or update feed is reached.
wm_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/com.pelmoth.tallymere.desktop")"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
sandbox=()
[ "$(id -u)" != 0 ] || sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
nowhere=http://127.0.0.1:9
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" DISPLAY=":$(cat "$work/display")" \
  QT_QPA_PLATFORM=xcb https_proxy="$nowhere" HTTPS_PROXY="$nowhere" all_proxy="$nowhere" ALL_PROXY="$nowhere" \
  "${sandbox[@]}" "$root/usr/bin/tallymere" >"$work/program.log" 2>&1 &
program=$!
started+=($program)
windows=""
for _ in $(seq 120); do
  windows="$(DISPLAY=":$(cat "$work/display")" xdotool search --pid "$program" 2>/dev/null || true)"
  [ -n "$windows" ] && break
  kill -0 "$program" 2>/dev/null || { cat "$work/program.log" >&2; fail "the installed program ended at start"; }
  sleep 0.5
done
[ -n "$windows" ] || { cat "$work/program.log" >&2; fail "the installed program shows no window"; }
for window in $windows; do
  got="$(DISPLAY=":$(cat "$work/display")" xprop -id "$window" WM_CLASS)"
  [[ "$got" == *", \"$wm_class\"" ]] || fail "window $window: $got, not the launcher's $wm_class"
done
kill "$program"
wait "$program" 2>/dev/null || true

"${dpkg_root[@]}" --remove tallymere >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --remove failed"; }
[ ! -e "$root/usr/bin/tallymere" ] || fail "the program stayed after removal"
echo "check-package: $(basename "$deb") installs, validates and removes cleanly"
