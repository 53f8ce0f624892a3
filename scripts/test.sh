#!/usr/bin/env bash
# The whole test suite: unit and integration tests (dev build), the page
# module's type check and tests (TypeScript from npm, as its lock file pins it), formatting
# and clang-tidy over the sources (with the dev build's compile commands), the unit tests
# and the integration tests labelled integration-asan again under ASan +
# UBSan, an optimised build (some warnings need the optimiser), the
# end-to-end tests against the real program (as a normal user, under X11 and
# then under Wayland), the packaged programs, and the
# program's AppImages updating themselves. Every GCC build of ours makes its
# warnings errors.
# Installs what it needs first. Exit status 0 only when every stage passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${OSTREL_JOBS:-$(nproc)}
export OSTREL_WERROR=ON  # tests/e2e/run.sh reads it too

scripts/bootstrap.sh

# A compiler cache kept in this checkout's build directory: the end-to-end and
# packaging builds compile most files exactly as the dev build did, so on a
# small machine they take a fraction of their time. Paths are hashed relative
# to the checkout, so the build directories share entries.
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache} CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  ccache --zero-stats >/dev/null
fi
stage() {
  echo "== $1 (at $(( SECONDS / 60 )) min $(( SECONDS % 60 )) s)"
}

stage "dev build and unit/integration tests"
cmake --preset dev -DOSTREL_WERROR=ON >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

stage "page module: type check and tests (api/)"
api/scripts/ci.sh

stage "formatting and clang-tidy"
scripts/format.sh --check
scripts/tidy.sh

stage "sanitizer build, unit tests and integration-asan tests"
cmake --preset asan -DOSTREL_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -L '^(unit|integration-asan)$'

stage "optimised build"
cmake --preset release -DOSTREL_WERROR=ON >/dev/null
cmake --build --preset release -j "$jobs"

if [ -x tests/fuzz/run.sh ]; then
  stage "fuzz targets"
  tests/fuzz/run.sh
fi

if [ -x tests/e2e/run.sh ]; then
  stage "end-to-end tests"
  tests/e2e/run.sh
fi
if [ -x tests/e2e/wayland/run.sh ]; then
  stage "end-to-end tests under Wayland"
  tests/e2e/wayland/run.sh
fi

if [ -x tests/packaging/e2e/run.sh ]; then
  stage "packaged programs"
  tests/packaging/e2e/run.sh
fi
if [ -x tests/packaging/appimage/run.sh ]; then
  stage "AppImages of the program"
  tests/packaging/appimage/run.sh
fi
if command -v ccache >/dev/null; then
  ccache --show-stats | grep -E '^ *(Hits|Misses)' || true
fi
stage "all test stages passed"
