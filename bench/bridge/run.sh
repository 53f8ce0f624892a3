#!/usr/bin/env bash
# Builds ostrel-desktop (release settings, page on a loopback port, updater
# pointed at a loopback port where nothing listens; the test harness's program,
# which hands its invoke key to run.py for the raw requests) and the bare WebKitGTK
# baseline in build/bench-bridge, then measures both, and then the thread hop
# of the commands that run as runtime tasks (bench/bridge/hop.cpp). Extra
# arguments go to run.py (for example --runs 9).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OSTREL_BENCH_BUILD:-$PWD/build/bench-bridge}
port=${OSTREL_BENCH_PORT:-47831}  # the page port compiled into the shell

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=ON -DOSTREL_DEVELOPMENT=OFF \
  -DOSTREL_FRONTEND_URL="http://127.0.0.1:$port/" \
  -DOSTREL_UPDATER_ENDPOINT="https://127.0.0.1:47832/latest.json" \
  -DOSTREL_TEST_EXPOSE_INVOKE_KEY=ON >/dev/null
cmake --build "$build" -j "${OSTREL_JOBS:-$(nproc)}" --target ostrel-desktop-harness ostrel-bridge-baseline \
  ostrel-bridge-hop
/usr/bin/python3 bench/bridge/run.py --shell "$build/test-harness/ostrel-desktop" \
  --baseline "$build/bench/bridge/ostrel-bridge-baseline" --port "$port" "$@"
# What the commands run as runtime tasks pay on top of a round trip, alone.
"$build/bench/bridge/ostrel-bridge-hop"
