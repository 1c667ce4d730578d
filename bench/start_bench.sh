#!/usr/bin/env bash
# pc start to first frame (<= 3x) and resident memory at sign-in (<= 1.5x) against a minimal window.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target pc bench_minimal_window bench_start >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :96 -screen 0 1366x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  trap 'kill $xvfb' EXIT
  export DISPLAY=:96
  sleep 1
fi
"$build/bin/bench_start" "$build/bin/pc" "$build/bin/bench_minimal_window" "${BENCH_RUNS:-9}"
