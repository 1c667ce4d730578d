#!/usr/bin/env bash
# maskNumbersInText over 1 MB of text against one pass of the same pattern without replacement
# (<= 3x), measured in the same run.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target bench_models >/dev/null
"$build/bin/bench_models" "${BENCH_RUNS:-7}"
