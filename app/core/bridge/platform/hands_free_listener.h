#pragma once

#include "core/bridge/hands_free_events.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace tavro {

// Keeps the named hands-free serial ports open while the desktop wants to hear of incoming calls,
// the way a head unit keeps its link to the phone: asks the phone for caller identification and
// indicator events, reads what the phone says on its own and announces each ringing call once.
// Ports that cannot be opened (the phone is away) are tried again every few seconds. An AT
// command for a port held here is written through it, since a tty opened exclusively cannot be
// opened a second time.
class HandsFreeListener : public QObject {
    Q_OBJECT

public:
    static constexpr int kRetryMs = 3000;
    using OnCall = std::function<void(const bridge::CallerId &caller)>;

    HandsFreeListener(QStringList ports, OnCall onCall);
    ~HandsFreeListener() override;

    QStringList ports() const { return _ports; }
    // The open port of that name, or null.
    QSerialPort *heldPort(const QString &name) const;

private:
    struct Held {
        QPointer<QSerialPort> port;
        QByteArray partial;
        bridge::IncomingRingTracker tracker;
    };

    void openMissing();
    void read(const QString &name);
    void lost(const QString &name);
    void pollTrackers();

    QStringList _ports;
    OnCall _onCall;
    QHash<QString, Held> _held;
    QTimer _retry;
    QTimer _poll;
    QElapsedTimer _clock;
};

} // namespace tavro
