/*
 * Keeps a set of serial ports open, each set to 115200 baud, 8 data bits, no parity, one stop bit
 * and no flow control, and writes the subscription string once per open. Bytes read are cut into
 * lines, and each line goes to that port's ring tracker; any caller a tracker returns is handed to
 * the callback. A repeating timer reopens ports that failed or were lost. A single-shot timer
 * polls the trackers only while one of them is waiting.
 */
#include "core/bridge/platform/hands_free_listener.h"

namespace tavro {

namespace {

// Caller identification and call indicators, asked for as a head unit does after connecting.
const QByteArray kSubscribe = "AT+CLIP=1\rAT+CMER=3,0,0,1\r";
// A gateway that never ends a line is not one; its bytes are dropped past this.
constexpr qsizetype kMaxLine = 1024;

} // namespace

HandsFreeListener::HandsFreeListener(QStringList ports, OnCall onCall)
    : _ports(std::move(ports)), _onCall(std::move(onCall))
{
    // The clock starts before the first open because every tracker call is stamped with its
    // elapsed time.
    _clock.start();
    _retry.setInterval(kRetryMs);
    connect(&_retry, &QTimer::timeout, this, &HandsFreeListener::openMissing);
    _poll.setSingleShot(true);
    connect(&_poll, &QTimer::timeout, this, &HandsFreeListener::pollTrackers);
    openMissing();
    // The first open attempt happens at once in the constructor; the timer only covers later
    // retries.
    _retry.start();
}

HandsFreeListener::~HandsFreeListener()
{
    // The ports have this object as parent. Closing and deleting them here means the QPointers are
    // already null when Qt's child cleanup runs. Ports removed by lost are no longer in _held.
    for (Held &held : _held) {
        if (held.port)
            held.port->close();
        delete held.port;
    }
}

// Null when the port was never opened, has been lost, or is no longer open.
QSerialPort *HandsFreeListener::heldPort(const QString &name) const
{
    const auto it = _held.constFind(name);
    if (it == _held.constEnd() || !it->port || !it->port->isOpen())
        return nullptr;
    return it->port;
}

void HandsFreeListener::openMissing()
{
    for (const QString &name : std::as_const(_ports)) {
        // A held entry whose port has closed is not skipped. The new insert replaces it, and its
        // partial line and tracker state go with it.
        if (heldPort(name))
            continue;
        auto *port = new QSerialPort(this);
        port->setPortName(name);
        if (!port->open(QIODevice::ReadWrite) || !port->setBaudRate(115200)
            || !port->setDataBits(QSerialPort::Data8) || !port->setParity(QSerialPort::NoParity)
            || !port->setStopBits(QSerialPort::OneStop)
            || !port->setFlowControl(QSerialPort::NoFlowControl)) {
            delete port;
            continue;
        }
        // Whatever the phone said while nobody listened belongs to calls long gone.
        port->clear(QSerialPort::Input);
        Held held;
        held.port = port;
        _held.insert(name, held);
        // Only the name is captured, so a port that lost has already removed is no longer found by
        // read.
        connect(port, &QSerialPort::readyRead, this, [this, name] { read(name); });
        connect(port, &QSerialPort::errorOccurred, this,
            [this, name](QSerialPort::SerialPortError error) {
                // Only these two errors drop the port; the retry timer then reopens it within
                // kRetryMs.
                if (error == QSerialPort::ResourceError || error == QSerialPort::PermissionError)
                    lost(name);
            });
        port->write(kSubscribe);
    }
}

// The entry is erased before the port is closed. deleteLater is used because this runs inside the
// port's own errorOccurred emission.
void HandsFreeListener::lost(const QString &name)
{
    const auto it = _held.find(name);
    if (it == _held.end())
        return;
    QSerialPort *port = it->port;
    _held.erase(it);
    if (port) {
        port->close();
        port->deleteLater();
    }
}

void HandsFreeListener::read(const QString &name)
{
    const auto it = _held.find(name);
    if (it == _held.end() || !it->port)
        return;
    Held &held = it.value();
    held.partial += held.port->readAll();
    // The loop takes lines from the front of the buffer. For example, "RING\r\n" gives "RING" and
    // removes 5 bytes. The leftover "\n" then gives an empty line, which is skipped.
    while (true) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < held.partial.size(); ++i) {
            if (held.partial.at(i) == '\r' || held.partial.at(i) == '\n') {
                end = i;
                break;
            }
        }
        if (end < 0)
            break;
        const QString line = QString::fromUtf8(held.partial.left(end)).trimmed();
        held.partial.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        if (const std::optional<bridge::CallerId> caller
            = held.tracker.feed(line, _clock.elapsed()))
            _onCall(*caller);
        // The callback may have stopped the listening.
        if (!_held.contains(name))
            return;
    }
    // Only a remainder with no line end is left here. Beyond 1024 bytes it is thrown away; a
    // shorter fragment waits for the next read.
    if (held.partial.size() > kMaxLine)
        held.partial.clear();
    // An active countdown is not restarted, so steady traffic cannot keep pushing it back. The
    // extra 50 ms makes sure the tracker's wait has passed when the poll runs.
    if (held.tracker.waiting() && !_poll.isActive())
        _poll.start(int(bridge::IncomingRingTracker::kCallerIdWaitMs) + 50);
}

// Every held tracker is polled against the same clock. While any tracker still waits, the next
// poll comes after half the wait time.
void HandsFreeListener::pollTrackers()
{
    bool stillWaiting = false;
    for (Held &held : _held) {
        if (const std::optional<bridge::CallerId> caller = held.tracker.poll(_clock.elapsed()))
            _onCall(*caller);
        stillWaiting = stillWaiting || held.tracker.waiting();
    }
    if (stillWaiting)
        _poll.start(int(bridge::IncomingRingTracker::kCallerIdWaitMs) / 2);
}

} // namespace tavro
