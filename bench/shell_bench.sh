#!/usr/bin/env bash
# The signed-in workspace idle for a minute with every timer running (bridge in test mode), against
# crm-server with its demo data: CPU time at most 2 % of one core and resident memory growth under
# 1 MB. An empty window measured by the same driver in the same run is the floor.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target crm-server bench_shell >/dev/null

source "$(dirname "$0")/lib/demo_server.sh"
start_demo_server shell_bench

export TAVRO_API_BASE_URL=$url TAVRO_TEST_MODE=1 QT_QPA_PLATFORM=${BENCH_QPA:-offscreen}
export APPDATA=$work/appdata DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
mkdir -p "$APPDATA"
# Both drivers run side by side: each measures only its own process.
"$build/bin/bench_shell" --floor >"$work/floor.txt" &
floor_pid=$!
"$build/bin/bench_shell" >"$work/shell.txt"
wait "$floor_pid"
floor=$(cat "$work/floor.txt")
shell=$(cat "$work/shell.txt")
echo "$floor"
echo "$shell"

field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
awk -v scpu="$(field "$shell" cpu_pct)" -v fcpu="$(field "$floor" cpu_pct)" \
    -v sgrow="$(field "$shell" growth_kb)" -v fgrow="$(field "$floor" growth_kb)" '
BEGIN {
  printf "shell idle CPU %.3f %% of one core (floor %.3f %%, limit 2 %%); RSS growth %d KB (floor %d KB, limit < 1024 KB)\n",
    scpu, fcpu, sgrow, fgrow
  ok = (scpu <= 2.0 && sgrow < 1024)
  print ok ? "shell_bench: PASS" : "shell_bench: FAIL"
  exit ok ? 0 : 1
}'
