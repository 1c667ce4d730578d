#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

class QTimer;

namespace tavro::test {

// Measures how long the GUI thread goes without turning its event loop: a timer on the GUI thread
// beats every few milliseconds, and a thread of its own notes the longest silence between beats.
// A window whose loop does not turn does not repaint either, so this is what an agent sees as a
// frozen window.
class StallWatch : public QObject {
public:
    explicit StallWatch(QObject *parent = nullptr);
    ~StallWatch() override;

    // The longest time between two beats since the start or the last reset, in milliseconds,
    // including a silence still going on.
    qint64 longestStallMs() const;
    void reset();
    // What the GUI thread was doing when the longest silence began (set through mark()).
    QString longestStallAt() const;
    // Names what the GUI thread is about to do, for reports of a stall.
    void mark(const QString &what);
    // Every silence longer than `ms` so far, as "<ms> ms while <mark>", for a report.
    QStringList stallsOver(qint64 ms) const;

private:
    static qint64 nowMs();
    void _watch();

    QTimer *_beat;
    std::atomic<qint64> _lastBeat;
    std::atomic<qint64> _longest { 0 };
    std::atomic<bool> _stop { false };
    // Read and written on the GUI thread only.
    QString _mark;
    QString _longestAt;
    QList<QPair<qint64, QString>> _stalls; // silences over 50 ms
    std::thread _thread;
};

} // namespace tavro::test
