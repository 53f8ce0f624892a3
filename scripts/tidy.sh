#!/usr/bin/env bash
# Runs clang-tidy 16 with the checked-in .clang-tidy over every C++ source of
# src/, tests/ and bench/ that a build compiles: the sources of the dev build
# and of the fuzz targets, with compile databases configured here (in
# build/tidy; nothing is built). Sources compiled with the same flags are
# checked several to a unit (scripts/tidy-units says why and how). Exit status
# 1 on any finding. OSTREL_JOBS sets how many units are checked at once, and
# OSTREL_TIDY_FOLDERS which top-level folders (default src,tests,bench).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${OSTREL_JOBS:-$(nproc)}
out=build/tidy

rm -rf "$out"
cmake -S . -B "$out/dev" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake -S tests/fuzz -B "$out/fuzz" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DOSTREL_BUILD_FUZZERS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

# clang 16 speaks -std=c++2b, and like the fuzz build it needs the concepts
# level raised to see libstdc++ 12's std::expected: raised here for every
# source, so the fuzz tree's own definition is taken out (clang-tidy would
# report the second one).
status=0
/usr/bin/python3 scripts/tidy-units --out "$out" --jobs "$jobs" --folders "${OSTREL_TIDY_FOLDERS:-src,tests,bench}" \
  --extra-arg=-std=c++2b --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L --remove-arg=-D__cpp_concepts=202002L \
  "$out/dev/compile_commands.json" "$out/fuzz/compile_commands.json" || status=$?
if [ "$status" -ne 0 ]; then
  echo "tidy: findings above (the files checked are listed in $out/checked.txt)"
fi
exit "$status"
