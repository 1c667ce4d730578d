#!/usr/bin/env bash
# GET /api/v1/calls/<id>/status on crm-server (bearer token checked, call read from SQLite) at 64
# connections, against two floors measured in the same run:
#   - a bare route answering a constant JSON object on crm-server's own HTTP stack and worker pool
#     (bench_server_bare_route): target 0.9 of its requests per second;
#   - the same route on the server before its HTTP stack and worker pool (commit 642fd31, Qt HTTP
#     Server on one thread; built once by bench/lib/baseline_server.sh): target 1.5 times it.
# The run fails below either target or on any error. p99 latency is reported for each.
# The three servers run at once, each pinned to the same 4 cores and wrk to the others; they are
# measured in turn, several rounds, and each keeps its best round, so that a burst of other work on
# the machine during one measurement does not decide the ratio.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
duration=${BENCH_SECONDS:-4}
rounds=${BENCH_ROUNDS:-3}
threads=${BENCH_THREADS:-4}
connections=${BENCH_CONNECTIONS:-64}
cores=${BENCH_SERVER_CORES:-4}

here=$(dirname "$0")
source "$here/lib/crm_call.sh"
source "$here/lib/baseline_server.sh"
bench_start "server bench" crm-server bench_server_bare_route
baseline=$(baseline_crm_server) || { echo "server bench: the baseline server did not build"; exit 1; }

pin_cores "$cores"

# wrk output -> "requests/s p99-ms errors"
measure() {
  "${client_pin[@]}" wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$@" | wrk_summary
}

# The connection cap is not what is measured here: every server gets room for wrk's connections.
flags=(--relay-step-ms 20 --max-connections-per-address 1000)
start_crm_with_call "server bench" "${server_pin[@]}" -- "${flags[@]}"
crm_url=$url crm_token=$token crm_call=$call
CRM_PROGRAM=$baseline CRM_TAG=baseline start_crm_with_call "server bench (baseline)" \
  "${server_pin[@]}" -- "${flags[@]}"
old_url=$url old_token=$token old_call=$call
"${server_pin[@]}" "$build/bin/bench_server_bare_route" >"$work/floor.log" 2>&1 &
pids+=($!)
floor_url=$(url_of "server bench" "$work/floor.log")
sleep 0.5 # the simulated phones have the calls active by now

# Keeps the round with the most requests per second; errors add up over all rounds.
declare -A best_rps best_p99 errors
for name in crm floor old; do best_rps[$name]=0 best_p99[$name]=- errors[$name]=0; done
keep() {
  local name=$1 rps=$2 p99=$3 failed=$4
  errors[$name]=$((errors[$name] + failed))
  if ! at_least "${best_rps[$name]}" "$rps"; then
    best_rps[$name]=$rps best_p99[$name]=$p99
  fi
}
for _ in $(seq 1 "$rounds"); do
  keep crm $(measure -H "Authorization: Bearer $crm_token" "$crm_url/api/v1/calls/$crm_call/status")
  keep floor $(measure "$floor_url/ping")
  keep old $(measure -H "Authorization: Bearer $old_token" "$old_url/api/v1/calls/$old_call/status")
done

to_floor=$(ratio "${best_rps[crm]}" "${best_rps[floor]}")
to_old=$(ratio "${best_rps[crm]}" "${best_rps[old]}")
echo "best of $rounds rounds of ${duration} s each, $connections connections, server on $cores cores"
echo "crm-server call status:        ${best_rps[crm]} req/s, p99 ${best_p99[crm]} ms, errors ${errors[crm]}"
echo "bare route, same stack:        ${best_rps[floor]} req/s, p99 ${best_p99[floor]} ms, errors ${errors[floor]}"
echo "call status, $baseline_commit server: ${best_rps[old]} req/s, p99 ${best_p99[old]} ms, errors ${errors[old]}"
echo "ratio to the bare route ${to_floor} (target 0.90); to the $baseline_commit server ${to_old} (target 1.50)"
status=0
at_least "$to_floor" 0.90 || { echo "server bench: below 0.90 of the bare route"; status=1; }
at_least "$to_old" 1.50 || { echo "server bench: below 1.5 times the $baseline_commit server"; status=1; }
[ "${errors[crm]}" = 0 ] || { echo "server bench: crm-server answered with errors"; status=1; }
exit $status
