#!/usr/bin/env bash
# pc against crm-server in a real X window: the window appears with its caption and size, the
# sign-in screen takes typed credentials, and the workspace opens after the heartbeat.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
shots="$build/screenshots"
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- server log"; tail -20 "$work/server.log" || true; echo "--- pc log"; tail -20 "$work/pc.log" || true; exit 1; }

# A private X server on the first free display.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1366x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

password=e2e-$RANDOM$RANDOM
"$build/bin/crm-server" --host 127.0.0.1 --port 0 --data-dir "$work/server" --seed-demo \
  --demo-password "$password" --relay-step-ms 50 >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
for _ in $(seq 1 150); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
url=$(grep -o 'http://[0-9.:]*' "$work/server.out" | head -n1)
[ -n "$url" ] || fail "crm-server did not start"

# No keychain in this test: the session is simply not saved, and nothing waits for a bus.
APPDATA="$work/appdata" TAVRO_API_BASE_URL="$url" TAVRO_TEST_MODE=1 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$build/bin/pc" >"$work/pc.log" 2>&1 &
pc_pid=$!
pids+=($pc_pid)

wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^pc$' | head -n1) || fail "no window named pc"
geometry=$(xdotool getwindowgeometry "$wid")
echo "$geometry"
echo "$geometry" | grep -q "Geometry: 1280x720" || fail "window is not 1280x720: $geometry"
echo "$geometry" | grep -q "Position: 10,10" || fail "window is not at 10,10: $geometry"

sleep 1.5
import -window root "$shots/e2e_sign_in.png"

# No window manager activates the window here: a click in the e-mail field gives it the focus
# (the field sits in the middle of the card, 358 pixels from the top of the 720-pixel page).
xdotool mousemove --window "$wid" 640 348 click 1
sleep 0.3
xdotool type --delay 15 "agent@tavro.test"
xdotool key Tab
xdotool type --delay 15 "$password"
xdotool key Return

for _ in $(seq 1 100); do grep -q "POST /api/v1/auth/heartbeat 200" "$work/server.log" && break; sleep 0.1; done
grep -q "POST /api/v1/auth/login 200" "$work/server.log" || fail "the server saw no sign-in"
grep -q "POST /api/v1/auth/heartbeat 200" "$work/server.log" || fail "no heartbeat after sign-in"
sleep 1.5
import -window root "$shots/e2e_workspace.png"
kill -0 "$pc_pid" || fail "pc exited"

# Closing the window ends the process, cleanly, even with the due-callback reminder of the demo
# data open over the workspace.
closed_at=$(date +%s%N)
"$build/tests/x11_close_window" "$wid" || fail "the close request was not delivered"
for _ in $(seq 1 200); do kill -0 "$pc_pid" 2>/dev/null || break; sleep 0.1; done
echo "pc ended $(( ($(date +%s%N) - closed_at) / 1000000 )) ms after its window was closed"
if kill -0 "$pc_pid" 2>/dev/null; then
  import -window root "$shots/e2e_close_failed.png" || true
  command -v gdb >/dev/null && gdb -p "$pc_pid" -batch -ex "thread 1" -ex "bt 30" 2>/dev/null | grep -E "^#"
  fail "pc still runs after its window was closed"
fi
set +e; wait "$pc_pid"; code=$?; set -e
[ "$code" -eq 0 ] || fail "pc exited with $code after its window was closed"
echo "pc smoke test passed; screenshots in $shots (e2e_sign_in.png, e2e_workspace.png)"
