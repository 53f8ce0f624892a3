#!/usr/bin/env bash
# The whole test suite, as CI runs it (.ci/run). Installs what it needs first
# (scripts/bootstrap.sh) and checks that every command the tree's scripts run
# is installed from the package the bootstrap names (scripts/check-tools).
# Then three lanes run side by side, each a row of stages:
#
#   checks   the dev build (build/ci-dev) and its unit, integration and
#            packaging tests; clang-tidy over src/, tests/ and bench/; the
#            unit tests and the integration tests labelled integration-asan
#            again in the ASan + UBSan build (build/ci-asan)
#   program  the optimised build (build/e2e: the program at -O2 with loopback
#            settings, its test harness and the benchmarks; some warnings need
#            the optimiser), the end-to-end tests against it as a normal user,
#            under X11 and then under Wayland, the packaged programs and the
#            program's AppImages (updating themselves, and in fresh Debian roots)
#   fuzz     the fuzz targets, built with clang and run for a bounded time
#            once the end-to-end tests are over; meanwhile the page module's
#            type check and tests (api/, TypeScript from npm as its lock file
#            pins it) and the formatting check
#
# The builds and clang-tidy run at a lower priority than the stages that run
# against the clock (the tests, the fuzzing), so those get the processor when
# they need it and the builds take the rest. Every GCC build of ours makes its
# warnings errors. Each stage prints when it starts and, at its end, how long
# it took and the processor time it used; each lane's whole output follows when
# the lane ends (and stays in build/ci-logs). Exit status 0 only when every
# stage passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export OSTREL_JOBS=${OSTREL_JOBS:-$(nproc)}
export OSTREL_WERROR=ON   # tests/e2e/run.sh reads it too
export OSTREL_LINKER=mold # and this
logs=$root/build/ci-logs

minutes() { printf '%d min %d s' $(($1 / 60)) $(($1 % 60)); }

# say LINE: to the lane's log and to the terminal (fd 3).
say() {
  echo "$1"
  echo "$1" >&3
}

# stage NAME COMMAND...: runs COMMAND as one stage, its start and end said.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  say "== $name (at $(minutes "$start"))"
  # In a subshell of its own, whose processor time `times` reads afterwards;
  # COMMAND's status is kept whatever the caller's `set -e` is.
  (
    code=0
    "$@" || code=$?
    times >"$logs/.times.$BASHPID"
    exit "$code"
  ) &
  local pid=$! cpu
  wait "$pid" || status=$?
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$logs/.times.$pid" 2>/dev/null || true)
  rm -f "$logs/.times.$pid"
  if [ "$status" -eq 0 ]; then
    say "== $name: passed in $(minutes $((SECONDS - start))) (processor $(minutes "${cpu:-0}"))"
  else
    say "== $name: FAILED (status $status) after $(minutes $((SECONDS - start)))"
  fi
  return "$status"
}

# Builds and clang-tidy yield to the stages that run against the clock.
background() { nice -n 10 "$@"; }

# A lane runs all its stages, also after one failed (so that a run shows
# every failure), and fails if any did.
lane_checks() {
  local failed=0
  stage "dev build" background cmake --build --preset ci-dev -j "$OSTREL_JOBS" || failed=1
  stage "dev: unit, integration and packaging tests" ctest --preset ci-dev -j "$OSTREL_JOBS" || failed=1
  stage "clang-tidy" background scripts/tidy.sh || failed=1
  stage "sanitizer build" background cmake --build --preset ci-asan -j "$OSTREL_JOBS" || failed=1
  stage "sanitizer: unit and integration-asan tests" ctest --preset ci-asan -j "$OSTREL_JOBS" || failed=1
  return "$failed"
}

lane_program() {
  local failed=0
  # tests/e2e/run.sh builds and then tests; its build is the optimised stage.
  stage "optimised build and end-to-end tests" tests/e2e/run.sh || failed=1
  stage "end-to-end tests under Wayland" tests/e2e/wayland/run.sh || failed=1
  : >"$logs/end-to-end.done"
  stage "packaged programs" tests/packaging/e2e/run.sh || failed=1
  stage "AppImages of the program" tests/packaging/appimage/run.sh || failed=1
  return "$failed"
}

# The fuzzing takes a core for its whole time: it starts once the end-to-end
# tests, whose load tests need the processor, are over. Until then the lane
# has the checks that need no build: the page module's, which mostly waits for
# npm's registry, and the formatting.
lane_fuzz() {
  local failed=0
  stage "fuzz build" background env FUZZ_BUILD_ONLY=1 tests/fuzz/run.sh || failed=1
  stage "page module: type check and tests (api/)" api/scripts/ci.sh || failed=1
  stage "formatting" scripts/format.sh --check || failed=1
  while [ ! -e "$logs/end-to-end.done" ]; do sleep 2; done
  stage "fuzz targets" tests/fuzz/run.sh || failed=1
  return "$failed"
}

mkdir -p "$logs"
rm -f "$logs/end-to-end.done"
exec 3>&1
# These stages print to the terminal already (fd 3 is where a lane's stage
# lines go).
stage "bootstrap" scripts/bootstrap.sh 3>/dev/null
stage "tools" sh -c 'scripts/check-tools --installed && scripts/check-tools' 3>/dev/null

# A compiler cache kept in this checkout's build directory: the AppImage stage
# builds the program at another version and back, and a second run of this
# script on the same checkout compiles little. Paths are hashed relative to the
# checkout.
export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache} CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# Precompiled headers are cached too, with these.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
ccache --zero-stats >/dev/null

stage "configure" sh -c 'cmake --preset ci-dev >/dev/null && cmake --preset ci-asan >/dev/null' 3>/dev/null

status=0
pids=()
for lane in checks program fuzz; do
  "lane_$lane" >"$logs/$lane.log" 2>&1 &
  pids+=("$!")
done
for i in 0 1 2; do
  lane=$(echo checks program fuzz | cut -d' ' -f$((i + 1)))
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
  echo "== lane $lane $result; its output:"
  cat "$logs/$lane.log"
done

ccache --show-stats | grep -E '^ *(Hits|Misses)' || true
echo "== stages:"
grep -h '^== .*: \(passed\|FAILED\)' "$logs"/*.log | sed 's/^== /   /'
if [ "$status" -ne 0 ]; then
  echo "== some stages FAILED (at $(minutes "$SECONDS"))"
  exit 1
fi
echo "== all test stages passed (at $(minutes "$SECONDS"))"
