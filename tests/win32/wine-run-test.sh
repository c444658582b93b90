#!/usr/bin/env bash
# wine-run-test.sh CASE PROBE WORKDIR -- RUNNER [RUNNER ARGS...]
# Drives scripts/wine-run.sh with wine_run_probe.exe. Cases:
#   statuses     the program's status comes back; a passed run that exits 139 runs once more
#                (twice at most),
#                nothing else does; the program's output is copied out
#   descriptors  no process keeps the prefix lock, the runner's output or a descriptor the runner
#                inherited open once it exits, from a prefix made afresh
#   killed       a runner killed with SIGKILL takes its Xvfb and its program with it
set -uo pipefail
case_name="$1"
probe="$2"
work="$3"
[ "$4" = "--" ] || { echo "usage: wine-run-test.sh CASE PROBE WORKDIR -- RUNNER..." >&2; exit 2; }
shift 4
runner=("$@")

rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
runs_of() { # the probe counts each run as one byte
  if [ -e "$1" ]; then stat -c %s "$1"; else echo 0; fi
}
# Processes that hold PATH open.
holders_of() {
  local path="$1" fd pid
  for fd in /proc/[0-9]*/fd/*; do
    if [ "$(readlink "$fd" 2>/dev/null)" = "$path" ]; then
      pid="${fd#/proc/}"
      echo "${pid%%/*}"
    fi
  done | sort -u
}

case "$case_name" in
  statuses)
    # mode, status, runs, whether the re-run is reported
    cases=(
      "passed-then-crash 0 2 yes"
      "passed-and-crash 139 3 yes"
      "failed-and-crash 139 1 no"
      "exit-3 3 1 no"
    )
    for row in "${cases[@]}"; do
      read -r mode want_status want_runs want_notice <<<"$row"
      counter="$work/${mode}.runs"
      "${runner[@]}" "$probe" "$mode" "Z:${counter}" >"$work/out" 2>"$work/err"
      status=$?
      runs="$(runs_of "$counter")"
      [ "$status" -eq "$want_status" ] || fail "$mode: status $status, expected $want_status"
      [ "$runs" -eq "$want_runs" ] || fail "$mode: ran $runs times, expected $want_runs"
      if grep -q "running it once more" "$work/err"; then notice=yes; else notice=no; fi
      [ "$notice" = "$want_notice" ] || fail "$mode: re-run reported: $notice"
      # (Windows text output ends its lines with CR LF.)
      grep -q "^probe run ${want_runs}.\?\$" "$work/out" || fail "$mode: the last run's stdout is missing"
      grep -q "^probe stderr ${want_runs}.\?\$" "$work/err" || fail "$mode: the last run's stderr is missing"
      echo "$mode: status $status after $runs run(s), re-run reported: $notice"
    done
    ;;

  descriptors)
    prefix="$work/prefix"
    mkfifo "$work/output"
    # Read and write: never blocks, and the runner cannot fill it. The runner inherits it as it
    # would inherit a lock or pipe of whoever starts it.
    exec 7<>"$work/output"
    "${runner[@]}" --prefix "$prefix" "$probe" exit-3 "Z:$work/exit.runs" >"$work/output" 2>&1
    status=$?
    exec 7>&-  # from here on, whoever has the FIFO open has it from the runner
    [ "$status" -eq 3 ] || fail "status $status, expected 3"
    [ -e "$prefix/.orvex-ready" ] || fail "no prefix was made"
    # The wineserver lives on for a while after the last program: it must hold neither.
    lock_holders="$(holders_of "${prefix}.lock")"
    [ -z "$lock_holders" ] || fail "the prefix lock is held by $(ps -o comm= -p $lock_holders | xargs)"
    output_holders="$(holders_of "$work/output")"
    [ -z "$output_holders" ] || fail "the runner's output is held by $(ps -o comm= -p $output_holders | xargs)"
    WINEPREFIX="$prefix" TMPDIR="${prefix}.tmp" wineserver -k 2>/dev/null
    echo "fresh prefix, status $status; lock held by: ${lock_holders:-none}; output held by: ${output_holders:-none}"
    ;;

  killed)
    mkfifo "$work/status" "$work/announce"
    exec 7<>"$work/status" 8<>"$work/announce"
    # Killed, the runner leaves its scratch directory behind: in this test's own.
    TMPDIR="$work" "${runner[@]}" --xvfb --status-fifo "$work/status" "$probe" wait \
      "Z:$work/wait.runs" "Z:$work/announce" >"$work/out" 2>&1 &
    runner_pid=$!
    read -r -u 7 _ xvfb_pid
    read -r -u 7 _ program_pid
    read -r -u 8 announced  # the program runs on the display
    [ "$announced" = "running" ] || fail "the program did not start"
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb was not running"
    kill -0 "$program_pid" 2>/dev/null || fail "the program was not running"
    kill -KILL "$runner_pid"
    wait "$runner_pid" 2>/dev/null
    for pid in "$xvfb_pid" "$program_pid"; do
      if ! timeout 20 tail --pid="$pid" -f /dev/null; then
        fail "process $pid ($(ps -o comm= -p "$pid")) outlived the killed runner"
        kill -KILL "$pid" 2>/dev/null
      fi
    done
    echo "runner killed; Xvfb $xvfb_pid and program $program_pid ended with it"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
