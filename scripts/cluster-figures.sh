#!/usr/bin/env bash
# Prints the figures of brinehulk-server run as several processes on one PostgreSQL and one Redis on
# this machine: brinehulk-load against 1, 2 and 3 server processes brought up by scripts/cluster.sh (a
# fresh database and Redis for each count, the servers given --redis), the load, the servers,
# PostgreSQL and Redis sharing the machine, loopback only, every run bounded in players and seconds.
# For each count: the game's calls at saturation (the scaling ratio comes from these), the game's
# calls at a steady load with chat members (latency, chat delivery within and across processes and
# its latency), registrations alone and logins alone (per server core, with their p99), and the CPU
# of the servers, of PostgreSQL and of the load program.
#
#   scripts/cluster-figures.sh [--servers "1 2 3"] [--seconds S] [--pin CPUS[:CPUS...]] [--ratio-rounds N]
#
# Then, since the machine's other work drifts over a minute, the ratio once more on one cluster of
# two servers: saturated through one and then through both, back to back, N times (3; 0: not).
# --pin pins the servers (scripts/cluster.sh --server-cpus): "10:11:12" puts each server on a core of
# its own, "2,3" puts them all on cores 2 and 3. PostgreSQL and the load program are never pinned.
set -euo pipefail
cd "$(dirname "$0")/.."

counts="1 2 3"
seconds=5
pin=
ratio_rounds=3
while [ $# -gt 0 ]; do
    case "$1" in
        --servers) counts=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --pin) pin=$2; shift 2 ;;
        --ratio-rounds) ratio_rounds=$2; shift 2 ;;
        *) echo "cluster-figures.sh: unknown option '$1'" >&2; exit 2 ;;
    esac
done

server=build/release/brinehulk-server
load=build/release/brinehulk-load
if [ ! -x "$server" ] || [ ! -x "$load" ]; then
    cmake --preset release >/dev/null && cmake --build --preset release -j4 --target brinehulk-server brinehulk-load
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/brinehulk-figures-XXXXXX")
chmod a+x "$work"  # the database user (when the caller is root) must pass through it
cluster=
cleanup() {
    if [ -n "$cluster" ]; then scripts/cluster.sh stop --dir "$cluster" >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
key=$("$load" --identity-dir "$work/identity" --identity-only)

# Each server: one I/O thread, and service threads enough to keep its database connections busy.
server_args="--threads 1 --service-threads 16 --db-pool 16"
where=unpinned
if [ -n "$pin" ]; then where="pinned to $pin"; fi
echo "brinehulk-server figures: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); servers $where;" \
     "$server_args; ${seconds} s per run"
declare -A saturated
for n in $counts; do
    cluster="$work/cluster-$n"
    scripts/cluster.sh start --dir "$cluster" --servers "$n" --pg-port 55640 --redis-port 56640 --port 18640 \
        --id-token-public-key "$key" --server-args "$server_args" ${pin:+--server-cpus "$pin"} >/dev/null
    # shellcheck disable=SC1091
    source "$cluster/cluster.env"
    targets=(--server "${BRINEHULK_SERVERS// /,}" --server-pid "${BRINEHULK_SERVER_PIDS// /,}"
             --db-pid "$BRINEHULK_DB_PID" --identity-dir "$work/identity" --seconds "$seconds" --threads 4)
    shared_chat="chat and rate limits shared in Redis"
    grep -q '; Redis ' "$cluster/servers/0/log" || shared_chat="no Redis: each process keeps its own chat"
    echo
    echo "=== $n server process(es), $shared_chat"
    echo "--- game calls at saturation: $load --clients $((200 * n)) --rate 50"
    out=$("$load" "${targets[@]}" --clients $((200 * n)) --rate 50)
    echo "$out" | grep -v '^server memory'
    saturated[$n]=$(echo "$out" | sed -n 's/^calls: .* = \([0-9]*\) calls\/s.*/\1/p')
    echo "--- game calls at a steady load, with chat: $load --clients $((100 * n)) --rate 20 --chat-members 30"
    "$load" "${targets[@]}" --clients $((100 * n)) --rate 20 --chat-members 30 --chat-rate 1 | grep -v '^server memory'
    echo "--- registrations: $load --workload register --clients $((20 * n)) --rate 20"
    "$load" "${targets[@]}" --workload register --clients $((20 * n)) --rate 20 | grep -v '^server memory'
    echo "--- logins: $load --workload login --clients $((40 * n)) --rate 20"
    "$load" "${targets[@]}" --workload login --clients $((40 * n)) --rate 20 | grep -v '^server memory'
    scripts/cluster.sh stop --dir "$cluster" >/dev/null
    cluster=
done
# The scaling ratio again, with the drift of a shared machine taken out: one cluster of two servers,
# saturated through one of them and then through both, back to back, three times.
if [ "$ratio_rounds" -gt 0 ]; then
    cluster="$work/cluster-ratio"
    scripts/cluster.sh start --dir "$cluster" --servers 2 --pg-port 55640 --redis-port 56640 --port 18640 \
        --id-token-public-key "$key" --server-args "$server_args" ${pin:+--server-cpus "$pin"} >/dev/null
    # shellcheck disable=SC1091
    source "$cluster/cluster.env"
    read -r -a urls <<<"$BRINEHULK_SERVERS"
    read -r -a pids <<<"$BRINEHULK_SERVER_PIDS"
    echo
    echo "=== scaling ratio, back to back on one cluster of two servers ($ratio_rounds rounds, 3 s each)"
    for round in $(seq "$ratio_rounds"); do
        one=$("$load" --server "${urls[0]}" --server-pid "${pids[0]}" --db-pid "$BRINEHULK_DB_PID" \
            --identity-dir "$work/identity" --seconds 3 --threads 4 --clients 200 --rate 50)
        two=$("$load" --server "${urls[0]},${urls[1]}" --server-pid "${pids[0]},${pids[1]}" --db-pid "$BRINEHULK_DB_PID" \
            --identity-dir "$work/identity" --seconds 3 --threads 4 --clients 400 --rate 50)
        a=$(echo "$one" | sed -n 's/^calls: .* = \([0-9]*\) calls\/s.*/\1/p')
        b=$(echo "$two" | sed -n 's/^calls: .* = \([0-9]*\) calls\/s.*/\1/p')
        echo "round $round: 1 process $a calls/s ($(echo "$one" | sed -n 's/^cpu over the measured part (cores busy): //p'));" \
             "2 processes $b calls/s ($(echo "$two" | sed -n 's/^cpu over the measured part (cores busy): //p'));" \
             "ratio $(awk -v a="$b" -v b="$a" 'BEGIN { printf "%.2f", a / b }')"
    done
    scripts/cluster.sh stop --dir "$cluster" >/dev/null
    cluster=
fi

[ -n "$counts" ] || exit 0
echo
line="saturated game calls/s:"
for n in $counts; do line+=" $n process(es) ${saturated[$n]};"; done
echo "$line"
if [ -n "${saturated[1]:-}" ] && [ -n "${saturated[2]:-}" ] && [ "${saturated[1]}" -gt 0 ]; then
    echo "scaling ratio 2 processes / 1 process: $(awk -v a="${saturated[2]}" -v b="${saturated[1]}" 'BEGIN { printf "%.2f", a / b }')"
fi
if [ -n "${saturated[1]:-}" ] && [ -n "${saturated[3]:-}" ] && [ "${saturated[1]}" -gt 0 ]; then
    echo "scaling ratio 3 processes / 1 process: $(awk -v a="${saturated[3]}" -v b="${saturated[1]}" 'BEGIN { printf "%.2f", a / b }')"
fi
