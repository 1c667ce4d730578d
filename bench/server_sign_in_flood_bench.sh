#!/usr/bin/env bash
# A signed-in agent's call-status poll while 40 clients flood /api/v1/auth/login with wrong
# passwords. Floor: the same poll on the same server with no flood, measured in the same run.
# Target: the poll's p99 under the flood stays below 50 ms (each sign-in costs ~100 ms of argon2id,
# which must not run on the thread that answers the poll).
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
duration=${BENCH_SECONDS:-6}
cmake --build "$build" --target crm-server >/dev/null
command -v wrk >/dev/null || { echo "sign-in flood bench: wrk is not installed"; exit 1; }

source "$(dirname "$0")/lib/crm_call.sh"
bench_workspace

pin_cores 2

start_crm_with_call "sign-in flood bench" "${server_pin[@]}" --

cat >"$work/flood.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"email":"agent@tavro.test","password":"not-the-password","device_id":"flood"}'
LUA

# wrk's p99 in milliseconds, and its request count.
poll() {
  local out
  out=$("${client_pin[@]}" wrk -t1 -c4 -d"${duration}s" --latency \
    -H "Authorization: Bearer $token" "$url/api/v1/calls/$call/status")
  awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
         if (u == "us") v /= 1000; else if (u == "s") v *= 1000; else if (u == "m") v *= 60000;
         printf "%.2f ", v }
       /requests in/ { print $1 }' <<<"$out"
}

read -r idle_p99 idle_count < <(poll)
"${client_pin[@]}" wrk -t2 -c40 -d"$((duration + 4))s" -s "$work/flood.lua" "$url/api/v1/auth/login" \
  >"$work/flood.out" 2>&1 &
flood=$!
pids+=($flood)
sleep 2 # the flood is at full strength
read -r flood_p99 flood_count < <(poll)
wait "$flood" || true
sign_ins=$(awk '/requests in/ { print $1 }' "$work/flood.out")

echo "status poll alone:                 p99 ${idle_p99} ms (${idle_count} polls)"
echo "status poll, 40-client login flood: p99 ${flood_p99} ms (${flood_count} polls; ${sign_ins} wrong sign-ins answered)"
echo "ratio $(awk -v a="$flood_p99" -v b="$idle_p99" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') (p99 under flood / alone); target p99 < 50 ms"
awk -v p="$flood_p99" 'BEGIN { exit !(p < 50) }' || { echo "sign-in flood bench: p99 at or above 50 ms"; exit 1; }
