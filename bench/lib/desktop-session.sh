# Sourced by the desktop benchmarks: a scratch folder and a private Xvfb with
# trayer, both ended on exit, a private session bus for each program start,
# and the process tree of a program.
#
#   start_desktop_session <prefix>   sets $work and DISPLAY; add pids to kill on exit to `pids`
#   start_session_bus <dir>          a bus for one program start: exports
#                                    DBUS_SESSION_BUS_ADDRESS, sets $bus_pid
#   stop_session_bus                 ends it (the session's end does too)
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

# Without a bus of its own the program would launch one that outlives it.
# No service directories: nothing is started on demand.
start_session_bus() {
  local dir="$1"
  cat >"$dir/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=5 5>"$dir/bus.address" 2>/dev/null &
  bus_pid=$!
  pids+=("$bus_pid")
  for _ in $(seq 100); do [ -s "$dir/bus.address" ] && break; sleep 0.05; done
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$dir/bus.address")"
  export DBUS_SESSION_BUS_ADDRESS
}

stop_session_bus() {
  kill "$bus_pid" 2>/dev/null || true
  wait "$bus_pid" 2>/dev/null || true
  unset DBUS_SESSION_BUS_ADDRESS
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
