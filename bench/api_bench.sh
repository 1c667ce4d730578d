#!/usr/bin/env bash
# ApiService::ping on loopback against crm-server (<= 1.3x) against a bare QNetworkAccessManager GET
# of the same route, medians of many alternating runs measured in the same process.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target crm-server bench_api >/dev/null
"$build/bin/bench_api" "$build/bin/crm-server" "${BENCH_RUNS:-2000}"
