#!/usr/bin/env bash
# brelo-booking-bench twice on one ledger and one machine: the Linux build, then the Windows build
# under Wine against a brelolager-server started here natively (a Windows program under Wine
# cannot start the Linux server itself).
#
#   bench/wine-booking.sh LINUX_BUILD WINDOWS_BUILD [MOVEMENTS [ARTICLES]]
#
# LINUX_BUILD was configured with -DBRELOLAGER_BUILD_BENCH=ON, WINDOWS_BUILD is
# build-windows/client configured the same way (cmake -DBRELOLAGER_BUILD_BENCH=ON
# build-windows/client && cmake --build build-windows/client --target brelo-booking-bench).
set -euo pipefail
linux="$(realpath "$1")"
windows="$(realpath "$2")"
movements="${3:-1000000}"
articles="${4:-100000}"

work="$(mktemp -d)"
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export BRELO_BENCH_DATABASE="$work/warehouse.db"

echo "## Linux build"
"$linux/bench/brelo-booking-bench" "$movements" "$articles"

# The same ledger (with the Linux run's bookings), served natively for the Windows build.
cat >"$work/server.json" <<JSON
{ "listen": "127.0.0.1:0", "database": "$BRELO_BENCH_DATABASE", "users": [] }
JSON
printf 'quellbox\n' | "$linux/server/brelolager-server" --config "$work/server.json" \
    set-user dbuser >/dev/null
"$linux/server/brelolager-server" --config "$work/server.json" >"$work/address" 2>/dev/null &
server_pid=$!
for _ in $(seq 1 300); do
    [ -s "$work/address" ] && break
    sleep 0.1
done
address="$(head -n1 "$work/address")"
[ -n "$address" ] || { echo "wine-booking: the server did not start" >&2; exit 1; }

echo
echo "## Windows build under Wine"
HOME="$work/home" BRELO_BENCH_ADDRESS="$address" QT_QPA_PLATFORM=offscreen \
    "$windows/wine-run.sh" "$windows/bench/brelo-booking-bench.exe"
