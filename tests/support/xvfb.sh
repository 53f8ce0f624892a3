#!/bin/sh
# Runs a command under a private Xvfb server; keeps the command's status.
# Xvfb picks a free display number itself and names it once it accepts
# connections (-displayfd), so any number of these may start at once:
# `xvfb-run -a` picks the number before it starts the server, and tests
# started together then fail to start or end up on one server.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-xvfb.XXXXXX")
xvfb=
# Xvfb can miss a SIGTERM that arrives just before it goes back to sleep
# (seen: it then sleeps until its next timer, ten minutes later, and the test
# "times out" after it passed). So the signal is sent again every second, and
# after five seconds the server is killed.
running() {  # alive and not yet a zombie waiting to be reaped
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}
stop_xvfb() {
  tries=0
  while running "$xvfb"; do
    if [ "$tries" -ge 50 ]; then
      kill -KILL "$xvfb" 2>/dev/null || true
      break
    fi
    if [ $((tries % 10)) -eq 0 ]; then kill "$xvfb" 2>/dev/null || true; fi
    tries=$((tries + 1))
    sleep 0.1
  done
  wait "$xvfb" 2>/dev/null || true
}
cleanup() {
  if [ -n "$xvfb" ]; then stop_xvfb; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb=$!
number=
read -r number <"$dir/display" || true
if [ -z "$number" ]; then
  echo "xvfb.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
