#!/usr/bin/env bash
# The whole test suite: unit and integration tests (dev build), the unit tests
# again under ASan + UBSan, and the end-to-end tests against the real program.
# Installs what it needs first. Exit status 0 only when every stage passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${OSTREL_JOBS:-$(nproc)}

scripts/bootstrap.sh

echo "== dev build and unit/integration tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

echo "== sanitizer build and unit tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -L unit

if [ -x tests/fuzz/run.sh ]; then
  echo "== fuzz targets"
  tests/fuzz/run.sh
fi

if [ -x tests/e2e/run.sh ]; then
  echo "== end-to-end tests"
  tests/e2e/run.sh
fi

if [ -x tests/packaging/e2e/run.sh ]; then
  echo "== packaged programs"
  tests/packaging/e2e/run.sh
fi
echo "== all test stages passed"
