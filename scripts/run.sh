#!/usr/bin/env bash
# Sets up, builds and starts BreloLager: the server on its embedded default
# database in the background, then the client. Ending the client stops the server.
# A client that has no settings yet is pointed at this demo server and its account first, so
# it opens on the login.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELOLAGER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target brelolager brelolager-server brelolager-demo-settings

data=var/server
mkdir -p "$data"
# A first start writes a demo configuration and a demo database into $data.
"$build/server/brelolager-server" --config "$data/brelolager-server.json" \
    >"$data/address.txt" 2>>"$data/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

for _ in $(seq 1 300); do
    if [ -s "$data/address.txt" ]; then
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "run: brelolager-server did not start; see $data/server.log" >&2
        exit 1
    fi
    sleep 0.1
done
address="$(head -n 1 "$data/address.txt")"
echo "run: brelolager-server listens on $address (log: $data/server.log)"

# Only a store without a server yet is changed; one that names a server keeps it.
"$build/src/config/brelolager-demo-settings" --host "${address%:*}" --port "${address##*:}"

"$build/src/app/brelolager"
