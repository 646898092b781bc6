#!/bin/sh
# A private PostgreSQL 15 cluster for the tests: pgcluster.sh ACTION DIR [PRIMARY_DIR]
# start: a fresh cluster in DIR (as the user postgres when run as root), on a free loopback
# port written to DIR/port; stop: stops it and removes DIR.
# For tests of a database restart or failover, on a cluster of their own:
# restart: stops it (fast) and starts it again on its port; halt: stops it (fast), keeps DIR;
# standby: a streaming standby of the cluster in PRIMARY_DIR, in DIR on a port of its own, that
# the primary waits for on every commit; promote: makes the standby in DIR the primary.
set -eu
action=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || dirname "$(command -v initdb)")

as_owner() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case "$action" in
start)
    if [ -f "$dir/port" ] && as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
        exit 0
    fi
    [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" = 0 ]; then
        chown postgres "$dir"
    fi
    as_owner "$bin/initdb" -D "$dir/data" -E UTF8 --locale=C.UTF-8 -U postgres \
        --auth=trust >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; exit 1; }
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=300" start >/dev/null ||
        { cat "$dir/server.log"; exit 1; }
    echo "$port" >"$dir/port.tmp"
    mv "$dir/port.tmp" "$dir/port"
    echo "PostgreSQL test cluster on 127.0.0.1:$port in $dir"
    ;;
restart)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 restart >/dev/null ||
        { cat "$dir/server.log"; exit 1; }
    ;;
halt)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    ;;
standby)
    primary=$3
    primary_port=$(cat "$primary/port")
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" = 0 ]; then
        chown postgres "$dir"
    fi
    as_owner "$bin/pg_basebackup" -h 127.0.0.1 -p "$primary_port" -U postgres -D "$dir/data" \
        -R -X stream -c fast >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log"; exit 1; }
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=300 -c cluster_name=standby" \
        start >/dev/null || { cat "$dir/server.log"; exit 1; }
    echo "$port" >"$dir/port"
    # Commits on the primary wait for the standby, so a save answered there is on both.
    as_owner "$bin/psql" -h 127.0.0.1 -p "$primary_port" -U postgres -q -c \
        "ALTER SYSTEM SET synchronous_standby_names = 'standby'" -c "SELECT pg_reload_conf()" \
        >/dev/null
    tries=0
    until [ "$(as_owner "$bin/psql" -h 127.0.0.1 -p "$primary_port" -U postgres -tAq -c \
        "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'")" = 1 ]; do
        tries=$((tries + 1))
        [ $tries -lt 600 ] || { echo "the standby did not catch up" >&2; exit 1; }
        sleep 0.1
    done
    ;;
promote)
    as_owner "$bin/pg_ctl" -D "$dir/data" -w -t 60 promote >/dev/null
    ;;
stop)
    # The cluster is thrown away: an immediate stop skips the shutdown checkpoint, whose fsync
    # can take minutes on a machine busy writing elsewhere.
    if [ -d "$dir/data" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: pgcluster.sh start|stop|restart|halt|promote DIR, or standby DIR PRIMARY_DIR" >&2
    exit 2
    ;;
esac
