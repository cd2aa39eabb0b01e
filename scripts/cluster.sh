#!/usr/bin/env bash
# Brings up a local cluster for brinehulk-server on this machine: PostgreSQL and Redis as local
# processes on a temporary directory and loopback ports (never a system service), plus N server
# processes on consecutive ports; and takes it down again.
#
#   scripts/cluster.sh start [--dir DIR] [--servers N] [--pg-port P] [--redis-port P] [--port P]
#                            [--id-token-public-key FILE] [--server-cpus LIST[:LIST...]] [--server-args "ARGS"]
#   scripts/cluster.sh stop  [--dir DIR]
#   scripts/cluster.sh env   [--dir DIR]     # prints the cluster's addresses as shell variables
#
# PostgreSQL refuses to run as root: when the caller is root, the database processes run as the
# unprivileged user the postgresql package creates ("postgres"). Everything lives in DIR (default
# $TMPDIR/brinehulk-cluster); `stop` stops every process it started and leaves DIR for a look.
# --server-cpus pins the servers with taskset: server i to the i-th ':'-separated list (round robin),
# e.g. "2:3" puts one server on CPU 2 and the next on CPU 3. --server-args are added to every server's
# command line (e.g. "--threads 1 --service-threads 2 --db-pool 4"). Every server is given --db and
# --redis.
set -euo pipefail
cd "$(dirname "$0")/.."

command=${1:-}
[ -n "$command" ] && shift || true
dir=${TMPDIR:-/tmp}/brinehulk-cluster
servers=0
pg_port=55432
redis_port=56379
port=8470
public_key=
server_cpus=
server_args=
while [ $# -gt 0 ]; do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --servers) servers=$2; shift 2 ;;
        --pg-port) pg_port=$2; shift 2 ;;
        --redis-port) redis_port=$2; shift 2 ;;
        --port) port=$2; shift 2 ;;
        --id-token-public-key) public_key=$2; shift 2 ;;
        --server-cpus) server_cpus=$2; shift 2 ;;
        --server-args) server_args=$2; shift 2 ;;
        *) echo "cluster.sh: unknown option '$1'" >&2; exit 2 ;;
    esac
done

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
as_db_user=()
if [ "$(id -u)" -eq 0 ]; then as_db_user=(runuser -u postgres --); fi

