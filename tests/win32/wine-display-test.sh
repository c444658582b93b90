#!/usr/bin/env bash
# wine-display-test.sh SCRIPT WORKDIR
# The shared display ends with the process that started it, also when that process is killed
# (as a killed CTest runs no clean-up test), and it ends at `stop` too.
set -uo pipefail
script="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The process that starts it, as CTest would: it stays until it is killed. `start` returns, and
# says so on its output, once the display is up.
started() {
  mkfifo "$work/started.$1"
  bash -c "bash '$script' start '$work/display' '$work/prefix' && exec sleep 600" \
    >"$work/started.$1" &
  starter=$!
  local line=""
  read -r -t 60 line <"$work/started.$1"
  [ -n "$line" ] || fail "the display did not come up ($1)"
}
started first
xvfb="$(cat "$work/display/xvfb.pid" 2>/dev/null)"
supervisor="$(cat "$work/display/supervisor.pid" 2>/dev/null)"
if [ -n "$xvfb" ]; then
  kill -9 "$starter"
  wait "$starter" 2>/dev/null
  timeout 15 tail --pid="$xvfb" -f /dev/null || fail "Xvfb $xvfb outlived the killed starter"
  timeout 15 tail --pid="$supervisor" -f /dev/null || fail "the supervisor outlived the killed starter"
  [ ! -e "$work/display/display" ] || fail "the display's name was left behind"
  echo "killed starter: Xvfb $xvfb and supervisor $supervisor ended"
fi

# And with stop, from a starter that lives on.
started second
xvfb="$(cat "$work/display/xvfb.pid" 2>/dev/null)"
bash "$script" stop "$work/display"
if [ -n "$xvfb" ]; then
  timeout 15 tail --pid="$xvfb" -f /dev/null || fail "Xvfb $xvfb outlived stop"
  echo "stop: Xvfb $xvfb ended"
fi
kill -9 "$starter" 2>/dev/null
wait "$starter" 2>/dev/null

[ "$failures" -eq 0 ] || exit 1
echo "passed"
