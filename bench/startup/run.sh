#!/usr/bin/env bash
# Builds ostrel-desktop (release settings, page on a loopback port, updater
# pointed at a loopback port where nothing listens) and the minimal WebKitGTK
# baseline in build/bench-startup, then measures both. Extra arguments go to
# run.py (for example --runs 20).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build/bench-startup
port=47811

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=ON -DOSTREL_DEVELOPMENT=OFF \
  -DOSTREL_FRONTEND_URL="http://127.0.0.1:$port/" \
  -DOSTREL_UPDATER_ENDPOINT="https://127.0.0.1:47812/latest.json" >/dev/null
cmake --build "$build" -j "${OSTREL_JOBS:-$(nproc)}" --target ostrel-desktop ostrel-startup-baseline
exec /usr/bin/python3 bench/startup/run.py --shell "$build/ostrel-desktop" \
  --baseline "$build/bench/startup/ostrel-startup-baseline" --port "$port" "$@"
