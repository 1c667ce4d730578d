#!/usr/bin/env bash
# The active call dialog against crm-server with its demo data: its first frame within 2x an empty
# overlay dialog of the same size (same run, alternating rounds), and under 1 MB of resident memory
# growth over ten minutes' worth of 800 ms status polls.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target crm-server bench_call_dialog >/dev/null

source "$(dirname "$0")/lib/demo_server.sh"
start_demo_server call_dialog_bench --relay-step-ms 600000

export TAVRO_API_BASE_URL=$url TAVRO_TEST_MODE=1 QT_QPA_PLATFORM=${BENCH_QPA:-offscreen}
export APPDATA=$work/appdata DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
mkdir -p "$APPDATA"
out=$("$build/bin/bench_call_dialog")
echo "$out"
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$out" | head -n 1; }
awk -v ratio="$(field ratio)" -v grow="$(field growth_kb)" -v polls="$(field polls)" '
BEGIN {
  printf "call dialog first frame %.2fx an empty overlay dialog (limit 2x); RSS growth %d KB over %d polls (limit < 1024 KB)\n",
    ratio, grow, polls
  ok = (ratio <= 2.0 && grow < 1024 && polls >= 750)
  print ok ? "call_dialog_bench: PASS" : "call_dialog_bench: FAIL"
  exit ok ? 0 : 1
}'
