#!/bin/sh
# The licence notices name each library's installed version, so a change of
# the package database (an upgrade, an install) must collect them again at
# the next build, and a build with nothing changed must not.
#
# Usage: notices_follow_packages.sh NINJA BUILD_DIR NOTICES_JSON STATUS_FILE
# (NOTICES_JSON relative to BUILD_DIR). The notices are brought up to date
# first: a package installed since the last build rightly collects them
# again. As root the database's time is then moved to now for one build and
# put back after, and so is the notices' time when they came out the same,
# so the build is left as up to date as it was.
set -eu
ninja="$1" build="$2" notices="$3" status="$4"
step="Collecting the licence notices"
fail() { echo "FAIL: $*"; exit 1; }
collects() { "$ninja" -C "$build" "$notices" | tee /dev/stderr | grep -q "$step"; }

"$ninja" -C "$build" -t query "$notices" | grep -qx "    $status" ||
  fail "$notices does not depend on $status"
"$ninja" -C "$build" "$notices" >/dev/null
if collects; then fail "a build with nothing changed collected the notices again"; fi

if [ ! -w "$status" ]; then
  echo "cannot change the time of $status as $(id -un): the build after a package change is not tried"
  exit 77
fi
kept="$(mktemp -d)"
touch -r "$status" "$kept/status"
cp -p "$build/$notices" "$kept/notices"
restore() {
  touch -r "$kept/status" "$status"
  if cmp -s "$kept/notices" "$build/$notices"; then touch -r "$kept/notices" "$build/$notices"; fi
  rm -rf "$kept"
}
trap restore EXIT
touch "$status"
collects || fail "a build after $status changed did not collect the notices again"
echo "the notices are collected again after $status changes, and only then"
