#!/usr/bin/env bash
# The workspace with the dashboard in front running its full self-test every 3 seconds (bridge in
# test mode), against crm-server with its demo data: the window never stops drawing for more than
# 50 ms while a self-test runs. An empty window measured by the same driver in the same run is the
# floor.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target crm-server bench_dashboard >/dev/null

source "$(dirname "$0")/lib/demo_server.sh"
start_demo_server dashboard_bench

export TAVRO_API_BASE_URL=$url TAVRO_TEST_MODE=1 QT_QPA_PLATFORM=${BENCH_QPA:-offscreen}
export APPDATA=$work/appdata DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
mkdir -p "$APPDATA"
"$build/bin/bench_dashboard" --floor >"$work/floor.txt" &
floor_pid=$!
"$build/bin/bench_dashboard" >"$work/dashboard.txt"
wait "$floor_pid"
floor=$(cat "$work/floor.txt")
dash=$(cat "$work/dashboard.txt")
echo "$floor"
echo "$dash"

field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
awk -v d="$(field "$dash" longest_selftest_ms)" -v f="$(field "$floor" longest_ms)" \
    -v n="$(field "$dash" selftests)" '
BEGIN {
  printf "dashboard longest frame gap during the self-test %d ms (floor %d ms, ratio %.2f, limit 50 ms) over %d runs\n",
    d, f, (f > 0 ? d / f : d), n
  ok = (d <= 50 && n >= 3)
  print ok ? "dashboard_bench: PASS" : "dashboard_bench: FAIL"
  exit ok ? 0 : 1
}'
