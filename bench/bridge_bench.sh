#!/usr/bin/env bash
# One AT command through the Linux back-end to a socat pty (<= 3x a raw write of the same pty) and a
# full detectUsbDevice with a stand-in adb (<= 2x the same three adb runs back to back), measured in
# the same run.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target bench_bridge stand_in_tool >/dev/null
"$build/bin/bench_bridge" "${BENCH_RUNS:-15}"
