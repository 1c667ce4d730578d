#pragma once

class QWidget;

namespace tavro::host {

// Measurement hook for scripts/bench, inactive unless TAVRO_BENCH_PROBE is set: prints
// "first-frame <rss-kB>" when the window is first shown, then, when the variable names an
// object, "ready <rss-kB>" once a visible widget of that name exists, and quits.
void installBenchProbe(QWidget *window);

} // namespace tavro::host
