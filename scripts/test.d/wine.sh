#!/usr/bin/env bash
# Cross-builds the platform layer for Windows with mingw-w64 into build-win/
# and runs its tests under wine, without a display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TALLYMERE_WIN_BUILD_DIR:-$root/build-win}"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTALLYMERE_PLATFORM_ONLY=ON
cmake --build "$build" --parallel "${TALLYMERE_JOBS:-$(nproc)}"

# A prefix of our own, so the registry tests never touch a user's wine set-up.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
mkdir -p "$WINEPREFIX"
stop_wineserver() { wineserver -k 2>/dev/null || true; }
trap stop_wineserver EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "initialising wine prefix $WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed or timed out" >&2; exit 1; }
fi

cd "$build"
ctest --output-on-failure --timeout 300
