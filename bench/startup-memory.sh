#!/usr/bin/env bash
# Start-up times and idle memory of Tallymere beside two yardsticks: a bare
# Qt web-view window showing an empty page, and a bare Qt tray icon; all under
# a private Xvfb with trayer, in a fresh profile (no sign-in files).
#
# Per start: milliseconds from launch to the tray icon docked in trayer
# (Tallymere and the bare tray icon), to the page's first paint and to the
# paint that shows the cards (Tallymere; the bare view's first paint), and the
# resident memory of the whole process tree (web engine helpers included) at
# idle with the window shown and then hidden. Memory counts each physical page
# once, from /proc/PID/pagemap (needs root): plain PSS moves with whatever
# else on the machine maps the engine's libraries.
#
# The three programs take turns, in a rotating order, for RUNS rounds; each
# figure is printed as median (min-max). A start that fails loses its figures
# and is reported; the others are still printed.
#
#   bench/startup-memory.sh            (RUNS=5 SETTLE=6 by default)
#   PROGRAM=/path/to/tallymere bench/startup-memory.sh
# Needs a build (scripts/build.sh) and npm ci in e2e/ for the paint figures.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALLYMERE_BUILD_DIR:-$root/build}"
runs="${RUNS:-5}"
settle="${SETTLE:-6}"
tallymere="${PROGRAM:-$build/shell/tallymere}"
[ -x "$tallymere" ] || { echo "no $tallymere: build first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "reading page frame numbers needs root" >&2; exit 1; }

yardstick() {  # NAME: builds bench/NAME on its own, prints the program's path
  local dir="$build/bench-$1"
  cmake -S "$root/bench/$1" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build "$dir" >/dev/null && echo "$dir/$1"
}
bare_view="$(yardstick bare_webview)" || { echo "bench/bare_webview does not build" >&2; exit 1; }
bare_tray="$(yardstick bare_tray)" || { echo "bench/bare_tray does not build" >&2; exit 1; }

. "$root/bench/lib/desktop-session.sh"
start_desktop_session tallymere-bench
export QTWEBENGINE_DISABLE_SANDBOX=1  # the engine's sandbox cannot run as root

now_ms() { date +%s%3N; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A program's icon docked in trayer's panel, by the instance name of its
# window class (the class itself may be the program's identifier): "X Y" of
# its centre, or nothing.
tray_icon_at() {
  xwininfo -root -tree 2>/dev/null | awk -v class="(\"$1\" " '
    index($0, class) && match($0, /^ +/) && RLENGTH > 5 {
      n = split($NF, p, "+"); split($(NF-1), g, "[x+]")
      if (g[1] > 1) { print p[2] + int(g[1] / 2), p[3] + int(g[2] / 2); exit }
    }'
}

# Whether a top-level window titled $1 is mapped.
window_shown() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do return 0; done
  return 1
}

distinct_kib() { python3 "$root/bench/lib/distinct_pages.py" $(descendants "$1") 2>/dev/null | head -n1; }

note() { echo "  round $round, $1: $2" >>"$work/notes"; }

# Starts $2 as $1 with a fresh profile: sets $pid, $t0, $port, $run_dir and
# fd 5 (the program's standard input).
start_program() {
  run_dir="$(mktemp -d "$work/$1-XXXX")"
  mkdir -p "$run_dir"/{home,runtime,tmp} && chmod 700 "$run_dir/runtime"
  port="$(free_port)"
  mkfifo "$run_dir/input"
  start_session_bus "$run_dir"
  t0="$(now_ms)"
  env HOME="$run_dir/home" XDG_CONFIG_HOME="$run_dir/home/.config" XDG_DATA_HOME="$run_dir/home/.local/share" \
    XDG_CACHE_HOME="$run_dir/home/.cache" XDG_RUNTIME_DIR="$run_dir/runtime" TMPDIR="$run_dir/tmp" \
    LANG=C.UTF-8 QT_QPA_PLATFORM=xcb QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$port" \
    "$2" <"$run_dir/input" >"$run_dir/log" 2>&1 &
  pid=$!
  exec 5>"$run_dir/input"
}

stop_program() {
  echo quit >&5 2>/dev/null
  exec 5>&-
  for _ in $(seq 5); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  stop_session_bus
}

alive() { kill -0 "$pid" 2>/dev/null || { note "$1" "ended early: $(tail -n3 "$run_dir/log" | tr '\n' ' ')"; return 1; }; }

# Launch to the icon docked, in ms, appended to $work/$1.tray; sets $xy.
wait_tray() {
  xy=""
  for _ in $(seq 1500); do
    xy="$(tray_icon_at "$2")"
    [ -n "$xy" ] && { echo $(($(now_ms) - t0)) >>"$work/$1.tray"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  note "$1" "no tray icon"
  return 1
}

paints() {  # NAME PREFIX [SELECTOR]: first paint and cards paint, in ms after launch
  [ -d "$root/e2e/node_modules/playwright-core" ] || return 0
  local at
  at="$(cd "$root/e2e" && timeout 90 node "$root/bench/lib/page-paint.mjs" "$port" "$2" ${3:+"$3"} 2>/dev/null)"
  if [ -z "$at" ]; then note "$1" "no paint figures"; return 0; fi
  echo $((${at% *} - t0)) >>"$work/$1.paint"
  [ -n "${3:-}" ] && echo $((${at#* } - t0)) >>"$work/$1.cards"
}

memory() {  # NAME KIND
  local kib
  kib="$(distinct_kib "$pid")"
  if [ -n "$kib" ] && [ "$kib" -gt 0 ]; then echo "$kib" >>"$work/$1.$2"; else note "$1" "no $2 memory"; fi
}

measure_tallymere() {
  start_program tallymere "$tallymere"
  wait_tray tallymere tallymere || { stop_program; return; }
  paints tallymere "app://localhost/" "#app .tool-card"
  sleep "$settle"
  alive tallymere || { stop_program; return; }
  memory tallymere shown
  xdotool mousemove ${xy% *} ${xy#* } click 1
  for _ in $(seq 50); do window_shown Tallymere || break; sleep 0.1; done
  if window_shown Tallymere; then note tallymere "a tray click did not hide the window"; stop_program; return; fi
  sleep "$settle"
  memory tallymere hidden
  python3 "$root/bench/lib/distinct_pages.py" $(descendants "$pid") 2>/dev/null | tail -n +2 >"$work/tallymere.processes"
  stop_program
}

measure_bare_view() {
  start_program bare "$bare_view"
  paints bare "data:"
  sleep "$settle"
  alive bare || { stop_program; return; }
  memory bare shown
  echo hide >&5
  sleep "$settle"
  memory bare hidden
  python3 "$root/bench/lib/distinct_pages.py" $(descendants "$pid") 2>/dev/null | tail -n +2 >"$work/bare.processes"
  stop_program
}

measure_bare_tray() {
  start_program tray "$bare_tray"
  wait_tray tray bare_tray
  stop_program
}

: >"$work/notes"
order=(measure_tallymere measure_bare_view measure_bare_tray)
for ((round = 1; round <= runs; round++)); do
  for ((i = 0; i < 3; i++)); do "${order[(round + i) % 3]}"; done
done

# median (min-max) of a figure's file, in ms or MiB
spread() {
  [ -s "$work/$1" ] || { echo "n/a"; return; }
  sort -n "$work/$1" | awk -v unit="$2" '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          f = unit == "MiB" ? "%.1f" : "%d"; d = unit == "MiB" ? 1024 : 1
          printf f " (" f "-" f ")", m / d, v[1] / d, v[NR] / d }'
}
median_of() { [ -s "$work/$1" ] && sort -n "$work/$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() {
  local a b
  a="$(median_of "$1")" && b="$(median_of "$2")" || { echo "n/a"; return; }
  awk -v a="$a" -v b="$b" -v goal="$3" 'BEGIN { if (b > 0) printf "%.2f (goal <= %s)", a / b, goal; else print "n/a" }'
}

printf '\n%d rounds, programs in turn, settle %ss; median (min-max)\n' "$runs" "$settle"
printf '%-34s %-22s %-22s %s\n' "" "Tallymere" "yardstick" "ratio of the medians"
printf '%-34s %-22s %-22s %s\n' "launch to tray icon (ms)" "$(spread tallymere.tray ms)" \
  "$(spread tray.tray ms) tray" "$(ratio tallymere.tray tray.tray 1.3)"
printf '%-34s %-22s %-22s %s\n' "launch to first paint (ms)" "$(spread tallymere.paint ms)" \
  "$(spread bare.paint ms) view" "$(ratio tallymere.paint bare.paint -)"
printf '%-34s %-22s %-22s %s\n' "launch to the cards painted (ms)" "$(spread tallymere.cards ms)" \
  "$(spread bare.paint ms) view" "$(ratio tallymere.cards bare.paint -)"
printf '%-34s %-22s %-22s %s\n' "idle memory, shown (MiB)" "$(spread tallymere.shown MiB)" \
  "$(spread bare.shown MiB) view" "$(ratio tallymere.shown bare.shown -)"
printf '%-34s %-22s %-22s %s\n' "idle memory, hidden (MiB)" "$(spread tallymere.hidden MiB)" \
  "$(spread bare.hidden MiB) view" "$(ratio tallymere.hidden bare.hidden 1.05)"
for name in tallymere bare; do
  [ -s "$work/$name.processes" ] || continue
  printf '\nlast %s start, hidden, by process (KiB not already counted):\n' "$name"
  sed 's/^/  /' "$work/$name.processes"
done
if [ -s "$work/notes" ]; then printf '\nnot measured:\n'; cat "$work/notes"; fi
exit 0
