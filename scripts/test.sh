#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the native suites (CTest), the Windows platform layer under wine, the page
# tests and the end-to-end tests.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
failed=0
step() { echo; echo "=== $*"; }

step "dependencies"
"$root/scripts/install-deps.sh" test || exit 1

step "native build"
"$root/scripts/build.sh" -DTALLYMERE_BUILD_TESTS=ON || exit 1

step "native tests"
(cd "${TALLYMERE_BUILD_DIR:-$root/build}" && ctest --output-on-failure --timeout 600) || failed=1

for suite in "$root"/scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  step "$(basename "$suite" .sh)"
  bash "$suite" || failed=1
done

echo
if [ "$failed" -ne 0 ]; then echo "SOME TEST SUITES FAILED"; exit 1; fi
echo "ALL TEST SUITES PASSED"
