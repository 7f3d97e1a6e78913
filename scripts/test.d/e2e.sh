#!/usr/bin/env bash
# End-to-end tests: the real programs under Xvfb, driven over the web
# engine's debugging port. Builds nothing: the native build has already put
# the programs into ${TALLYMERE_BUILD_DIR:-build}.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export TALLYMERE_BUILD_DIR="${TALLYMERE_BUILD_DIR:-$root/build}"
cd "$root/e2e"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm test
