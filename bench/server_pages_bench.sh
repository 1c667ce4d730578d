#!/usr/bin/env bash
# 64 connections read pages of 100 leads (GET /api/v1/leads?per_page=100) as fast as answers come,
# while another agent polls a call's status on 2 connections. Measured on crm-server and, in the
# same run under the same load, on the server before its worker pool (commit 642fd31, one request
# thread; built once by bench/lib/baseline_server.sh); the poll alone on each is the floor.
# Targets: under the page load the other agent's poll p99 stays below 20 ms, and crm-server answers
# at least 3 times as many pages per second as the 642fd31 server. Servers on 4 cores, wrk on the
# others.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
duration=${BENCH_SECONDS:-6}
cores=${BENCH_SERVER_CORES:-4}

here=$(dirname "$0")
source "$here/lib/crm_call.sh"
source "$here/lib/baseline_server.sh"
bench_start "pages bench" crm-server
baseline=$(baseline_crm_server) || { echo "pages bench: the baseline server did not build"; exit 1; }

pin_cores "$cores"
# Two wrk processes share the client cores: the page readers and the poller.
read -r first_client last_client < <(awk -v n="$(nproc)" -v c="$cores" \
  'BEGIN { last = (n > c ? n - c - 1 : n - 1); print 0, last }')
pages_pin=() poll_pin=()
if [ "${#client_pin[@]}" -gt 0 ] && [ "$last_client" -ge 1 ]; then
  pages_pin=(taskset -c "$first_client-$((last_client - 1))")
  poll_pin=(taskset -c "$last_client")
fi

# add_leads URL TOKEN COUNT: COUNT more leads for the agent, over one kept-alive connection.
add_leads() {
  local args=() i
  for i in $(seq 1 "$3"); do
    [ "$i" -gt 1 ] && args+=(--next)
    args+=(-s -o /dev/null -X POST "$1/api/v1/leads" -H 'Content-Type: application/json'
      -H "Authorization: Bearer $2"
      -d "{\"first_name\":\"Bench $i\",\"last_name\":\"Lead\",\"phone\":\"+44 7700 9$(printf %05d "$i")\",\"email\":\"bench$i@example.com\",\"company\":\"Bench Ltd\",\"notes\":\"Read by the page benchmark\"}")
  done
  curl "${args[@]}"
}

# run NAME: the poll alone, then the poll and the page readers together, on the server at
# url/token/call; prints "alone-p99 loaded-p99 poll-errors pages-per-second page-errors".
run() {
  local poller alone loaded pages
  poller=$(sign_in "$url" second.agent@tavro.test) || { echo "$1: sign-in failed" >&2; return 1; }
  local poll_call
  poll_call=$(curl -sf -X POST "$url/api/v1/calls/initiate" -H 'Content-Type: application/json' \
    -H "Authorization: Bearer $poller" -d '{"source":"direct_mobile_relay","phone_number":"+44 7700 900002"}' |
    sed -n 's/.*"call_attempt_id":\([0-9]*\).*/\1/p')
  add_leads "$url" "$token" 100
  sleep 0.3
  alone=$("${poll_pin[@]}" wrk -t1 -c2 -d4s --latency -H "Authorization: Bearer $poller" \
    "$url/api/v1/calls/$poll_call/status" | wrk_summary)
  "${pages_pin[@]}" wrk -t3 -c64 -d"$((duration + 2))s" --latency -H "Authorization: Bearer $token" \
    "$url/api/v1/leads?per_page=100" >"$work/$1-pages.out" &
  local readers=$!
  sleep 1 # the page readers are at full strength
  loaded=$("${poll_pin[@]}" wrk -t1 -c2 -d"${duration}s" --latency -H "Authorization: Bearer $poller" \
    "$url/api/v1/calls/$poll_call/status" | wrk_summary)
  wait "$readers"
  pages=$(wrk_summary <"$work/$1-pages.out")
  read -r _ alone_p99 _ <<<"$alone"
  read -r _ loaded_p99 poll_errors <<<"$loaded"
  read -r page_rps _ page_errors <<<"$pages"
  echo "$alone_p99 $loaded_p99 $poll_errors $page_rps $page_errors"
}

start_crm_with_call "pages bench" "${server_pin[@]}" -- --max-connections-per-address 1000
read -r crm_alone crm_loaded crm_poll_errors crm_pages crm_page_errors < <(run crm)
kill "$crm_pid" 2>/dev/null || true
CRM_PROGRAM=$baseline CRM_TAG=baseline start_crm_with_call "pages bench (baseline)" \
  "${server_pin[@]}" -- --max-connections-per-address 1000
read -r old_alone old_loaded old_poll_errors old_pages old_page_errors < <(run baseline)

times=$(ratio "$crm_pages" "$old_pages")
echo "64 connections reading pages of 100 leads, another agent's poll on 2; server on $cores cores"
echo "crm-server:         poll p99 alone ${crm_alone} ms, under the page load ${crm_loaded} ms; ${crm_pages} pages/s"
echo "$baseline_commit server:     poll p99 alone ${old_alone} ms, under the page load ${old_loaded} ms; ${old_pages} pages/s"
echo "pages per second ${times} times the $baseline_commit server's (target 3); poll p99 under load target < 20 ms"
status=0
below "$crm_loaded" 20 || { echo "pages bench: the poll's p99 is 20 ms or more"; status=1; }
at_least "$times" 3 || { echo "pages bench: fewer than 3 times the pages"; status=1; }
[ "$crm_poll_errors" = 0 ] && [ "$crm_page_errors" = 0 ] || { echo "pages bench: crm-server answered with errors"; status=1; }
exit $status
