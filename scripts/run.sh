#!/usr/bin/env bash
# Installs what is missing, builds Tallymere and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exe="${TALLYMERE_BUILD_DIR:-$root/build}/shell/tallymere"
if [ ! -x "$exe" ]; then
  echo "built; the desktop program is not part of this build yet" >&2
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec "$exe"
