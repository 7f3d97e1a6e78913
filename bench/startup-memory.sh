#!/usr/bin/env bash
# Start-up time and idle memory of Tallymere beside a bare Qt web-view window
# showing an empty page, both under a private Xvfb with trayer.
#
# Per program and run: milliseconds from launch to the tray icon (Tallymere
# only) and to the page's first paint, and the PSS summed over the program's
# processes (web engine helpers included, from /proc/*/smaps_rollup) at idle
# with the window shown and then hidden. Prints the median of RUNS runs and
# the ratio Tallymere / bare.
#
#   bench/startup-memory.sh            (RUNS=3 SETTLE=8 by default)
# Needs a build (scripts/build.sh) and the e2e packages (npm ci in e2e/) for
# the first-paint figure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALLYMERE_BUILD_DIR:-$root/build}"
runs="${RUNS:-3}"
settle="${SETTLE:-8}"
tallymere="$build/shell/tallymere"
[ -x "$tallymere" ] || { echo "no $tallymere: build first" >&2; exit 1; }

bare_build="$build/bench-bare-webview"
cmake -S "$root/bench/bare_webview" -B "$bare_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$bare_build" >/dev/null
bare="$bare_build/bare_webview"

. "$root/bench/lib/desktop-session.sh"
start_desktop_session tallymere-bench

now_ms() { date +%s%3N; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The program's icon inside trayer's panel: "X Y" of its centre, or nothing.
tray_icon_at() {
  xwininfo -root -tree 2>/dev/null | awk '
    /\("tallymere" "tallymere"\)/ && match($0, /^ +/) && RLENGTH > 5 {
      n = split($NF, p, "+"); split($(NF-1), g, "[x+]")
      if (g[1] > 1) { print p[2] + int(g[1] / 2), p[3] + int(g[2] / 2); exit }
    }'
}


# PSS of the process and all its descendants, in KiB.
pss_tree() {
  local total=0 pid kb
  for pid in $(descendants "$1"); do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# Epoch milliseconds of the page's first paint, read over the debugging port.
first_paint_ms() {
  local port="$1" prefix="$2"
  [ -d "$root/e2e/node_modules/playwright-core" ] || { echo ""; return; }
  (cd "$root/e2e" && timeout 90 node --input-type=module -e '
    import { chromium } from "playwright-core";
    const [port, prefix] = process.argv.slice(1);
    let browser;
    for (let i = 0; !browser && i < 300; i++) {
      try { browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true, timeout: 5000 }); }
      catch { await new Promise((r) => setTimeout(r, 200)); }
    }
    let page;
    for (let i = 0; !page && i < 300; i++) {
      page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(prefix));
      if (!page) await new Promise((r) => setTimeout(r, 100));
    }
    const at = await page.evaluate(() => new Promise((resolve) => {
      const look = () => {
        const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-paint");
        if (paint) resolve(performance.timeOrigin + paint.startTime); else setTimeout(look, 50);
      };
      look();
    }));
    console.log(Math.round(at));
    process.exit(0);
  ' "$port" "$prefix" 2>/dev/null) || echo ""
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# run NAME PROGRAM PAGE_PREFIX: one start, its figures appended to $work/NAME.*
measure() {
  local name="$1" program="$2" prefix="$3" run_dir port t0 pid at xy
  run_dir="$(mktemp -d "$work/$name-XXXX")"
  mkdir -p "$run_dir"/{home,runtime,tmp} && chmod 700 "$run_dir/runtime"
  port="$(free_port)"
  mkfifo "$run_dir/input"
  start_session_bus "$run_dir"
  t0="$(now_ms)"
  env HOME="$run_dir/home" XDG_CONFIG_HOME="$run_dir/home/.config" XDG_DATA_HOME="$run_dir/home/.local/share" \
    XDG_CACHE_HOME="$run_dir/home/.cache" XDG_RUNTIME_DIR="$run_dir/runtime" TMPDIR="$run_dir/tmp" \
    LANG=C.UTF-8 QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$port" \
    ${QTWEBENGINE_DISABLE_SANDBOX:+QTWEBENGINE_DISABLE_SANDBOX=1} \
    "$program" <"$run_dir/input" >"$run_dir/log" 2>&1 &
  pid=$!
  exec 5>"$run_dir/input"  # keeps the program's standard input open
  if [ "$name" = tallymere ]; then
    for _ in $(seq 600); do
      xy="$(tray_icon_at)"; [ -n "$xy" ] && break; sleep 0.05
    done
    [ -n "$xy" ] && echo $(($(now_ms) - t0)) >>"$work/$name.tray"
  fi
  at="$(first_paint_ms "$port" "$prefix")"
  [ -n "$at" ] && echo $((at - t0)) >>"$work/$name.paint"
  sleep "$settle"
  pss_tree "$pid" >>"$work/$name.shown"
  if [ "$name" = tallymere ]; then
    xdotool mousemove ${xy% *} ${xy#* } click 1
  else
    echo hide >&5
  fi
  sleep "$settle"
  pss_tree "$pid" >>"$work/$name.hidden"
  exec 5>&-
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_session_bus
}

if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
for ((r = 1; r <= runs; r++)); do
  measure tallymere "$tallymere" "app://localhost/"
  measure bare "$bare" "data:"
done

figure() { if [ -s "$work/$1.$2" ]; then median <"$work/$1.$2"; else echo n/a; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "n/a" }'; }
mib() { awk -v k="$1" 'BEGIN { if (k + 0 > 0) printf "%.1f", k / 1024; else print "n/a" }'; }

printf '\nmedian of %d runs (settle %ss)        Tallymere     bare web view   ratio\n' "$runs" "$settle"
printf 'launch to tray icon (ms)            %10s     %13s   %5s\n' "$(figure tallymere tray)" "-" "-"
t_paint="$(figure tallymere paint)"; b_paint="$(figure bare paint)"
printf 'launch to first paint (ms)          %10s     %13s   %5s\n' "$t_paint" "$b_paint" "$(ratio "$t_paint" "$b_paint")"
t_shown="$(figure tallymere shown)"; b_shown="$(figure bare shown)"
printf 'PSS idle, window shown (MiB)        %10s     %13s   %5s\n' "$(mib "$t_shown")" "$(mib "$b_shown")" "$(ratio "$t_shown" "$b_shown")"
t_hidden="$(figure tallymere hidden)"; b_hidden="$(figure bare hidden)"
printf 'PSS idle, window hidden (MiB)       %10s     %13s   %5s\n' "$(mib "$t_hidden")" "$(mib "$b_hidden")" "$(ratio "$t_hidden" "$b_hidden")"
