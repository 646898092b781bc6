#!/usr/bin/env bash
# Sets up, builds and runs every test of BreloLager. Fails on unformatted sources.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

scripts/check-format.sh

build=build-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELOLAGER_WERROR=ON -DBRELOLAGER_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900
