#!/usr/bin/env bash
# Installs what building and running need, builds the program alone (no tests,
# no benchmarks) and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALLYMERE_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DTALLYMERE_BUILD_TESTS=OFF
cmake --build "$build" --target tallymere --parallel "$(nproc)"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec "$build/shell/tallymere"
