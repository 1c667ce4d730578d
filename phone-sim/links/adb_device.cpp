/*
 * Serves an adb device over TCP on 127.0.0.1. AdbDevice owns the listening server and one
 * Connection per accepted socket. A Connection decodes adb messages from its socket, answers the
 * host's CNXN, and opens streams for the sync and shell services. Shell commands run to completion
 * through ShellInterpreter when their stream opens, and sync requests are answered from
 * PhoneStorage. Either way the reply bytes are queued on the stream and sent by pump, one WRITE
 * per host OKAY. setLinked closes the server and cuts every connection to model a pulled cable.
 */
#include "links/adb_device.h"

#include "phone/command_log.h"
#include "phone/phone_state.h"
#include "phone/phone_storage.h"
#include "shell/shell_interpreter.h"

#include <QTimer>

namespace phonesim {

namespace {

// Shell protocol v2 packets are cut at this size; the adb message size cuts them further.
constexpr qsizetype kPacketChunk = 64 * 1024;

// Splits data into shell protocol packets of at most 64 KiB each, so 150 KiB of stdout becomes
// packets of 64, 64 and 22 KiB. Empty data gives no packet at all.
QByteArray packets(quint8 id, const QByteArray &data)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += kPacketChunk)
        out += encodeShellPacket(id, data.mid(at, kPacketChunk));
    return out;
}

QByteArray toTerminal(QByteArray text)
{
    // CRLF is first folded to LF so that text already using CRLF does not end up with CR CR LF:
    // a\r\nb\n becomes a\r\nb\r\n.
    text.replace("\r\n", "\n");
    text.replace("\n", "\r\n");
    return text;
}

} // namespace

