#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and tests every configuration, ending with CTest's summary.
set -e
cd "$(dirname "$0")/.."
for preset in release asan; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: tests"
  ctest --preset "$preset"
done
echo "=== fuzz: build the fuzz targets and run each for a few seconds"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
FUZZ_SECONDS=5 fuzz/run.sh build/fuzz
if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh
fi
