#!/usr/bin/env bash
# The active call dialog against crm-server with its demo data: its first frame within 2x an empty
# overlay dialog of the same size (same run, alternating rounds), and under 1 MB of resident memory
# growth over ten minutes' worth of 800 ms status polls.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target crm-server bench_call_dialog >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

CRM_SEED_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
export CRM_SEED_PASSWORD
"$build/bin/crm-server" --host 127.0.0.1 --port 0 --data-dir "$work/server" --seed-demo --quiet \
  --relay-step-ms 600000 >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 150); do
  grep -q "listening on" "$work/server.out" 2>/dev/null && break
  sleep 0.1
done
url=$(sed -n 's/^crm-server listening on \(.*\)$/\1/p' "$work/server.out" | head -n 1)
[ -n "$url" ] || { echo "call_dialog_bench: crm-server did not start" >&2; cat "$work/server.out" >&2; exit 1; }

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
