#pragma once

// The adb transport as a device speaks it: 24-byte little-endian headers with an optional payload,
// the connection banner, the names of the services a host opens, and the two framings that run
// inside a stream (shell protocol v2 packets and sync requests). Pure functions and readers that
// take bytes as they arrive, so the framing is tested without a socket.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace phonesim {

namespace adb {
constexpr quint32 kSync = 0x434e5953;
constexpr quint32 kConnect = 0x4e584e43;
constexpr quint32 kAuth = 0x48545541;
constexpr quint32 kOpen = 0x4e45504f;
constexpr quint32 kOkay = 0x59414b4f;
constexpr quint32 kClose = 0x45534c43;
constexpr quint32 kWrite = 0x45545257;
constexpr quint32 kTls = 0x534c5453;

constexpr quint32 kVersion = 0x01000000;
// From this version on neither side needs the payload checksum.
constexpr quint32 kVersionSkipChecksum = 0x01000001;
constexpr int kHeaderSize = 24;
// The largest payload any adb version sends; a header announcing more is malformed.
constexpr quint32 kMaxPayloadLimit = 1024 * 1024;
// What this device offers in its banner.
constexpr quint32 kDeviceMaxPayload = 256 * 1024;
} // namespace adb

struct AdbMessage {
    quint32 command = 0;
    quint32 arg0 = 0;
    quint32 arg1 = 0;
    QByteArray payload;

    bool operator==(const AdbMessage &other) const = default;
};

// The sum of the payload's bytes, as old peers check it.
quint32 adbChecksum(const QByteArray &payload);
// Header and payload, checksum filled in (peers that skip it ignore it).
QByteArray encodeAdbMessage(const AdbMessage &message);
// "CNXN", "OPEN", ... or the number in hex for anything else.
QString adbCommandName(quint32 command);

// Cuts a byte stream into messages. The first malformed header (wrong magic, unknown command,
// payload over the limit, checksum that is neither zero nor right) stops the reader for good:
// the connection it came from must be closed.
class AdbMessageReader {
public:
    explicit AdbMessageReader(quint32 maxPayload = adb::kMaxPayloadLimit);

    void setMaxPayload(quint32 maxPayload) { _maxPayload = maxPayload; }
    void append(const QByteArray &bytes);
    // The next whole message, or nothing until more bytes arrive (or after a failure).
    std::optional<AdbMessage> next();
    bool failed() const { return !_error.isEmpty(); }
    QString error() const { return _error; }
    // Bytes held that do not yet form a message.
    qsizetype pending() const { return _buffer.size() - _offset; }

private:
    QByteArray _buffer;
    qsizetype _offset = 0;
    quint32 _maxPayload;
    QString _error;
};

// "<kind>:<serial>:<key>=<value>;...;features=a,b" as both sides send it in CNXN.
struct AdbBanner {
    QString kind;
    QMap<QString, QString> properties;
    QStringList features;
};
AdbBanner parseAdbBanner(const QByteArray &payload);
QByteArray encodeDeviceBanner(
    const QMap<QString, QString> &properties, const QStringList &features);

// A service the host opens that runs a command: "shell:cmd" (raw bytes, no exit code),
// "shell,v2,raw:cmd" or "shell,v2,TERM=x,pty:cmd" (shell protocol v2) and "exec:cmd" (raw bytes).
struct ShellServiceRequest {
    bool v2 = false;
    bool pty = false;
    QString term;
    QByteArray command;
};
std::optional<ShellServiceRequest> parseShellService(const QByteArray &service);
// The service name without its terminating NUL (and anything after one).
QByteArray serviceName(const QByteArray &openPayload);

// Shell protocol v2: one id byte, a 32-bit little-endian length, the data.
namespace shellv2 {
constexpr quint8 kStdin = 0;
constexpr quint8 kStdout = 1;
constexpr quint8 kStderr = 2;
constexpr quint8 kExit = 3;
constexpr quint8 kCloseStdin = 4;
constexpr quint8 kWindowSizeChange = 5;
constexpr quint32 kMaxPacket = 1024 * 1024;
} // namespace shellv2

struct ShellPacket {
    quint8 id = 0;
    QByteArray data;
    bool operator==(const ShellPacket &other) const = default;
};
QByteArray encodeShellPacket(quint8 id, const QByteArray &data);

class ShellPacketReader {
public:
    void append(const QByteArray &bytes);
    std::optional<ShellPacket> next();
    bool failed() const { return _failed; }

private:
    QByteArray _buffer;
    bool _failed = false;
};

// The sync service: requests of a four-letter id, a 32-bit little-endian length and that many
// bytes (a path for LIST, STAT and RECV).
namespace sync {
constexpr quint32 kMaxPath = 1024;
constexpr quint32 kMaxData = 64 * 1024;
} // namespace sync

struct SyncRequest {
    QByteArray id;
    QByteArray data;
    bool operator==(const SyncRequest &other) const = default;
};

class SyncRequestReader {
public:
    void append(const QByteArray &bytes);
    // A request whose length exceeds what its id allows fails the reader.
    std::optional<SyncRequest> next();
    bool failed() const { return _failed; }

private:
    QByteArray _buffer;
    bool _failed = false;
};

QByteArray syncStat(quint32 mode, quint32 size, quint32 mtime);
QByteArray syncDirectoryEntry(quint32 mode, quint32 size, quint32 mtime, const QByteArray &name);
QByteArray syncListDone();
QByteArray syncData(const QByteArray &chunk);
QByteArray syncDone();
QByteArray syncFail(const QByteArray &message);

} // namespace phonesim