// One TCP connection from an adb server: the transport and its streams.
class AdbDevice::Connection : public QObject {
public:
    // Parented to the device, so it is deleted with the device. The socket is parented to the
    // connection, so it is deleted with the connection.
    Connection(AdbDevice &device, QTcpSocket *socket)
        : QObject(&device), _device(device), _socket(socket)
    {
        _socket->setParent(this);
        // Turns off Nagle's algorithm so that small messages such as OKAY go out at once.
        _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(_socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

    // Used when the message stream cannot be decoded and when the cable is pulled. Deletion is
    // deferred, so the caller may still be inside one of this object's methods.
    void cut()
    {
        _socket->abort();
        deleteLater();
    }

private:
    enum class Kind { Shell, Sync };
    struct Stream {
        // This side's id for the stream, also its key in _streams.
        quint32 localId = 0;
        // The host's id, given with OPEN and taken again from each OKAY.
        quint32 remoteId = 0;
        Kind kind = Kind::Shell;
        // Bytes still to send; pump takes them off the front.
        QByteArray outgoing;
        bool awaitingOkay = false;
        // Set once all replies are queued; the stream is closed as soon as outgoing runs dry.
        bool closeWhenSent = false;
        SyncRequestReader sync;
    };

    void send(quint32 command, quint32 arg0, quint32 arg1, const QByteArray &payload = {})
    {
        _socket->write(encodeAdbMessage({ command, arg0, arg1, payload }));
    }

    void read()
    {
        // Every complete message is handled before a decoding failure is checked, so messages
        // ahead of a broken one still take effect.
        _reader.append(_socket->readAll());
        while (std::optional<AdbMessage> message = _reader.next())
            handle(*message);
        if (_reader.failed()) {
            _device._log.event(QStringLiteral("adb connection closed: ") + _reader.error());
            cut();
        }
    }

    void handle(const AdbMessage &message)
    {
        switch (message.command) {
        case adb::kConnect:
            handshake(message);
            break;
        case adb::kOpen:
            // Streams are opened only after the CNXN handshake.
            if (_online)
                open(message);
            break;
        case adb::kOkay:
            if (Stream *stream = find(message.arg1)) {
                // arg0 is the host's id and arg1 this side's. The OKAY frees the stream for its
                // next WRITE.
                stream->remoteId = message.arg0;
                stream->awaitingOkay = false;
                pump(message.arg1);
            }
            break;
        case adb::kWrite:
            if (Stream *stream = find(message.arg1)) {
                // Every WRITE from the host is acknowledged at once, before its data is looked at.
                send(adb::kOkay, stream->localId, stream->remoteId);
                received(message.arg1, message.payload);
            }
            break;
        case adb::kClose:
            // An unknown id is ignored, since removing a missing key does nothing.
            _streams.remove(message.arg1);
            break;
        default:
            // AUTH answers an AUTH this phone never sends; STLS is not offered.
            break;
        }
    }

    void handshake(const AdbMessage &message)
    {
        const AdbBanner host = parseAdbBanner(message.payload);
        const PhoneIdentity &id = _device._phone.identity();
        const QByteArray banner
            = encodeDeviceBanner({ { QStringLiteral("ro.product.name"), id.product },
                                     { QStringLiteral("ro.product.model"), id.model },
                                     { QStringLiteral("ro.product.device"), id.device } },
                { QStringLiteral("shell_v2") });
        // Answers with the lower of the host's version and the version that skips checksums.
        const quint32 version = qMin(message.arg0, adb::kVersionSkipChecksum);
        // The host's maximum payload, capped at this side's and raised to at least 4096, so a host
        // offering 256 bytes still gets 4096-byte writes.
        _maxPayload = qMax<quint32>(4096, qMin(message.arg1, adb::kDeviceMaxPayload));
        // The banner lists shell_v2, which is what lets the host ask for shell protocol v2.
        send(adb::kConnect, version, adb::kDeviceMaxPayload, banner);
        _online = true;
        _device._log.event(QStringLiteral("adb host connected (%1)").arg(host.kind));
    }

    void open(const AdbMessage &message)
    {
        const QByteArray service = serviceName(message.payload);
        const quint32 remote = message.arg0;
        // Ids count up from 1 on each connection, so 0 never names a stream.
        const quint32 local = _nextId++;
        // A sync stream needs only the OKAY now; its requests arrive later as WRITE data.
        if (service == "sync:") {
            Stream stream;
            stream.localId = local;
            stream.remoteId = remote;
            stream.kind = Kind::Sync;
            _streams.insert(local, stream);
            send(adb::kOkay, local, remote);
            return;
        }
        const std::optional<ShellServiceRequest> shell = parseShellService(service);
        // An interactive shell (no command) needs a terminal this phone does not offer.
        if (!shell || shell->command.isEmpty()) {
            // A CLOSE with local id 0 refuses the open, since no stream was made.
            send(adb::kClose, 0, remote);
            return;
        }
        Stream stream;
        stream.localId = local;
        stream.remoteId = remote;
        stream.kind = Kind::Shell;
        // The command runs to completion here, before the OKAY, and its whole output is queued.
        // Nothing is streamed while it runs.
        const ShellResult result = _device._shell.run(QString::fromUtf8(shell->command));
        _device._log.shell(
            service.startsWith("exec:") ? QStringLiteral("exec") : QStringLiteral("shell"),
            shell->command, result.ran, result.exitCode);
        if (shell->v2) {
            const QByteArray out = shell->pty ? toTerminal(result.out) : result.out;
            const QByteArray err = shell->pty ? toTerminal(result.err) : result.err;
            // Stdout packets come first, then stderr packets, then the exit packet, which carries
            // only the low byte of the exit code: an exit code of 257 arrives as 1.
            stream.outgoing = packets(shellv2::kStdout, out) + packets(shellv2::kStderr, err)
                + encodeShellPacket(shellv2::kExit, QByteArray(1, char(result.exitCode & 0xff)));
        } else {
            // Without the shell protocol both streams share the terminal and the exit code is lost.
            stream.outgoing = shell->pty || !service.startsWith("exec:")
                ? toTerminal(result.out + result.err)
                : result.out + result.err;
        }
        stream.closeWhenSent = true;
        _streams.insert(local, stream);
        send(adb::kOkay, local, remote);
        // The first chunk goes out right after the OKAY, since a new stream is not waiting for
        // one.
        pump(local);
    }

    void received(quint32 local, const QByteArray &data)
    {
        Stream *stream = find(local);
        if (!stream || stream->kind != Kind::Sync)
            return; // Shell input: the phone's commands read none.
        stream->sync.append(data);
        // Stops taking requests once one of them has closed the stream, so requests after QUIT or
        // a refusal are ignored.
        while (!stream->closeWhenSent) {
            const std::optional<SyncRequest> request = stream->sync.next();
            if (!request)
                break;
            syncRequest(*stream, *request);
        }
        // A request the reader cannot parse ends the stream with a FAIL.
        if (stream->sync.failed() && !stream->closeWhenSent) {
            stream->outgoing += syncFail("bad sync request");
            stream->closeWhenSent = true;
        }
        pump(local);
    }

    void syncRequest(Stream &stream, const SyncRequest &request)
    {
        PhoneStorage &storage = _device._storage;
        // QUIT is the only request not logged.
        if (request.id != "QUIT")
            _device._log.sync(request.id, request.data);
        const QString path = QString::fromUtf8(request.data);
        if (request.id == "STAT") {
            const std::optional<PhoneStorage::Entry> entry = storage.stat(path);
            // A path that does not exist is answered with mode, size and time all zero.
            stream.outgoing += entry ? syncStat(entry->mode, quint32(entry->size),
                                   quint32(entry->modified.toSecsSinceEpoch()))
                                     : syncStat(0, 0, 0);
        } else if (request.id == "LIST") {
            if (const auto entries = storage.list(path)) {
                const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
                // The . and .. entries are made up here and stamped with the current time, ahead
                // of the folder's own entries.
                stream.outgoing += syncDirectoryEntry(040771, 3452, now, ".");
                stream.outgoing += syncDirectoryEntry(040771, 3452, now, "..");
                for (const PhoneStorage::Entry &entry : *entries) {
                    stream.outgoing += syncDirectoryEntry(entry.mode, quint32(entry.size),
                        quint32(entry.modified.toSecsSinceEpoch()), entry.name.toUtf8());
                }
            }
            // DONE ends the listing in every case, so a path that cannot be listed reads as an
            // empty folder.
            stream.outgoing += syncListDone();
        } else if (request.id == "RECV") {
            PhoneStorage::Error error = PhoneStorage::Error::None;
            const std::optional<QByteArray> content = storage.read(path, &error);
            // Reported with the storage's error text; the stream stays open for further requests.
            if (!content) {
                stream.outgoing
                    += syncFail("open failed: " + PhoneStorage::errorText(error).toUtf8());
                return;
            }
            // Each DATA holds at most sync::kMaxData bytes of the file and DONE marks its end. An
            // empty file is a lone DONE.
            for (qsizetype at = 0; at < content->size(); at += sync::kMaxData)
                stream.outgoing += syncData(content->mid(at, sync::kMaxData));
            stream.outgoing += syncDone();
        } else if (request.id == "QUIT") {
            stream.closeWhenSent = true;
        } else if (request.id == "SEND") {
            // Nothing is written to storage through sync; every push is refused.
            stream.outgoing += syncFail("couldn't create file: Read-only file system");
            stream.closeWhenSent = true;
        } else {
            stream.outgoing += syncFail("unknown sync request " + request.id.toHex());
            stream.closeWhenSent = true;
        }
    }

    // One write at a time: the next waits for the host's OKAY.
    void pump(quint32 local)
    {
        Stream *stream = find(local);
        // Nothing is sent while a WRITE is still unacknowledged; the OKAY handler calls pump
        // again.
        if (!stream || stream->awaitingOkay)
            return;
        if (!stream->outgoing.isEmpty()) {
            // At most _maxPayload bytes go in each WRITE. With 10000 bytes queued and 4096
            // allowed, WRITEs of 4096, 4096 and 1808 bytes go out, each after the previous OKAY.
            const QByteArray chunk = stream->outgoing.left(_maxPayload);
            stream->outgoing.remove(0, chunk.size());
            send(adb::kWrite, stream->localId, stream->remoteId, chunk);
            stream->awaitingOkay = true;
            return;
        }
        // Reached only with nothing queued and no WRITE pending, so CLOSE follows the
        // acknowledgement of the last byte.
        if (stream->closeWhenSent) {
            send(adb::kClose, stream->localId, stream->remoteId);
            _streams.remove(local);
        }
    }

    Stream *find(quint32 local)
    {
        const auto it = _streams.find(local);
        // The pointer points into the hash and holds only until _streams gains or loses an entry.
        return it == _streams.end() ? nullptr : &it.value();
    }

    AdbDevice &_device;
    QTcpSocket *_socket;
    AdbMessageReader _reader;
    QHash<quint32, Stream> _streams;
    quint32 _nextId = 1;
    // Used until the handshake sets the agreed value.
    quint32 _maxPayload = 4096;
    // Becomes true with the CNXN reply; until then OPEN is ignored.
    bool _online = false;
};

AdbDevice::AdbDevice(PhoneState &phone, ShellInterpreter &shell, PhoneStorage &storage,
    CommandLog &log, QObject *parent)
    : QObject(parent), _phone(phone), _shell(shell), _storage(storage), _log(log)
{
    connect(&_server, &QTcpServer::newConnection, this, &AdbDevice::acceptConnections);
}

AdbDevice::~AdbDevice() = default;

bool AdbDevice::listen(quint16 port)
{
    if (!_server.listen(QHostAddress::LocalHost, port))
        return false;
    // Keeps the port actually bound, which matters when 0 was asked for. setLinked(true) listens
    // on that port again, so serial stays the same.
    _port = _server.serverPort();
    return true;
}

QString AdbDevice::serial() const
{
    // The host:port form that adb connect takes.
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

void AdbDevice::setLinked(bool linked)
{
    // isListening stands for the cable state, so a repeated call changes nothing.
    if (linked == _server.isListening())
        return;
    if (!linked) {
        _server.close();
        // The QPointer is null for connections already deleted after a disconnect.
        for (const QPointer<Connection> &connection : std::as_const(_connections)) {
            if (connection)
                connection->cut();
        }
        _connections.clear();
        return;
    }
    _server.listen(QHostAddress::LocalHost, _port);
}

void AdbDevice::acceptConnections()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        auto *connection = new Connection(*this, socket);
        // Entries of connections that deleted themselves are dropped here, so the list does not
        // grow with every reconnect.
        _connections.removeAll(nullptr);
        _connections.append(connection);
    }
}

} // namespace phonesim
