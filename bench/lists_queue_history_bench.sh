#!/usr/bin/env bash
# The queue and history pages holding 10,000 entries: the first screen within 2x the time of the
# same page holding 50, no scroll frame over 16 ms, and under 30 MB more resident memory than the
# 50-entry page. The sizes alternate for several rounds on a shared machine; the first round warms
# caches and fonts and only sets the memory figures, later rounds each keep their best time.
set -euo pipefail
build=${TAVRO_BUILD_DIR:?}
cmake --build "$build" --target bench_lists_queue_history >/dev/null
export QT_QPA_PLATFORM=${BENCH_QPA:-offscreen} TAVRO_TEST_MODE=1
out=$("$build/bin/bench_lists_queue_history")
echo "$out"
awk '
/^(queue|history) n=/ {
  for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  page = $1; n = v["n"]; seen[page, n]++
  if (seen[page, n] == 1) { rss[page, n] = v["rss_kb"]; next }
  if (!((page, n) in first) || v["first_ms"] < first[page, n]) first[page, n] = v["first_ms"]
  if (!((page, n) in frame) || v["max_frame_ms"] < frame[page, n]) frame[page, n] = v["max_frame_ms"]
}
END {
  ok = 1
  split("queue history", pages, " ")
  for (p = 1; p <= 2; p++) {
    page = pages[p]
    ratio = first[page, 10000] / first[page, 50]
    grow = (rss[page, 10000] - rss[page, 50]) / 1024
    printf "%s: first screen %.2f ms vs %.2f ms (ratio %.2f, limit 2); max scroll frame %.2f ms (limit 16); resident +%.1f MB over 50 entries (limit 30)\n",
      page, first[page, 10000], first[page, 50], ratio, frame[page, 10000], grow
    if (ratio >= 2 || frame[page, 10000] > 16 || grow >= 30) ok = 0
  }
  print ok ? "lists_queue_history_bench: PASS" : "lists_queue_history_bench: FAIL"
  exit ok ? 0 : 1
}' <<<"$out"
