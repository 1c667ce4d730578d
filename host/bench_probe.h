#pragma once

class QWidget;

namespace tavro::host {

// Measurement hook for scripts/bench, inactive unless TAVRO_BENCH_PROBE is set: prints
// "first-frame <rss-kB>" when the window is first shown, then, when the variable names an
// object, "ready <rss-kB>" once a visible widget of that name exists, and quits.
void installBenchProbe(QWidget *window);

// This process's resident memory (VmRSS) in kB, or -1 where /proc does not tell it.
long residentKb();

} // namespace tavro::host
