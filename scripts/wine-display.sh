#!/usr/bin/env bash
# One Xvfb display for a whole test run of the win32 build, shared by the tests that need a
# display only for Direct3D (nothing of theirs is looked at on the screen):
#   wine-display.sh start STATE_DIR WINE_PREFIX   (a CTest fixture's set-up test)
#   wine-display.sh stop STATE_DIR                (its clean-up test)
#
# `start` leaves a supervisor behind, in a session of its own, and returns once the display
# accepts connections: STATE_DIR/display then holds its name and STATE_DIR/xvfb.pid the server's
# pid (scripts/wine-run.sh --shared-display reads both). The supervisor watches the process that
# ran `start` (CTest): when that ends, however it ends (a killed CTest runs no clean-up test),
# or when `stop` asks, it ends the prefix's Wine processes and the Xvfb, which has the
# supervisor's death as its own parent-death signal besides.
set -uo pipefail

command="${1:-}"
dir="${2:-}"
case "$command" in
  start)
    prefix="${3:?usage: wine-display.sh start STATE_DIR WINE_PREFIX}"
    mkdir -p "$dir"
    rm -f "$dir/display" "$dir/xvfb.pid" "$dir/supervisor.pid" "$dir/ready"
    mkfifo "$dir/ready"
    setsid bash "$0" supervise "$dir" "$prefix" "$PPID" </dev/null >"$dir/supervisor.log" 2>&1 &
    supervisor=$!
    # The supervisor opens the FIFO for writing only once the display is up (or it failed).
    answer=""
    read -r -t 60 answer <"$dir/ready"
    rm -f "$dir/ready"
    if [ "$answer" != "ready" ]; then
      echo "wine-display: the display did not start:" >&2
      cat "$dir/supervisor.log" >&2
      kill "$supervisor" 2>/dev/null
      exit 1
    fi
    echo "wine-display: $(cat "$dir/display") for this run (supervisor $(cat "$dir/supervisor.pid"))"
    ;;

  supervise)
    prefix="$3"
    watched="$4"
    echo $$ >"$dir/supervisor.pid"
    mkfifo "$dir/displayfd"
    setpriv --pdeathsig KILL Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 \
      3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 </dev/null &
    xvfb=$!
    display=""
    read -r display <"$dir/displayfd"
    rm -f "$dir/displayfd"
    if [ -z "$display" ]; then
      echo "failed" >"$dir/ready"
      exit 1
    fi
    echo "$xvfb" >"$dir/xvfb.pid"
    echo ":$display" >"$dir/display.new"
    mv "$dir/display.new" "$dir/display"

    finish() {
      rm -f "$dir/display" "$dir/xvfb.pid"
      # The server is found under the TMPDIR that scripts/wine-run.sh gives the prefix.
      WINEPREFIX="$prefix" TMPDIR="${prefix}.tmp" wineserver -k >/dev/null 2>&1 </dev/null
      kill "$xvfb" 2>/dev/null
      wait "$xvfb" 2>/dev/null
      rm -f "$dir/supervisor.pid"
      exit 0
    }
    trap finish TERM INT HUP
    echo "ready" >"$dir/ready"
    # Until the watched process ends (or a signal comes: `wait` returns for it).
    tail --pid="$watched" -f /dev/null &
    wait $!
    finish
    ;;

  stop)
    [ -s "$dir/supervisor.pid" ] || exit 0
    supervisor="$(cat "$dir/supervisor.pid")"
    kill -TERM "$supervisor" 2>/dev/null || exit 0
    # Not our child: wait for it through its pid.
    timeout 30 tail --pid="$supervisor" -f /dev/null
    ;;

  *)
    echo "usage: wine-display.sh start STATE_DIR WINE_PREFIX | stop STATE_DIR" >&2
    exit 2
    ;;
esac