start() {
    scripts/deps.sh
    if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
        echo "cluster.sh: PostgreSQL's programs are missing (package postgresql)" >&2; exit 1
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ -f "$dir/cluster.env" ]; then
        echo "cluster.sh: a cluster already runs in $dir (stop it first)" >&2; exit 1
    fi
    mkdir -p "$dir/pg" "$dir/redis" "$dir/servers"
    if [ ${#as_db_user[@]} -gt 0 ]; then
        chmod a+x "$dir"  # the database user must pass through a directory of mktemp's 0700
        chown postgres "$dir/pg" "$dir/redis"
    fi

    if [ ! -f "$dir/pg/data/PG_VERSION" ]; then
        "${as_db_user[@]}" "$pg_bin/initdb" -D "$dir/pg/data" -A trust -U brinehulk -E UTF8 --no-sync >/dev/null
    fi
    "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/log" -w -s start \
        -o "-k $dir/pg -p $pg_port -c listen_addresses=127.0.0.1"
    "$pg_bin/psql" -q -h 127.0.0.1 -p "$pg_port" -U brinehulk -d postgres -tAc \
        "SELECT 1 FROM pg_database WHERE datname = 'brinehulk'" | grep -q 1 ||
        "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U brinehulk brinehulk

    "${as_db_user[@]}" redis-server --bind 127.0.0.1 --port "$redis_port" --dir "$dir/redis" \
        --save "" --appendonly no --daemonize yes --pidfile "$dir/redis/redis.pid" --logfile "$dir/redis/log"
    for _ in $(seq 50); do
        redis-cli -h 127.0.0.1 -p "$redis_port" ping >/dev/null 2>&1 && break
        sleep 0.1
    done

    local db="postgresql://brinehulk@127.0.0.1:$pg_port/brinehulk"
    local redis="redis://127.0.0.1:$redis_port"
    {
        echo "BRINEHULK_CLUSTER_DIR=$dir"
        echo "BRINEHULK_DB=$db"
        echo "BRINEHULK_REDIS=$redis"
    } >"$dir/cluster.env"

    echo "BRINEHULK_DB_PID=$(head -1 "$dir/pg/data/postmaster.pid")" >>"$dir/cluster.env"

    if [ "$servers" -gt 0 ]; then
        local server=${BRINEHULK_SERVER_BIN:-build/release/brinehulk-server}
        if [ ! -x "$server" ]; then
            cmake --preset release >/dev/null && cmake --build --preset release --target brinehulk-server
        fi
        local common=(--db "$db" --redis "$redis")
        if [ -n "$public_key" ]; then common+=(--id-token-public-key "$public_key"); fi
        local extra=()
        if [ -n "$server_args" ]; then read -r -a extra <<<"$server_args"; fi
        local cpu_lists=()
        if [ -n "$server_cpus" ]; then IFS=: read -r -a cpu_lists <<<"$server_cpus"; fi
        local urls=() pids=()
        for i in $(seq 0 $((servers - 1))); do
            local p=$((port + i))
            local pin=()
            if [ ${#cpu_lists[@]} -gt 0 ]; then pin=(taskset -c "${cpu_lists[$((i % ${#cpu_lists[@]}))]}"); fi
            mkdir -p "$dir/servers/$i"
            # Each server's operators' console on a free port (its start line and cluster.env name it).
            "${pin[@]}" "$server" --listen "127.0.0.1:$p" --admin-listen 127.0.0.1:0 --data-dir "$dir/servers/$i" \
                "${common[@]}" "${extra[@]}" \
                >"$dir/servers/$i/log" 2>&1 &
            echo $! >"$dir/servers/$i/pid"
            urls+=("http://127.0.0.1:$p")
            pids+=("$!")
        done
        # Each server's start line, or the reason it did not start.
        for i in $(seq 0 $((servers - 1))); do
            for _ in $(seq 100); do
                grep -q "listening on" "$dir/servers/$i/log" && break
                kill -0 "$(cat "$dir/servers/$i/pid")" 2>/dev/null || break
                sleep 0.1
            done
            if ! grep -q "listening on" "$dir/servers/$i/log"; then
                echo "cluster.sh: server $i did not start:" >&2
                cat "$dir/servers/$i/log" >&2
                exit 1
            fi
        done
        local admins=()
        for i in $(seq 0 $((servers - 1))); do
            admins+=("$(sed -n 's/.*admin API at \([^ ]*\).*/\1/p' "$dir/servers/$i/log" | head -1)")
        done
        echo "BRINEHULK_SERVERS=\"${urls[*]}\"" >>"$dir/cluster.env"
        echo "BRINEHULK_ADMIN_URLS=\"${admins[*]}\"" >>"$dir/cluster.env"
        echo "BRINEHULK_SERVER_PIDS=\"${pids[*]}\"" >>"$dir/cluster.env"
    fi
    cat "$dir/cluster.env"
}

stop() {
    [ -d "$dir" ] || { echo "cluster.sh: nothing runs in $dir" >&2; exit 0; }
    for pidfile in "$dir"/servers/*/pid; do
        [ -f "$pidfile" ] || continue
        kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    done
    if [ -f "$dir/redis/redis.pid" ]; then
        kill -TERM "$(cat "$dir/redis/redis.pid")" 2>/dev/null || true
    fi
    if [ -f "$dir/pg/data/postmaster.pid" ]; then
        "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$dir/pg/data" -m fast -w -s stop || true
    fi
    rm -f "$dir/cluster.env"
    echo "cluster.sh: stopped the cluster in $dir"
}

case "$command" in
    start) start ;;
    stop) stop ;;
    env) cat "$dir/cluster.env" ;;
    *) echo "usage: scripts/cluster.sh start|stop|env [--dir DIR] [--servers N] [--pg-port P] [--redis-port P] [--port P]" \
            "[--id-token-public-key FILE] [--server-cpus LIST[:LIST...]] [--server-args \"ARGS\"]" >&2
       exit 2 ;;
esac
