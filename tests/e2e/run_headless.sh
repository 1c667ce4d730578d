#!/usr/bin/env bash
# scripts/run on a machine without a display, as a person would use it: the client comes up under
# Xvfb with a VNC server on 127.0.0.1, an agent signs in with no keyring prompt in the way and the
# sealed session is saved, the simulated phone links as the agent's companion phone (the
# dashboard and devices page are photographed), and Ctrl+C to the run's process group stops every
# process it started: nothing left running, nothing left unreaped (reap_orphans names any such
# process).
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
source_dir=${TAVRO_SOURCE_DIR:?}
shots="$build/screenshots"
mkdir -p "$shots"
work=$(mktemp -d)
run_pid=
reaper_pid=
cleanup() {
  [ -n "$run_pid" ] && kill -KILL -- "-$run_pid" 2>/dev/null || true
  [ -n "$reaper_pid" ] && wait "$reaper_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- run output"; cat "$work/run.out" 2>/dev/null || true
  echo "--- pc log"; tail -20 "$work/run/pc.log" 2>/dev/null || true
  exit 1
}

mark="headless-run-test-$$-$RANDOM"
# No display, no desktop bus: what a server reached over ssh looks like.
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u APPDATA \
  TAVRO_RUN_DATA="$work/run" TAVRO_RUN_PORT=0 TAVRO_RUN_SHOT_DELAY=1 TAVRO_BUILD_DIR="$build" \
  HEADLESS_RUN_TEST_MARK="$mark" \
  "$build/tests/reap_orphans" "$work/run.pid" -- "$source_dir/scripts/run" --no-build \
  >"$work/run.out" 2>&1 </dev/null &
reaper_pid=$!
for _ in $(seq 1 50); do [ -s "$work/run.pid" ] && break; sleep 0.1; done
run_pid=$(cat "$work/run.pid")

for _ in $(seq 1 600); do
  grep -q "Stop with Ctrl+C" "$work/run.out" && break
  kill -0 "$reaper_pid" 2>/dev/null || fail "scripts/run ended early"
  sleep 0.1
done
grep -q "Stop with Ctrl+C" "$work/run.out" || fail "scripts/run never said how to stop it"
cat "$work/run.out"

# The VNC server answers on loopback with the RFB greeting.
vnc_port=$(grep -oE '^VNC: 127\.0\.0\.1:[0-9]+' "$work/run.out" | cut -d: -f3)
[ -n "$vnc_port" ] || fail "no VNC address printed"
exec 4<>"/dev/tcp/127.0.0.1/$vnc_port" || fail "nothing listens on the VNC port $vnc_port"
read -r -t 5 greeting <&4 || true
exec 4>&-
[[ $greeting == RFB\ 003.* ]] || fail "the VNC port answered '$greeting', not RFB"
grep -q "(password: " <<<"$(grep '^VNC:' "$work/run.out")" || fail "the VNC server has no password"

# Sign in on the client's display, as a VNC viewer would type it.
display=$(grep -oE 'Xvfb \(:[0-9]+\)' "$work/run.out" | grep -oE ':[0-9]+')
password=$(cat "$work/run/seed-password")
export DISPLAY=$display
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^pc$' | head -n1) || fail "no window named pc"
xdotool mousemove --window "$wid" 640 348 click 1
sleep 0.3
xdotool type --delay 15 "agent@tavro.test"
xdotool key Tab
xdotool type --delay 15 "$password"
started=$(date +%s%N)
xdotool key Return
session="$work/run/appdata/TAVRO_Nuvaline/session.json"
for _ in $(seq 1 150); do grep -q '"token"' "$session" 2>/dev/null && break; sleep 0.1; done
grep -q '"token"' "$session" 2>/dev/null || fail "no sealed session was saved: the keyring did not answer"
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
echo "signed in and saved the sealed session ${elapsed_ms} ms after Return"
# A keyring prompt would hold the sealing for seconds (and cover the window).
[ "$elapsed_ms" -lt 4000 ] || fail "sign-in took ${elapsed_ms} ms: something waited for a keyring"
grep -q "$password" "$session" && fail "the session file holds the password"
# The simulated phone linked itself as the agent's companion phone.
for _ in $(seq 1 100); do grep -q "companion linked" "$work/run/phone-sim.log" && break; sleep 0.1; done
grep -q "companion linked" "$work/run/phone-sim.log" || fail "phone-sim never linked as the companion"
# Demo callbacks are due: their reminder pops up; Escape puts it off.
sleep 1
xdotool key Escape
sleep 2
import -window root "$shots/run_headless_signed_in.png" || true
# The devices page, second in the sidebar.
xdotool mousemove --window "$wid" 93 155 click 1
sleep 2
import -window root "$shots/run_headless_devices.png" || true

# Ctrl+C reaches the whole foreground group, as a terminal sends it.
kill -INT -- "-$run_pid"
for _ in $(seq 1 200); do kill -0 "$reaper_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$reaper_pid" 2>/dev/null && fail "scripts/run still runs 20 s after Ctrl+C"
set +e
wait "$reaper_pid"
code=$?
set -e
reaper_pid=
cat "$work/run.out" | grep "reap_orphans" || true
[ "$code" -ne 99 ] || fail "scripts/run left processes behind (listed above)"
[ "$code" -eq 130 ] || fail "scripts/run ended with $code after Ctrl+C, not 130"

# Nothing anywhere still carries the run's environment (a daemon that left the process tree).
left=$(grep -lsz "^HEADLESS_RUN_TEST_MARK=$mark\$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true)
if [ -n "$left" ]; then
  ps -o pid,stat,comm -p $left || true
  kill -KILL $left 2>/dev/null || true
  fail "processes of the run are still there"
fi
run_pid=
echo "headless run test passed; screenshot in $shots/run_headless_signed_in.png"
