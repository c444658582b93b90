#!/usr/bin/env bash
# Runs one Windows program under Wine, as CTest's emulator for the win32 build:
#   wine-run.sh --prefix DIR [--dll-dir DIR]... [--xvfb [--shared-display DIR]]
#               [--status-fifo PATH] PROGRAM [ARGS...]
#
# --prefix DIR       the build's own Wine prefix, created on first use (32-bit, crash debugger
#                    off so a crashing program ends instead of waiting in winedbg)
# --dll-dir DIR      a directory of DLLs the program needs (the toolchain's runtime); repeatable
# --xvfb             run the program on a private Xvfb display that dies with this script, even
#                    when the script is killed (such runs take turns, in a prefix of their own)
# --shared-display DIR  with --xvfb: run on the display that scripts/wine-display.sh keeps for
#                    the whole test run in DIR, if it is up, alongside the other programs there
#                    and in a prefix of its own; else as --xvfb alone. For programs of which
#                    nothing is looked at on the screen.
# --status-fifo PATH once the program is started, write "xvfb PID" (with --xvfb) and
#                    "program PID" lines to this FIFO, for tests of this script
#
# The program's output goes to files and is copied out once it exits: Wine's helper processes
# (the wineserver above all) inherit the program's descriptors and would keep CTest waiting on
# its pipes. The exit status is the program's. Wine 8 now and then crashes at process exit
# (SIGSEGV, status 139) after the program finished; a run that exits 139 after GoogleTest
# reported every test passed is run once more (so is such a re-run, twice at most), and each
# re-run is reported on stderr. Nothing else is retried.
set -uo pipefail

prefix=""
dll_dirs=()
use_xvfb=0
shared_display_dir=""
status_fifo=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --dll-dir) dll_dirs+=("$2"); shift 2 ;;
    --xvfb) use_xvfb=1; shift ;;
    --shared-display) shared_display_dir="$2"; shift 2 ;;
    --status-fifo) status_fifo="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "wine-run: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ $# -lt 1 ]; then
  echo "usage: wine-run.sh --prefix DIR [--dll-dir DIR]... [--xvfb [--shared-display DIR]] [--status-fifo PATH] PROGRAM [ARGS...]" >&2
  exit 2
fi
program="$1"
shift

# Wine's helper processes (the wineserver above all) outlive the program and inherit whatever
# descriptors it has: a lock or a pipe inherited from whoever started this script would be held
# long after the test. So none is passed on; bash reads this script on descriptor 255.
for fd_path in /proc/$$/fd/*; do
  fd="${fd_path##*/}"
  if [ "$fd" -gt 2 ] && [ "$fd" -lt 255 ]; then
    eval "exec ${fd}>&-"
  fi
done

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: the prefix is for console test programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
winepath=""
for dir in "${dll_dirs[@]}"; do
  winepath="${winepath:+${winepath};}Z:${dir}"
done
export WINEPATH="$winepath"

work="$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")" || exit 1
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Programs on a display get a prefix of their own, one at a time: Wine ties a prefix's desktop to
# the display of the program that first needed it, for as long as its wineserver runs. So each
# such run has the prefix's Wine processes to itself and ends them (wineserver -k) when it is
# done, and the next one starts them on its own display. Programs on the run's shared display,
# if it is up, share a prefix of its own that never sees another display (even made afresh: the
# display is set first): they run side by side, and the display's supervisor ends their Wine
# processes with it.
shared_display=""
if [ "$use_xvfb" -eq 1 ] && [ -n "$shared_display_dir" ] && [ -s "$shared_display_dir/display" ] &&
  kill -0 "$(cat "$shared_display_dir/xvfb.pid" 2>/dev/null)" 2>/dev/null; then
  shared_display="$(cat "$shared_display_dir/display")"
fi
if [ -n "$shared_display" ]; then
  export WINEPREFIX="${prefix}-shared-display"
  export DISPLAY="$shared_display"
elif [ "$use_xvfb" -eq 1 ]; then
  export WINEPREFIX="${prefix}-display"
