# Sourced by the desktop benchmarks: a scratch folder and a private Xvfb with
# trayer, both ended on exit, and the process tree of a program.
#
#   start_desktop_session <prefix>   sets $work and DISPLAY; add pids to kill on exit to `pids`
#   descendants <pid>                the pid and all its descendants, one a line

start_desktop_session() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")"
  pids=()
  trap _end_desktop_session EXIT

  Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>"$work/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$work/display")"
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}

_end_desktop_session() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# One `ps` listing, since a glob over /proc trips over processes of others
# that end while it is read.
descendants() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { kids[$2] = kids[$2] " " $1 }
    END { todo[1] = root; n = 1
          while (n > 0) { p = todo[n--]; print p
                          m = split(kids[p], k, " "); for (i = 1; i <= m; i++) todo[++n] = k[i] } }'
}
