#!/usr/bin/env bash
# The largest answers cost at most twice their floor, measured in the same run: the call dialog's
# first frame for a lead with a 1 MB name against a short name; the call history's first screen with
# 1 MB notes in every row against short notes; the workspace's first frame after sign-in against the
# shell with no pages built.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target bench_big_answers >/dev/null
export QT_QPA_PLATFORM=${BENCH_QPA:-offscreen} TAVRO_TEST_MODE=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export APPDATA=$work/appdata DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
mkdir -p "$APPDATA"
out=$("$build/bin/bench_big_answers")
echo "$out"
awk '
/ ratio=/ {
  for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  printf "%s: %.2f ms against %.2f ms (ratio %.2f, limit 2)\n", $1, v["big_us"] / 1000,
    v["floor_us"] / 1000, v["ratio"]
  seen++
  if (v["ratio"] > 2.0) ok = 0
}
BEGIN { ok = 1 }
END {
  if (seen != 3) ok = 0
  print ok ? "big_answers_bench: PASS" : "big_answers_bench: FAIL"
  exit ok ? 0 : 1
}' <<<"$out"
