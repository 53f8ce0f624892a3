#!/usr/bin/env bash
# Launches the demo: installs what is missing (scripts/bootstrap.sh), builds a
# development build of ostrel-desktop in build/demo (it loads
# http://127.0.0.1:3000/), starts scripts/dev-server on that address with
# demo/, and starts the program.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the window stays until you
# close it. Without one, the program runs under a private Xvfb with its own
# HOME and XDG directories: the script waits for the page to load, saves a
# screenshot to build/demo/screenshot.png (printed at the end) and stops
# everything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/demo
shot=$build/screenshot.png
load_timeout=${OSTREL_DEMO_TIMEOUT:-60}

scripts/bootstrap.sh
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_DEVELOPMENT=ON -DOSTREL_DEVELOPMENT_URL=http://127.0.0.1:3000/ \
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${OSTREL_JOBS:-$(nproc)}" --target ostrel-desktop

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    # Each helper runs in its own process group: this also ends WebKit's
    # web and network processes.
    kill -- "-$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# wait_for SECONDS WHAT COMMAND...: poll COMMAND every 0.2 s.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local tries=$((seconds * 5))
  until "$@"; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "run-demo: $what did not happen within $seconds s" >&2
      return 1
    fi
    sleep 0.2
  done
}

setsid /usr/bin/python3 scripts/dev-server --root "$root/demo" >"$work/dev-server.out" 2>"$work/dev-server.log" &
pids+=($!)
wait_for 15 "the development server start" grep -qs '^serving ' "$work/dev-server.out" || {
  cat "$work/dev-server.out" "$work/dev-server.log" >&2
  exit 1
}
echo "run-demo: development server on http://127.0.0.1:3000/"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: starting ostrel-desktop; close its window to stop"
  status=0
  "$build/ostrel-desktop" || status=$?
  exit "$status"
fi

echo "run-demo: no display, running under Xvfb"
for dir in home data config cache runtime tmp; do mkdir -p "$work/$dir"; done
chmod 700 "$work/runtime"
setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
wait_for 15 "the Xvfb start" grep -qs '[0-9]' "$work/display"
display=:$(tr -dc '0-9' <"$work/display")

env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$display" HOME="$work/home" \
  XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" NO_AT_BRIDGE=1 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/no-bus" WEBKIT_DISABLE_COMPOSITING_MODE=1 \
  setsid "$build/ostrel-desktop" >"$work/program.out" 2>"$work/program.err" &
pids+=($!)
program=$!
page_loaded() {
  kill -0 "$program" 2>/dev/null || { echo "run-demo: ostrel-desktop ended" >&2; cat "$work/program.err" >&2; exit 1; }
  grep -q '^page loaded: ' "$work/dev-server.out"
}
wait_for "$load_timeout" "the page load" page_loaded
sleep 1.5  # let the clock tick once and the page paint
DISPLAY=$display import -window root "$shot"
echo "run-demo: page loaded; screenshot saved to $shot"
