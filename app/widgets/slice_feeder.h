#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>

namespace tavro {

// Hands a long list to a screen a slice at a time, a few milliseconds of work per turn of the
// event loop, so the window keeps painting and answering while ten thousand rows arrive. The first
// slice is handed over at once.
class SliceFeeder : public QObject {
    Q_OBJECT
public:
    // Work done per turn before the loop gets its turn back.
    static constexpr int kBudgetMs = 8;

    using Step = std::function<void(int from, int to)>;

    explicit SliceFeeder(QObject *parent = nullptr);

    // Calls step(from, to) for consecutive ranges covering [0, count), then done(). A start while
    // another feed runs drops the rest of that one (its done() is not called).
    void start(int count, Step step, std::function<void()> done);
    void cancel();
    bool isRunning() const { return _running; }
    // Slices handed over by the last feed (tests).
    int sliceCount() const { return _slices; }

signals:
    // A feed has ended: handed over whole, dropped by a newer one, or cancelled.
    void ended();

private:
    void _next();
    void _end();

    Step _step;
    std::function<void()> _done;
    int _count = 0;
    int _at = 0;
    int _chunk = 64;
    int _slices = 0;
    quint64 _serial = 0;
    bool _running = false;
};

} // namespace tavro
