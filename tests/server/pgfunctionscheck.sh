#!/bin/sh
# The psql check of the PostgreSQL functions (data/pgsql-functions-check.sql) on a database of
# the tests' cluster that create-database has just made:
# pgfunctionscheck.sh CLUSTER_DIR SERVER CHECK_SQL
set -eu
cluster=$1
server=$2
check=$3
port=$(cat "$cluster/port")
name=brelo_functions_check_$$
run_psql() {
    psql -h 127.0.0.1 -p "$port" -U postgres -X -q -v ON_ERROR_STOP=1 "$@"
}
run_psql -d postgres -c "CREATE DATABASE $name"
trap 'run_psql -d postgres -c "DROP DATABASE IF EXISTS $name" || true' EXIT
"$server" create-database "postgresql://postgres@127.0.0.1:$port/$name"
out=$(run_psql -d "$name" -f "$check")
echo "$out"
[ "$out" = "all checks passed" ]
