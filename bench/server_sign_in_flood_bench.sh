#!/usr/bin/env bash
# 40 clients flood /api/v1/auth/login with wrong passwords for the first demo agent (from
# 127.0.0.1). Meanwhile:
#   - that agent and another sign in with their right passwords from another address (127.0.0.2),
#     a few times each: target, every such sign-in finishes within 2 s (the desktop gives up at
#     12 s); floor, the same sign-ins with no flood, measured in the same run;
#   - a signed-in agent polls a call's status: target, p99 below 50 ms; floor, the same poll with
#     no flood. (Each check costs ~100 ms of argon2id, which must not hold up the poll.)
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
duration=${BENCH_SECONDS:-6}
tries=${BENCH_SIGN_INS:-3}

source "$(dirname "$0")/lib/crm_call.sh"
bench_start "sign-in flood bench" crm-server

pin_cores 2

start_crm_with_call "sign-in flood bench" "${server_pin[@]}" --

cat >"$work/flood.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"email":"agent@tavro.test","password":"not-the-password","device_id":"flood"}'
LUA

# wrk's p99 in milliseconds, and its request count.
poll() {
  "${client_pin[@]}" wrk -t1 -c4 -d"${duration}s" --latency \
    -H "Authorization: Bearer $token" "$url/api/v1/calls/$call/status" |
    awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
           if (u == "us") v /= 1000; else if (u == "s") v *= 1000; else if (u == "m") v *= 60000;
           printf "%.2f ", v }
         /requests in/ { print $1 }'
}

# The slowest of the right sign-ins from 127.0.0.2, in seconds; "fail" when one was refused.
sign_ins() {
  local slowest=0 account answer
  for _ in $(seq 1 "$tries"); do
    for account in agent@tavro.test second.agent@tavro.test; do
      answer=$(curl -s --interface 127.0.0.2 --max-time 30 -o "$work/sign-in.json" \
        -w '%{http_code} %{time_total}' -X POST "$url/api/v1/auth/login" \
        -H 'Content-Type: application/json' \
        -d "{\"email\":\"$account\",\"password\":\"$CRM_SEED_PASSWORD\",\"device_id\":\"bench\"}")
      [ "${answer%% *}" = 200 ] || { echo fail; return; }
      at_least "$slowest" "${answer##* }" || slowest=${answer##* }
    done
  done
  echo "$slowest"
}

idle_sign_in=$(sign_ins)
read -r idle_p99 idle_count < <(poll)
"${client_pin[@]}" wrk -t2 -c40 -d"$((2 * duration + 6))s" -s "$work/flood.lua" "$url/api/v1/auth/login" \
  >"$work/flood.out" 2>&1 &
flood=$!
pids+=($flood)
sleep 2 # the flood is at full strength
flood_sign_in=$(sign_ins)
read -r flood_p99 flood_count < <(poll)
wait "$flood" || true
answered=$(awk '/requests in/ { print $1 }' "$work/flood.out")

echo "right sign-ins from another address, slowest: alone ${idle_sign_in} s, during a 40-client wrong-password flood ${flood_sign_in} s (target < 2 s)"
echo "status poll alone:                  p99 ${idle_p99} ms (${idle_count} polls)"
echo "status poll, 40-client login flood: p99 ${flood_p99} ms (${flood_count} polls; ${answered} flood requests answered)"
echo "ratio $(ratio "$flood_p99" "$idle_p99") (p99 under flood / alone); target p99 < 50 ms"
status=0
[ "$flood_sign_in" != fail ] && below "$flood_sign_in" 2 ||
  { echo "sign-in flood bench: a right sign-in failed or took 2 s or more"; status=1; }
below "$flood_p99" 50 || { echo "sign-in flood bench: p99 at or above 50 ms"; status=1; }
exit $status
