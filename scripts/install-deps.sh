#!/usr/bin/env bash
# Installs what Tallymere needs on Debian 12, by package list:
#
#   scripts/install-deps.sh            build and run (scripts/packages-build.txt)
#   scripts/install-deps.sh test       also testing (scripts/packages-test.txt)
#
# Each name N reads scripts/packages-N.txt; "build" is always included.
# Idempotent: apt runs only when a package is missing, and then updates its
# lists once. The page's npm packages (web/) are always installed, the
# end-to-end tests' (e2e/) only with "test".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

lists=(build)
for name in "$@"; do [ "$name" = build ] || lists+=("$name"); done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=()
for name in "${lists[@]}"; do
  file="$here/packages-$name.txt"
  [ -f "$file" ] || { echo "no package list $file" >&2; exit 1; }
  mapfile -t -O "${#packages[@]}" packages < <(grep -v '^\s*#' "$file" | grep -v '^\s*$')
done
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js and npm: use the machine's when it has them, else Debian's.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Front-end packages, exactly as the lockfiles pin them.
npm_dirs=("$root/web")
for name in "${lists[@]}"; do [ "$name" = test ] && npm_dirs+=("$root/e2e"); done
for dir in "${npm_dirs[@]}"; do
  if [ -f "$dir/package-lock.json" ]; then
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund)
    fi
  fi
done
