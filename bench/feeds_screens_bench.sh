#!/usr/bin/env bash
# Long lists on the messages screen and the notification centre: the first screen of 10,000 threads,
# of a 2,000-message conversation and of a 10,000-entry feed within 2x the time of 50 entries; no
# scroll frame over 16 ms; a 100 KB message without a frame over 50 ms. The driver serves its own
# data from a scripted server in the same process and prints one line per measure and a verdict.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target bench_feeds_screens >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAVRO_TEST_MODE=1 QT_QPA_PLATFORM=${BENCH_QPA:-offscreen}
export APPDATA=$work/appdata DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
mkdir -p "$APPDATA"
"$build/bin/bench_feeds_screens"
