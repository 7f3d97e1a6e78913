#!/usr/bin/env bash
# scripts/release.sh refuses, before anything is signed, what every
# installed program would refuse; and publishes what it takes.
#
#   tools/release_check/release_test.sh RELEASE_CHECK
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export TALLYMERE_RELEASE_CHECK="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/tallymere-release-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "release_test: $*" >&2; exit 1; }

# One version: the program reports the project's.
project="$(sed -n 's/^project(Tallymere VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")"
[ "$("$TALLYMERE_RELEASE_CHECK" program-version)" = "$project" ] ||
  fail "the program reports $("$TALLYMERE_RELEASE_CHECK" program-version), CMakeLists.txt says $project"

minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
package() {
  local stage="$work/stage" file="$work/tallymere_$1_amd64.deb"
  rm -rf "$stage"
  mkdir -p "$stage/DEBIAN"
  printf 'Package: tallymere\nVersion: %s\nArchitecture: amd64\nMaintainer: Oxlowe <oxlowe@example.com>\nDescription: test\n test\n' "$1" \
    >"$stage/DEBIAN/control"
  dpkg-deb --root-owner-group --build "$stage" "$file" >/dev/null
  echo "$file"
}
release() {  # VERSION BASE_URL: release.sh's output and status
  local out="$work/out-$RANDOM"
  set +e
  "$root/scripts/release.sh" --key "$work/key.sec" --public-key "$work/key.pub" --base-url "$2" \
    --out "$out" --package "$(package "$1")" 2>&1
  echo "status $?"
  set -e
  ls "$out" 2>/dev/null | sed 's/^/file /' || true
}

# Refused before signing: no signature and no latest.json are written.
while IFS='|' read -r version base expected; do
  got="$(release "$version" "$base")"
  grep -qF "$expected" <<<"$got" || fail "$version $base: expected \"$expected\", got: $got"
  grep -q '^status 1$' <<<"$got" || fail "$version $base: not refused: $got"
  ! grep -q '^file ' <<<"$got" || fail "$version $base: wrote files: $got"
done <<'CASES'
1.2.0~rc1|https://feed.example.com/p|release: the package version 1.2.0~rc1 is one the program refuses: `1.2.0~rc1` is not a semantic version
1:1.3.0|https://feed.example.com/p|release: the package version 1:1.3.0 is one the program refuses: `1:1.3.0` is not a semantic version
1.3.0|https://feed.example.com/my packages|release: the program would refuse the package address: `https://feed.example.com/my packages/tallymere_1.3.0_amd64.deb` is not an absolute URL
CASES

# Taken: the feed offers the version, signed for that version.
got="$(release 1.3.0-rc.1 https://feed.example.com/p)"
grep -q '^status 0$' <<<"$got" || fail "a good release was refused: $got"
out="$(ls -d "$work"/out-* | while read -r d; do [ -f "$d/latest.json" ] && echo "$d"; done)"
python3 - "$out/latest.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
assert m["version"] == "1.3.0-rc.1", m
assert m["platforms"]["linux-x86_64-deb"]["url"] == "https://feed.example.com/p/tallymere_1.3.0-rc.1_amd64.deb", m
PY
grep -q '^trusted comment: tallymere 1.3.0-rc.1 tallymere_1.3.0-rc.1_amd64.deb$' "$out"/*.minisig ||
  fail "the trusted comment does not name the version"
echo "release_test: ok"
