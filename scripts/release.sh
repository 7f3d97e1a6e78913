#!/usr/bin/env bash
# Makes a release for the update feed: builds the Debian package, signs it
# with minisign and writes the feed's latest.json beside it. Upload the
# output folder's files to the feed host so that latest.json is served at
# the program's feed address and the package at BASE_URL.
#
#   scripts/release.sh --key SECRET_KEY --base-url https://HOST/PATH [options]
#
#   --key FILE         minisign secret key; never kept in this repository
#   --base-url URL     HTTPS address of the folder the package is served from
#   --notes FILE       release notes (text) for the feed; none when omitted
#   --out DIR          output folder (default: build-release/feed)
#   --package FILE     publish this .deb instead of building one
#   --public-key FILE  the key the program checks (default: the build's, else
#                      context/updater.pub); the signature must verify with it
#
# Before anything is signed, the program's own checks (tools/release_check)
# refuse what every installed copy would refuse: a package version that is
# not a semantic version, a package address that is not an absolute https://
# URL, and a package built here whose version is not the one its program
# reports. TALLYMERE_RELEASE_CHECK may name a release_check built elsewhere.
# A key with a password asks for it on the terminal.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "release: $*" >&2; exit 1; }

key="" base_url="" notes="" out="$root/build-release/feed" package="" public_key=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$1 needs a value"
  case "$1" in
    --key) key="$2" ;;
    --base-url) base_url="${2%/}" ;;
    --notes) notes="$2" ;;
    --out) out="$2" ;;
    --package) package="$2" ;;
    --public-key) public_key="$2" ;;
    *) fail "unknown option $1" ;;
  esac
  shift 2
done
[ -n "$key" ] || fail "--key is required"
[ -n "$base_url" ] || fail "--base-url is required"
[[ "$base_url" =~ ^https://[^/?#]+(/[^?#]*)?$ ]] || fail "--base-url must be an https:// address without query: $base_url"
[ -f "$key" ] || fail "no secret key at $key"
[ -z "$notes" ] || [ -f "$notes" ] || fail "no notes file at $notes"
command -v minisign >/dev/null || fail "minisign is not installed (scripts/install-deps.sh release)"

# The secret key stays out of the repository, also through a link: inside
# this checkout only a file git ignores (a build folder's) is taken.
key_real="$(realpath "$key")"
case "$key_real" in
  "$root"/*)
    git -C "$root" check-ignore -q "$key_real" 2>/dev/null ||
      fail "the secret key must not be kept in the repository: $key" ;;
esac

build="$root/build-release"
checker="${TALLYMERE_RELEASE_CHECK:-}"
if [ -z "$checker" ] || [ -z "$package" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMERE_BUILD_TESTS=OFF >/dev/null
fi
if [ -z "$checker" ]; then
  cmake --build "$build" --target release_check --parallel "${TALLYMERE_JOBS:-4}" >/dev/null
  checker="$build/tools/release_check/release_check"
fi
[ -x "$checker" ] || fail "no release_check at $checker"
built=""
if [ -z "$package" ]; then
  built=yes
  cmake --build "$build" --target tallymere release_check --parallel "${TALLYMERE_JOBS:-4}"
  checker="$build/tools/release_check/release_check"
  [ "$(sed -n 's/^TALLYMERE_INSTALLER_KIND:[A-Z]*=//p' "$build/CMakeCache.txt")" = deb ] ||
    fail "the release build's TALLYMERE_INSTALLER_KIND is not deb"
  rm -rf "$build/package"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >/dev/null
  package="$(ls "$build"/package/tallymere_*.deb)"
  [ -n "$public_key" ] || public_key="$(sed -n 's/^TALLYMERE_UPDATER_PUBKEY_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")"
fi
[ -n "$public_key" ] || public_key="$root/context/updater.pub"
[ -f "$package" ] || fail "no package at $package"
version="$(dpkg-deb --field "$package" Version)" || fail "$package is not a Debian package"
arch="$(dpkg-deb --field "$package" Architecture)"
[ "$arch" = amd64 ] || fail "only amd64 packages have a feed entry (linux-x86_64-deb), not $arch"
name="$(basename "$package")"
why="$("$checker" version "$version" 2>&1 >/dev/null)" ||
  fail "the package version $version is one the program refuses: $why"
why="$("$checker" url "$base_url/$name" 2>&1 >/dev/null)" ||
  fail "the program would refuse the package address: $why"
if [ -n "$built" ]; then
  # Built from the same configuration as the program: the version it reports.
  reported="$("$checker" program-version)"
  [ "$reported" = "$version" ] ||
    fail "the program reports version $reported but the package is $version (both come from CMakeLists.txt's project VERSION)"
fi

mkdir -p "$out"
if [ "$(realpath "$package")" != "$(realpath -m "$out/$name")" ]; then cp "$package" "$out/$name"; fi
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" -t "tallymere $version $name"
# A signature the program would refuse must not reach the feed.
minisign -V -q -p "$public_key" -m "$out/$name" -x "$out/$name.minisig" ||
  { rm -f "$out/$name.minisig"; fail "the signature does not verify with $public_key: is --key the secret half of the program's key?"; }

python3 - "$out/latest.json" "$version" "$base_url/$name" "$out/$name.minisig" "$notes" <<'EOF'
import base64, datetime, json, os, sys
path, version, url, signature_file, notes_file = sys.argv[1:]
with open(signature_file, "rb") as f:
    signature = base64.b64encode(f.read()).decode("ascii")
notes = None
if notes_file:
    with open(notes_file, encoding="utf-8") as f:
        notes = f.read()
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64-deb": {"url": url, "signature": signature}},
}
partial = path + ".part"
with open(partial, "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
    f.write("\n")
os.replace(partial, path)
EOF
echo "release: $out/latest.json offers $version ($name)"
