#!/usr/bin/env bash
# GET /api/v1/calls/<id>/status on crm-server (bearer token checked, call read from SQLite) against a
# bare Qt HTTP Server route answering a constant JSON object, both driven by wrk on loopback in the
# same run. Target: three quarters of the bare route's requests per second (measured 0.72-0.80 on an
# 8-core VM, lower while the host is busy, for the same build); the run fails below 0.70 or on any
# error. p99 latency is reported for both.
# Both servers run at once, each pinned to the same core and wrk to others; the two are measured in
# turn, several rounds, and each keeps its best round, so that a burst of other work on the machine
# during one measurement does not decide the ratio.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
duration=${BENCH_SECONDS:-4}
rounds=${BENCH_ROUNDS:-3}
threads=${BENCH_THREADS:-2}
connections=${BENCH_CONNECTIONS:-16}
cmake --build "$build" --target crm-server bench_minimal_http_server >/dev/null
command -v wrk >/dev/null || { echo "server bench: wrk is not installed"; exit 1; }

source "$(dirname "$0")/lib/crm_call.sh"
bench_workspace

pin_cores 1

# wrk output -> "requests/s p99-ms errors"
measure() {
  local out
  out=$("${client_pin[@]}" wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$@")
  local rps p99 errors=0
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  if grep -q 'Non-2xx or 3xx responses' <<<"$out"; then
    errors=$(awk '/Non-2xx or 3xx responses/ {print $NF}' <<<"$out")
  fi
  if grep -q 'Socket errors' <<<"$out"; then
    errors=$((errors + $(awk -F'[ ,]+' '/Socket errors/ {print $4 + $6 + $8 + $10}' <<<"$out")))
  fi
  echo "$rps $p99 $errors"
}

start_crm_with_call "server bench" "${server_pin[@]}" -- --relay-step-ms 20
crm_url=$url
sleep 0.5 # the simulated phone has the call active by now

"${server_pin[@]}" "$build/bin/bench_minimal_http_server" >"$work/floor.log" 2>&1 &
pids+=($!)
floor_url=$(url_of "server bench" "$work/floor.log")

# Keeps the round with the most requests per second; errors add up over all rounds.
crm_rps=0 crm_p99=- crm_errors=0 floor_rps=0 floor_p99=- floor_errors=0
for _ in $(seq 1 "$rounds"); do
  read -r rps p99 errors < <(measure -H "Authorization: Bearer $token" "$crm_url/api/v1/calls/$call/status")
  crm_errors=$((crm_errors + errors))
  if awk -v a="$rps" -v b="$crm_rps" 'BEGIN { exit !(a > b) }'; then crm_rps=$rps crm_p99=$p99; fi
  read -r rps p99 errors < <(measure "$floor_url/ping")
  floor_errors=$((floor_errors + errors))
  if awk -v a="$rps" -v b="$floor_rps" 'BEGIN { exit !(a > b) }'; then floor_rps=$rps floor_p99=$p99; fi
done

ratio=$(awk -v a="$crm_rps" -v b="$floor_rps" 'BEGIN { printf "%.2f", a / b }')
echo "best of $rounds rounds of ${duration} s each"
echo "crm-server call status: ${crm_rps} req/s, p99 ${crm_p99}, errors ${crm_errors}"
echo "bare Qt HTTP route:     ${floor_rps} req/s, p99 ${floor_p99}, errors ${floor_errors}"
echo "ratio ${ratio} (target 0.75, floor 0.70)"
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.70) }' || { echo "server bench: below the floor"; exit 1; }
[ "$crm_errors" = 0 ] || { echo "server bench: crm-server answered with errors"; exit 1; }
