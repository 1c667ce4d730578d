#!/usr/bin/env bash
# Against phone-sim, measured in the same run: detectUsbDevice through Debian's adb (<= 1.5x the
# same three adb runs with no work on the phone: "devices -l" and "-s <serial> shell true" twice),
# and an AT command answered by the phone's hands-free modem (<= 2x a raw write and read-back of the
# same bytes through a pty whose other end echoes them).
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target bench_phone_sim phone-sim >/dev/null
if ! command -v adb >/dev/null; then
  echo "phone_sim: Debian's adb is not installed (scripts/deps installs it)"
  exit 1
fi
"$build/bin/bench_phone_sim" "${BENCH_RUNS:-15}"
