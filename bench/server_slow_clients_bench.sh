#!/usr/bin/env bash
# A signed-in agent's call-status poll while slow clients try to hold crm-server's memory and
# connections (bench_slow_clients, from loopback addresses other than the agent's 127.0.0.1):
#   a) 8 tokenless 50 MB recording uploads, pushed as fast as the server reads, then dripped;
#   b) 8 tokenless 50 MB bodies to POST /api/v1/leads, the same way;
#   c) 300 request heads dripped a byte a second, 100 from each of 3 addresses (above the cap of
#      open connections per address);
#   d) 4 small JSON bodies dripped a byte a second.
# Whatever the server closes is reopened after 200 ms. Floor: the same poll on the same server with
# no attack, measured in the same run. Targets: the server's peak resident memory stays within
# 100 MB of idle; the poll's p99 under attack stays below 50 ms with no failed poll; no attacker
# connection stays open longer than the request time limit plus a margin; no address holds more
# than the cap of connections open for a second or more.
# The server is run with a 10-s request time (BENCH_REQUEST_SECONDS) to keep the run short.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}

source "$(dirname "$0")/lib/crm_call.sh"
bench_start "slow-client bench" crm-server bench_slow_clients

pin_cores 2

cap=64
margin=5
request_seconds=${BENCH_REQUEST_SECONDS:-10}
# The attack has to outlast the request time limit to show whether the server enforces it.
needed=$((request_seconds + margin + 5))
attack_seconds=${BENCH_SECONDS:-$((request_seconds + margin + 10))}
if [ "$attack_seconds" -lt "$needed" ]; then
  echo "attack raised from ${attack_seconds} s to ${needed} s, past the request time limit"
  attack_seconds=$needed
fi
poll_seconds=${BENCH_POLL_SECONDS:-6}

start_crm_with_call "slow-client bench" "${server_pin[@]}" -- \
  --request-seconds "$request_seconds" --max-connections-per-address "$cap"
server_pid=$crm_pid

# wrk's p99 in milliseconds, its request count, and its failed requests (non-2xx answers, socket
# errors, timeouts). The long timeout keeps a stalled poll in the latencies instead of out of them.
poll() {
  local out
  out=$("${client_pin[@]}" wrk -t1 -c4 -d"$1s" --timeout 20s --latency \
    -H "Authorization: Bearer $token" "$url/api/v1/calls/$call/status")
  awk 'BEGIN { errors = 0 }
       $1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
         if (u == "us") v /= 1000; else if (u == "s") v *= 1000; else if (u == "m") v *= 60000;
         p99 = sprintf("%.2f", v) }
       /requests in/ { count = $1 }
       /Non-2xx or 3xx responses/ { errors += $NF }
       /Socket errors/ { gsub(/,/, ""); errors += $4 + $6 + $8 + $10 }
       END { print p99, count, errors }' <<<"$out"
}

read -r alone_p99 alone_count alone_errors < <(poll "$poll_seconds")
"${client_pin[@]}" "$build/bin/bench_slow_clients" --port "${url##*:}" --seconds "$attack_seconds" \
  --request-seconds "$request_seconds" --margin "$margin" --server-pid "$server_pid" \
  >"$work/attack.out" 2>&1 &
attacker=$!
pids+=($attacker)
sleep 1 # the bodies are being pushed and the heads dripped
read -r attack_p99 attack_count attack_errors < <(poll "$((attack_seconds - 3))")
wait "$attacker" || { echo "slow-client bench: the load generator failed"; cat "$work/attack.out"; exit 1; }
cat "$work/attack.out"
totals=$(grep '^totals:' "$work/attack.out")
field() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<"$totals"; }
idle_kb=$(field idle_kb) peak_kb=$(field peak_kb) open_at_limit=$(field open_at_limit)
overdue=$(field overdue) max_per_address=$(field max_per_address)
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
growth_mb=$(mb "$((peak_kb - idle_kb))")

echo "request time limit ${request_seconds} s (+${margin} s margin), cap ${cap} connections per address, attack ${attack_seconds} s"
echo "status poll alone:              p99 ${alone_p99} ms (${alone_count} polls, ${alone_errors} failed)"
echo "status poll, slow-client attack: p99 ${attack_p99} ms (${attack_count} polls, ${attack_errors} failed)"
echo "ratio $(awk -v a="$attack_p99" -v b="$alone_p99" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') (p99 under attack / alone); target p99 < 50 ms"
echo "resident memory: idle $(mb "$idle_kb") MB, peak $(mb "$peak_kb") MB, growth ${growth_mb} MB;" \
  "target growth < 100 MB"
echo "attacker connections held open at $((request_seconds + margin + 1)) s: ${open_at_limit};" \
  "open longer than $((request_seconds + margin)) s without a complete request: ${overdue} (target 0)"
echo "most connections one address held open: ${max_per_address} (target at most ${cap})"

status=0
awk -v g="$growth_mb" 'BEGIN { exit !(g < 100) }' ||
  { echo "slow-client bench: resident memory grew by 100 MB or more"; status=1; }
awk -v p="$attack_p99" 'BEGIN { exit !(p != "" && p < 50) }' ||
  { echo "slow-client bench: p99 under attack at or above 50 ms"; status=1; }
[ "${attack_errors:-1}" = 0 ] || { echo "slow-client bench: status polls failed under attack"; status=1; }
[ "$overdue" = 0 ] ||
  { echo "slow-client bench: connections outlived the request time limit"; status=1; }
[ "$max_per_address" -le "$cap" ] ||
  { echo "slow-client bench: an address held more than ${cap} connections open"; status=1; }
exit $status
