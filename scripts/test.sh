#!/usr/bin/env bash
# Sets up, builds and runs every test of BreloLager: the sources' formatting,
# the whole suite in the release build (warnings are errors), then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows client, its tests under Wine and its installer (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

scripts/check-format.sh

jobs="$(nproc)"

build=build-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELOLAGER_WERROR=ON \
    -DBRELOLAGER_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900

sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
build=build-sanitize
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBRELOLAGER_WERROR=ON \
    -DBRELOLAGER_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build" --output-on-failure -j2 --timeout 1800

# The Windows client against the release build's server. The libraries it is built from stay
# in build-windows/deps/, so a second run only builds the client again.
BRELO_NATIVE_SERVER=build-test/server/brelolager-server scripts/windows.sh test
