#!/usr/bin/env bash
# End-to-end tests: the real programs under Xvfb, driven over the web
# engine's debugging port. The native build has already put the programs
# into ${TALLYMERE_BUILD_DIR:-build}; this adds the test build, the same
# program with its vendor hosts and update feed on loopback ports, one extra
# trusted CA file (the tests write it before they start the program), a feed
# key pair made here and a package install command that only records. The
# install step is this build's own program, with its private folders below
# the build folder and the recorder's folder variable passed on to it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export TALLYMERE_BUILD_DIR="${TALLYMERE_BUILD_DIR:-$root/build}"

vendor_build="$TALLYMERE_BUILD_DIR/e2e-program"
# Three fixed loopback ports per build folder, taken from its path, so that
# runs from other checkouts on the same machine do not collide (below the
# range the system hands out for outgoing connections).
port=$((20000 + $(printf "%s" "$vendor_build" | cksum | cut -d" " -f1) % 4000 * 3))
export TALLYMERE_E2E_CLAUDE_HOST="127.0.0.1:$port"
export TALLYMERE_E2E_CODEX_HOST="127.0.0.1:$((port + 1))"
export TALLYMERE_E2E_FEED_HOST="127.0.0.1:$((port + 2))"
export TALLYMERE_E2E_CA_FILE="$vendor_build/vendor-ca.pem"
export TALLYMERE_E2E_PROGRAM="$vendor_build/shell/tallymere"
# The feed's key pair, made once per build folder: its public half is built
# into the program, the secret half signs the test packages.
export TALLYMERE_E2E_FEED_KEY="$vendor_build/feed-key"
if [ ! -f "$TALLYMERE_E2E_FEED_KEY.key" ] || [ ! -f "$TALLYMERE_E2E_FEED_KEY.pub" ]; then
  mkdir -p "$vendor_build"
  minisign -G -W -f -p "$TALLYMERE_E2E_FEED_KEY.pub" -s "$TALLYMERE_E2E_FEED_KEY.key" >/dev/null
fi
cmake -S "$root" -B "$vendor_build" -G Ninja -DTALLYMERE_BUILD_TESTS=OFF \
  -DTALLYMERE_CLAUDE_HOST="$TALLYMERE_E2E_CLAUDE_HOST" -DTALLYMERE_CODEX_HOST="$TALLYMERE_E2E_CODEX_HOST" \
  -DTALLYMERE_EXTRA_CA_FILE="$TALLYMERE_E2E_CA_FILE" \
  -DTALLYMERE_UPDATER_ENDPOINT="https://$TALLYMERE_E2E_FEED_HOST/latest.json" \
  -DTALLYMERE_UPDATER_PUBKEY_FILE="$TALLYMERE_E2E_FEED_KEY.pub" \
  -DTALLYMERE_PACKAGE_INSTALL_COMMAND="$root/e2e/support/record-install.sh" \
  -DTALLYMERE_PACKAGE_ELEVATE_COMMAND= \
  -DTALLYMERE_INSTALL_STEP_PROGRAM="$vendor_build/shell/tallymere" \
  -DTALLYMERE_INSTALL_WORK_FOLDER="$vendor_build/install-work" \
  -DTALLYMERE_INSTALL_KEPT_ENVIRONMENT=TALLYMERE_E2E_INSTALL_DIR >/dev/null
mkdir -p "$vendor_build/install-work"
cmake --build "$vendor_build" --target tallymere release_check --parallel 2
# The feed's releases (scripts/release.sh) take their checks from here.
export TALLYMERE_RELEASE_CHECK="$vendor_build/tools/release_check/release_check"

cd "$root/e2e"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
# Test files may be named (e2e/tests/NAME.test.js); by default all of them run.
if [ "$#" -gt 0 ]; then
  node --test --test-concurrency=1 "$@"
else
  npm test
fi
