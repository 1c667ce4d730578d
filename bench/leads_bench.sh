#!/usr/bin/env bash
# The leads screen with 10,000 leads (offscreen, telephony bridge in test mode): one keystroke in
# the search re-filters and repaints within 16 ms, the first screen takes under 2x the time of 100
# leads, and no scroll frame takes over 16 ms.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target bench_leads >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAVRO_TEST_MODE=1 QT_QPA_PLATFORM=${BENCH_QPA:-offscreen}
export APPDATA=$work/appdata DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
mkdir -p "$APPDATA"
"$build/bin/bench_leads"
