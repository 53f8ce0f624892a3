#!/usr/bin/env bash
# Runs clang-tidy 16 with the checked-in .clang-tidy over every C++ source of
# src/ that the dev build compiles (the tests and benchmarks are not checked
# yet: they still have findings, and checking them doubles the time), with that build's
# compile_commands.json (run `cmake --preset dev` first). Exit status 1 on any
# finding. OSTREL_JOBS sets how many files are checked at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${OSTREL_TIDY_BUILD:-build/dev}
jobs=${OSTREL_JOBS:-$(nproc)}

# Sources generated into the build tree (the embedded scripts, the compiled-in
# values) are not checked.
mapfile -t sources < <(/usr/bin/python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' "$build/compile_commands.json" |
  grep -E "^$root/src/.*\.cpp$" | sort -u)

# clang 16 speaks -std=c++2b, and like the fuzz build it needs the concepts
# level raised to see libstdc++ 12's std::expected.
run-clang-tidy-16 -quiet -p "$build" -j "$jobs" \
  -header-filter="^$root/src/" \
  -extra-arg=-std=c++2b -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L \
  "${sources[@]}" > "$build/tidy.log" 2>&1 || {
  grep -E '(error|warning): ' "$build/tidy.log" | sort -u
  echo "tidy: findings above (whole output in $build/tidy.log)"
  exit 1
}
echo "tidy: ${#sources[@]} files without findings"
