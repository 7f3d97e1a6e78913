#!/usr/bin/env bash
# CPU time that Tallymere uses while it idles in the tray: the window hidden
# (show_on_startup off), under a private Xvfb with trayer, in an empty profile
# (no sign-in files, so each poll finds nothing to ask). After SETTLE seconds
# it sums utime+stime from /proc/<pid>/stat over the program and all its
# descendants (the web engine's helper processes), waits SPAN seconds, sums
# again and prints the difference, with one line per process.
#
#   bench/idle-cpu.sh [SPAN]           (SPAN=600 SETTLE=30 by default)
#   PROGRAM=/path/to/tallymere bench/idle-cpu.sh 120
# Needs a build (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALLYMERE_BUILD_DIR:-$root/build}"
span="${1:-${SPAN:-600}}"
settle="${SETTLE:-30}"
program="${PROGRAM:-$build/shell/tallymere}"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }

. "$root/bench/lib/desktop-session.sh"
start_desktop_session tallymere-idle

mkdir -p "$work"/{home,runtime,tmp} "$work/home/.local/share/com.pelmoth.tallymere"
chmod 700 "$work/runtime"
echo '{"config":{"show_on_startup":false}}' >"$work/home/.local/share/com.pelmoth.tallymere/store.json"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
start_session_bus "$work"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
  "$program" >"$work/log" 2>&1 &
pid=$!
pids+=("$pid")


# "PID TICKS NAME" for the program and each descendant: utime+stime in clock
# ticks (fields 14 and 15; the name in brackets may hold spaces).
ticks_tree() {
  local p
  for p in $(descendants "$1"); do
    awk -v p="$p" '{ name = $0; sub(/^[^(]*\(/, "", name); sub(/\).*$/, "", name)
                     rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " ")
                     print p, f[12] + f[13], name }' "/proc/$p/stat" 2>/dev/null || true
  done
}

sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/log" >&2; exit 1; }
ticks_tree "$pid" >"$work/before"
sleep "$span"
kill -0 "$pid" 2>/dev/null || { echo "the program ended during the span:" >&2; cat "$work/log" >&2; exit 1; }
ticks_tree "$pid" >"$work/after"

hz="$(getconf CLK_TCK)"
# A process that is new in the span counts from zero; one that ended in it is
# missing from "after" and its last ticks are lost, so the run says so.
awk -v hz="$hz" -v span="$span" -v settle="$settle" '
  NR == FNR { before[$1] = $2; next }
  { name = $3; for (i = 4; i <= NF; i++) name = name " " $i
    d = $2 - before[$1]; total += d; seen[$1] = 1
    lines[++n] = sprintf("  %-8s %-28s %8.2f s", $1, name, d / hz) }
  END {
    gone = 0; for (p in before) if (!(p in seen)) gone++
    printf "idle CPU of Tallymere, window hidden, %d s after %d s to settle\n", span, settle
    for (i = 1; i <= n; i++) print lines[i]
    if (gone) printf "  (%d process(es) ended during the span; their ticks are not counted)\n", gone
    printf "total CPU time: %.2f s over %d s (%.3f %% of one core)\n", total / hz, span, 100 * total / hz / span
  }' "$work/before" "$work/after"
