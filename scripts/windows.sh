#!/usr/bin/env bash
# Builds the Windows client on Debian 12, from Debian's own packages and source packages only:
# the mingw-w64 cross compiler, Wine and NSIS come from apt, qtbase, OpenSSL, SQLCipher, zstd
# and cpp-httplib's header from `apt-get source`. The libraries are built once for
# x86_64-w64-mingw32 into a cache that later runs reuse, then brelolager.exe, its tests and the
# installer BreloLager-<version>-setup.exe are built with warnings as errors.
#
#   scripts/windows.sh          build (the installer lands in packages/)
#   scripts/windows.sh test     build, then run the Windows tests under Wine
#
# Folders: BRELO_WINDOWS_BUILD (default build-windows/) holds the client's build in client/, a
# native brelolager-server for the tests in native/ and, unless BRELO_WINDOWS_CACHE names
# another folder, the cache in deps/ (sources in src/, builds in build/, the libraries in
# prefix/). BRELO_NATIVE_SERVER names a brelolager-server already built (scripts/test.sh hands
# over its own). BRELO_WINDOWS_JOBS sets the parallel jobs (default: the cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

mode="${1:-build}"
case "$mode" in
build | test) ;;
*)
    echo "usage: scripts/windows.sh [test]" >&2
    exit 2
    ;;
esac

out="$(realpath -m "${BRELO_WINDOWS_BUILD:-build-windows}")"
cache="$(realpath -m "${BRELO_WINDOWS_CACHE:-$out/deps}")"
prefix="$cache/prefix"
jobs="${BRELO_WINDOWS_JOBS:-$(nproc)}"
((jobs > 8)) && jobs=8
triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64.cmake"
started=$SECONDS

say() { echo "windows.sh: $*"; }

# --- the tools ---------------------------------------------------------------------------------
scripts/setup.sh
tools=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 nsis ninja-build dpkg-dev tcl xvfb x11-utils openbox qt6-translations-l10n
)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    say "installing ${missing[*]}"
    sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# --- the libraries, built once -----------------------------------------------------------------
# shellcheck source=windows/libraries.sh
. scripts/windows/libraries.sh
libraries_changed=
build_libraries
# The client's build knew the libraries before: it starts anew (Qt's features may differ).
[ -n "$libraries_changed" ] && rm -f "$out/client/CMakeCache.txt"

# --- a native server for the tests -------------------------------------------------------------
server="${BRELO_NATIVE_SERVER:-}"
if [ -z "$server" ]; then
    say "building the native brelolager-server for the tests"
    cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELOLAGER_BUILD_TESTS=OFF \
        >/dev/null
    cmake --build "$out/native" -j"$jobs" --target brelolager-server
    server="$out/native/server/brelolager-server"
fi
server="$(realpath "$server")"

# --- the client, its tests and the installer ---------------------------------------------------
say "building brelolager.exe"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=
cmake -S . -B "$out/client" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBRELO_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DBRELOLAGER_WERROR=ON -DBRELOLAGER_BUILD_SERVER=OFF \
    -DBRELOLAGER_BUILD_TESTS=ON -DBRELOLAGER_NATIVE_SERVER="$server" >/dev/null
cmake --build "$out/client" -j"$jobs"
mkdir -p packages
cp "$out"/client/packaging/windows/BreloLager-*-setup.exe packages/
say "built $(ls packages/BreloLager-*-setup.exe) in $((SECONDS - started)) s"

if [ "$mode" = test ]; then
    ctest --test-dir "$out/client" --output-on-failure -j2 --timeout 900
    say "built and tested in $((SECONDS - started)) s"
fi
