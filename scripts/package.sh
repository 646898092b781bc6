#!/usr/bin/env bash
# Builds the two Debian packages from a clean release build:
# brelolager-server_<version>_<arch>.deb and brelolager_<version>_<arch>.deb in the folder
# given (default: packages/). Compiler and linker flags are Debian's own (dpkg-buildflags), so
# the programs get the distribution's hardening (fortify, stack protector, relro, bind now).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

out="$(realpath -m "${1:-packages}")"
build=build-package
rm -rf "$build"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRELOLAGER_BUILD_TESTS=OFF \
        "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out/.cpack" >/dev/null)
mv "$out"/.cpack/*.deb "$out"/
rm -rf "$out/.cpack"
ls -1 "$out"/*.deb
