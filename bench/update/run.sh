#!/usr/bin/env bash
# Builds and runs the update download benchmark in an optimised build of its
# own. Extra arguments go to the driver (--size-mb N, --rounds N).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/bench-update
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target ostrel-update-bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TMPDIR=$work HOME=$work "$build/bench/update/ostrel-update-bench" "$@"
