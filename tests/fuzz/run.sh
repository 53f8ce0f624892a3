#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time, several at once. Exit status 0 only when no target
# found a crash, a leak, a hang or a broken property.
#
#   tests/fuzz/run.sh                 every target, 60 s each
#   tests/fuzz/run.sh manifest events only these targets
#
# Settings (environment):
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_BUDGET    the most time all targets together may take, in seconds
#                  (default 360); with few cores each target gets less than
#                  FUZZ_SECONDS so that the rounds of targets fit in it
#   FUZZ_JOBS      targets run at once (default: half the cores, at least 1)
#   FUZZ_BUILD     build directory (default build/fuzz)
#   FUZZ_CC, FUZZ_CXX  compilers (default clang-16, clang++-16)
#   FUZZ_BUILD_ONLY=1  build the targets and stop
#
# Each target starts from its seed corpus tests/fuzz/<target>/corpus/ and
# grows a working corpus in $FUZZ_BUILD/corpus/<target>/ (kept between runs,
# never written back to the tree). Crash inputs are kept in
# $FUZZ_BUILD/crashes/<target>/ and logs in $FUZZ_BUILD/logs/<target>.log;
# replay one with: $FUZZ_BUILD/bin/fuzz_<target> <crash file>.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${FUZZ_SECONDS:-60}
budget=${FUZZ_BUDGET:-360}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$(( cores / 2 > 0 ? cores / 2 : 1 ))}
build=${FUZZ_BUILD:-$root/build/fuzz}
cc=${FUZZ_CC:-clang-16}
cxx=${FUZZ_CXX:-clang++-16}

symbolizer=llvm-symbolizer-16
for tool in "$cc" "$cxx" "$symbolizer"; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool not found (scripts/bootstrap.sh installs it)" >&2; exit 2; }
done

# The build is only a means to run the targets: precompiled headers and unity
# units (other builds compile every file on its own), and line tables for the
# crash reports instead of full debug information.
echo "== fuzz: building in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DOSTREL_BUILD_FUZZERS=ON \
  -DOSTREL_PRECOMPILED_HEADERS=ON -DOSTREL_UNITY_BUILD=ON \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >/dev/null
cmake --build "$build" --target fuzzers -j "${OSTREL_JOBS:-$cores}"
if [ "${FUZZ_BUILD_ONLY:-}" = 1 ]; then exit 0; fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$here"/*/corpus; do
    name=$(basename "$(dirname "$dir")")
    [ -x "$build/bin/fuzz_$name" ] && targets+=("$name")
  done
fi

if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built in $build" >&2
  exit 2
fi
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
if [ "$rounds" -gt 0 ] && [ $(( rounds * seconds )) -gt "$budget" ]; then
  seconds=$(( budget / rounds > 0 ? budget / rounds : 1 ))
fi

symbolizer=$(command -v "$symbolizer")
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:external_symbolizer_path=$symbolizer"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:external_symbolizer_path=$symbolizer"

# One target: its own HOME, XDG_* and TMPDIR below the build directory, so
# nothing it does reaches the user's directories.
run_one() {
  local name=$1 work="$build/corpus/$1" crashes="$build/crashes/$1" log="$build/logs/$1.log"
  local sandbox="$build/sandbox/$1"
  rm -rf "$sandbox"
  mkdir -p "$work" "$crashes" "$(dirname "$log")" "$sandbox"/{home,config,data,cache,state,runtime,tmp}
  chmod 700 "$sandbox/runtime"
  local status=0
  env HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" \
    XDG_CACHE_HOME="$sandbox/cache" XDG_STATE_HOME="$sandbox/state" XDG_RUNTIME_DIR="$sandbox/runtime" \
    TMPDIR="$sandbox/tmp" \
    timeout --kill-after=30 $(( seconds + 120 )) \
    "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$here/$name/corpus" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name passed ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "fuzz: $name FAILED (status $status); log $log, inputs in $crashes/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz property failed|.*runtime error)' "$log" | head -5 | sed 's/^/  /'
  fi
  return "$status"
}
export -f run_one
export build here seconds

echo "== fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
results=$(printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" && echo "@pass $1" || echo "@fail $1"' _ {})
grep -v '^@' <<<"$results" || true
passed=$(grep -c '^@pass' <<<"$results" || true)
failed=$(grep -c '^@fail' <<<"$results" || true)
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