fi
prefix="$WINEPREFIX"
# This Wine's server keeps its socket in a directory of its own under TMPDIR, named in the prefix
# and left there when the server ends: every prefix ever made would leave one in /tmp. So the
# prefix's Wine processes have a TMPDIR beside it. Every process of a prefix must see the same
# one to find the prefix's server (a `wineserver -k` too); this script's own scratch directory
# above stays in the caller's.
export TMPDIR="${prefix}.tmp"
mkdir -p "$TMPDIR"

# Every process started below runs with descriptors 8 and 9 closed: a lock must never live on in
# a wineserver that a first Wine process starts.
mkdir -p "$(dirname "$prefix")"
exec 9>"${prefix}.lock"
flock 9
if [ ! -e "${prefix}/.orvex-ready" ]; then
  rm -rf "$prefix" "$TMPDIR"
  mkdir -p "$TMPDIR"
  {
    wineboot -i &&
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /t REG_SZ /d '' /f &&
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Auto /t REG_SZ /d 0 /f &&
      if [ "$use_xvfb" -eq 0 ]; then
        # Without a display, windows are made by Wine's null graphics driver: real windows of
        # the program, shown nowhere (Direct3D devices need the display).
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f
      fi
  } >"${prefix}.setup.log" 2>&1 </dev/null 9>&-
  setup_status=$?
  if [ "$setup_status" -ne 0 ]; then
    echo "wine-run: creating the Wine prefix failed (${prefix}.setup.log):" >&2
    cat "${prefix}.setup.log" >&2
    exit 1
  fi
  touch "${prefix}/.orvex-ready"
fi
exec 9>&-

end_wine_processes() {
  wineserver -k >/dev/null 2>&1 </dev/null 8>&-
}
if [ -n "$shared_display" ]; then
  use_xvfb=0  # neither a display nor Wine processes of its own to end
elif [ "$use_xvfb" -eq 1 ]; then
  exec 8>"${prefix}.run.lock"
  flock 8
  # Whatever a killed run left behind is still bound to its dead display.
  end_wine_processes
fi

if [ "$use_xvfb" -eq 1 ]; then
  # Xvfb writes its display number to the FIFO once it accepts connections. Its parent-death
  # signal is set before it starts, so it dies with this script however the script ends: a
  # SIGTERM, on which it removes its socket from /tmp/.X11-unix (killed, it would leave it).
  mkfifo "$work/displayfd"
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 \
    3>"$work/displayfd" >"$work/xvfb.log" 2>&1 </dev/null 8>&- &
  xvfb_pid=$!
  display=""
  read -r display <"$work/displayfd"
  if [ -z "$display" ]; then
    echo "wine-run: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":${display}"
elif [ -z "$shared_display" ]; then
  unset DISPLAY
fi

run_once() {
  setpriv --pdeathsig KILL wine "$program" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null 8>&- &
  local program_pid=$!
  if [ -n "$status_fifo" ]; then
    {
      [ -n "$xvfb_pid" ] && echo "xvfb $xvfb_pid"
      echo "program $program_pid"
    } >"$status_fifo"
  fi
  wait "$program_pid"
}

# GoogleTest's summary of a run in which every test that ran passed.
passed_completely() {
  grep -q '^\[  PASSED  \]' "$work/stdout" && ! grep -q '^\[  FAILED  \]' "$work/stdout"
}

run_once "$@"
status=$?
# A re-run that passed and crashed at exit again is such a run too; under load the crash comes
# often enough that two in a row happen, so at most two re-runs.
reruns=0
while [ "$status" -eq 139 ] && passed_completely && [ "$reruns" -lt 2 ]; do
  reruns=$((reruns + 1))
  echo "wine-run: Wine crashed at exit (status 139) after the program passed; running it once more" >&2
  cat "$work/stderr" >&2
  run_once "$@"
  status=$?
done
if [ "$use_xvfb" -eq 1 ]; then
  end_wine_processes
fi
cat "$work/stdout"
cat "$work/stderr" >&2
exit "$status"
