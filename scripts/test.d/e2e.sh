#!/usr/bin/env bash
# End-to-end tests: the real programs under Xvfb, driven over the web
# engine's debugging port. The native build has already put the programs
# into ${TALLYMERE_BUILD_DIR:-build}; this adds the vendor test build, the
# same program with its vendor hosts on loopback ports and one extra trusted
# CA file, which the tests write before they start it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export TALLYMERE_BUILD_DIR="${TALLYMERE_BUILD_DIR:-$root/build}"

vendor_build="$TALLYMERE_BUILD_DIR/e2e-program"
export TALLYMERE_E2E_CLAUDE_HOST="127.0.0.1:48443"
export TALLYMERE_E2E_CODEX_HOST="127.0.0.1:48444"
export TALLYMERE_E2E_CA_FILE="$vendor_build/vendor-ca.pem"
export TALLYMERE_E2E_PROGRAM="$vendor_build/shell/tallymere"
cmake -S "$root" -B "$vendor_build" -G Ninja -DTALLYMERE_BUILD_TESTS=OFF \
  -DTALLYMERE_CLAUDE_HOST="$TALLYMERE_E2E_CLAUDE_HOST" -DTALLYMERE_CODEX_HOST="$TALLYMERE_E2E_CODEX_HOST" \
  -DTALLYMERE_EXTRA_CA_FILE="$TALLYMERE_E2E_CA_FILE" >/dev/null
cmake --build "$vendor_build" --target tallymere --parallel 2

cd "$root/e2e"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm test
