#!/usr/bin/env bash
# Builds ostrel-desktop (release settings, page on a loopback port, updater
# pointed at a loopback port where nothing listens) and the minimal WebKitGTK
# baseline in build/bench-startup, and the program's AppImage, then measures
# the three. Extra arguments go to run.py (for example --runs 20).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build/bench-startup
port=47811

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=ON -DOSTREL_DEVELOPMENT=OFF \
  -DOSTREL_FRONTEND_URL="http://127.0.0.1:$port/" \
  -DOSTREL_UPDATER_ENDPOINT="https://127.0.0.1:47812/latest.json" >/dev/null
cmake --build "$build" -j "${OSTREL_JOBS:-$(nproc)}" --target ostrel-desktop ostrel-startup-baseline appimage
version=$(sed -n 's/^OSTREL_VERSION:STRING=//p' "$build/CMakeCache.txt")
exec /usr/bin/python3 bench/startup/run.py --shell "$build/ostrel-desktop" \
  --appimage "$build/Ostrel-$version-x86_64.AppImage" \
  --baseline "$build/bench/startup/ostrel-startup-baseline" --port "$port" "$@"
