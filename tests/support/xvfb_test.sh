#!/bin/sh
# xvfb.sh ends its server even when the server misses SIGTERM: a stand-in
# Xvfb on PATH that ignores the first SIGTERM (as a real one can when the
# signal comes just before it sleeps) must end on a later one, and one that
# ignores SIGTERM altogether must be killed. Without that, xvfb.sh waits for
# the server and the test it ran times out after passing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-xvfb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
failures=0

# $1: how many SIGTERMs the stand-in ignores before it ends on the next.
stand_in() {
  cat >"$work/bin/Xvfb" <<SCRIPT
#!/bin/sh
echo \$\$ >"$work/pid"
ignore=$1
term() {
  if [ "\$ignore" -gt 0 ]; then ignore=\$((ignore - 1)); return; fi
  echo term >"$work/ended"; exit 0
}
trap term TERM
echo 99 >&3
exec 3>&-
while :; do sleep 0.2; done
SCRIPT
  chmod +x "$work/bin/Xvfb"
}

for case in "1 term" "1000000 killed"; do
  set -- $case
  rm -f "$work/pid" "$work/ended"
  stand_in "$1"
  status=0
  PATH="$work/bin:$PATH" timeout 60 "$here/xvfb.sh" true || status=$?
  pid=$(cat "$work/pid")
  ended=$(cat "$work/ended" 2>/dev/null || echo killed)
  if [ "$status" -ne 0 ]; then
    echo "FAIL ($1 ignored): xvfb.sh exited $status (124: it was still waiting after 60 s)"; failures=$((failures + 1))
  elif kill -0 "$pid" 2>/dev/null; then
    echo "FAIL ($1 ignored): the server is still running"; failures=$((failures + 1))
  elif [ "$ended" != "$2" ]; then
    echo "FAIL ($1 ignored): the server ended by '$ended', expected '$2'"; failures=$((failures + 1))
  else
    echo "ok ($1 ignored): ended by $ended"
  fi
done
exit "$failures"
