/*
 * Encodes and decodes the adb wire formats the simulated device speaks. Outgoing messages,
 * banners, shell v2 packets and sync replies come from pure functions that append little-endian
 * 32-bit fields. Incoming bytes go into one of three readers, which buffer them and hand out one
 * whole frame per next() call. Callers append the bytes that arrived, then call next() until it
 * returns nothing. After its first malformed frame a reader returns nothing more, so callers must
 * check failed() and drop the stream.
 */
#include "protocol/adb_message.h"

#include "protocol/little_endian.h"

#include <QtEndian>

namespace phonesim {

namespace {

void putU32(QByteArray &out, quint32 value)
{
    appendLittleEndian(out, value);
}

quint32 getU32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}

// Only these eight commands are accepted. Any other value fails the reader, and adbCommandName
// prints it as hex.
bool knownCommand(quint32 command)
{
    switch (command) {
    case adb::kSync:
    case adb::kConnect:
    case adb::kAuth:
    case adb::kOpen:
    case adb::kOkay:
    case adb::kClose:
    case adb::kWrite:
    case adb::kTls:
        return true;
    default:
        return false;
    }
}

// The length limit for each request id: DATA chunks may reach kMaxData, and any other id is taken
// as a path of at most kMaxPath. DONE and QUIT get the whole 32-bit range, though next() handles
// them before any limit is checked.
quint32 syncLimit(const QByteArray &id)
{
    if (id == "DATA")
        return sync::kMaxData;
    if (id == "DONE" || id == "QUIT")
        // DONE carries a timestamp in its length field and QUIT nothing that is read.
        return 0xffffffffu;
    return sync::kMaxPath;
}

} // namespace

quint32 adbChecksum(const QByteArray &payload)
{
    quint32 sum = 0;
    // Each byte is added as unsigned, so 0xFF adds 255, not -1.
    for (const char c : payload)
        sum += static_cast<unsigned char>(c);
    return sum;
}

QByteArray encodeAdbMessage(const AdbMessage &message)
{
    QByteArray out;
    out.reserve(adb::kHeaderSize + message.payload.size());
    putU32(out, message.command);
    putU32(out, message.arg0);
    putU32(out, message.arg1);
    putU32(out, quint32(message.payload.size()));
    putU32(out, adbChecksum(message.payload));
    // The magic field is the bitwise complement of the command, and next() rejects any header
    // where this does not hold.
    putU32(out, message.command ^ 0xffffffffu);
    out.append(message.payload);
    return out;
}

QString adbCommandName(quint32 command)
{
    if (knownCommand(command)) {
        // Written little-endian, the command's four bytes are its letters, which gives the "CNXN",
        // "OPEN", ... names.
        char name[4];
        qToLittleEndian(command, name);
        return QString::fromLatin1(name, 4);
    }
    return QStringLiteral("0x%1").arg(command, 8, 16, QLatin1Char('0'));
}

AdbMessageReader::AdbMessageReader(quint32 maxPayload) : _maxPayload(maxPayload) { }

void AdbMessageReader::append(const QByteArray &bytes)
{
    if (failed())
        return;
    // Once every buffered byte has been read out, the buffer is emptied before new bytes go in, so
    // it does not grow across messages.
    if (_offset > 0 && _offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    }
    _buffer.append(bytes);
}

std::optional<AdbMessage> AdbMessageReader::next()
{
    if (failed() || pending() < adb::kHeaderSize)
        return std::nullopt;
    // The header is read in place at _offset. Nothing is consumed until the whole message is
    // present and has passed every check.
    const char *header = _buffer.constData() + _offset;
    AdbMessage message;
    message.command = getU32(header);
    message.arg0 = getU32(header + 4);
    message.arg1 = getU32(header + 8);
    const quint32 length = getU32(header + 12);
    const quint32 check = getU32(header + 16);
    const quint32 magic = getU32(header + 20);
    // The checks run in order (magic, command, length limit, checksum). Each failure sets _error,
    // which makes failed() true and stops all further appends and reads.
    if (magic != (message.command ^ 0xffffffffu)) {
        _error = QStringLiteral("bad magic in a %1 header").arg(adbCommandName(message.command));
        return std::nullopt;
    }
    if (!knownCommand(message.command)) {
        _error = QStringLiteral("unknown command %1").arg(adbCommandName(message.command));
        return std::nullopt;
    }
    // The limit is checked before waiting for the payload, so an oversized header fails at once
    // instead of buffering up to that size.
    if (length > _maxPayload) {
        _error = QStringLiteral("%1 payload of %2 bytes is over the limit of %3")
                     .arg(adbCommandName(message.command))
                     .arg(length)
                     .arg(_maxPayload);
        return std::nullopt;
    }
    if (pending() < adb::kHeaderSize + qsizetype(length))
        return std::nullopt;
    message.payload = _buffer.mid(_offset + adb::kHeaderSize, length);
    // A zero checksum is accepted without comparison. Any other value must equal the byte sum.
    if (check != 0 && check != adbChecksum(message.payload)) {
        _error
            = QStringLiteral("bad checksum in a %1 message").arg(adbCommandName(message.command));
        return std::nullopt;
    }
    _offset += adb::kHeaderSize + length;
    // Consumed bytes are trimmed only when they pass 64 KiB and make up more than half the buffer,
    // which avoids shifting the buffer after every small message. Example: with 100 KiB read out
    // of 150 KiB buffered, 50 KiB remain.
    if (_offset > 64 * 1024 && _offset * 2 > _buffer.size()) {
        _buffer.remove(0, _offset);
        _offset = 0;
    }
    return message;
}

// Text after a NUL is ignored. Without a colon the whole text is the kind, and with only one colon
// just the kind is kept. Pairs with no '=' or an empty key are skipped, and a later duplicate key
// overwrites an earlier one. Example: "device::a=1;features=x,y" gives kind "device", one property
// and two features.
AdbBanner parseAdbBanner(const QByteArray &payload)
{
    AdbBanner banner;
    QByteArray text = payload;
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const qsizetype firstColon = text.indexOf(':');
    if (firstColon < 0) {
        banner.kind = QString::fromUtf8(text);
        return banner;
    }
    banner.kind = QString::fromUtf8(text.left(firstColon));
    // The serial between the first two colons is empty in practice and not used.
    const qsizetype secondColon = text.indexOf(':', firstColon + 1);
    if (secondColon < 0)
        return banner;
    const QList<QByteArray> pairs = text.mid(secondColon + 1).split(';');
    for (const QByteArray &pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0)
            continue;
        const QString key = QString::fromUtf8(pair.left(equals));
        const QString value = QString::fromUtf8(pair.mid(equals + 1));
        if (key == u"features")
            banner.features = value.split(u',', Qt::SkipEmptyParts);
        else
            banner.properties.insert(key, value);
    }
    return banner;
}

QByteArray encodeDeviceBanner(const QMap<QString, QString> &properties, const QStringList &features)
{
    QByteArray banner = "device::";
    // QMap iterates in key order, so the pairs come out sorted by key.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        // A separator inside a value would cut the banner into wrong pairs.
        QString value = it.value();
        value.replace(u';', u' ');
        banner += it.key().toUtf8() + '=' + value.toUtf8() + ';';
    }
    // The features pair is always present and always last, even when the list is empty.
    banner += "features=" + features.join(u',').toUtf8();
    return banner;
}

QByteArray serviceName(const QByteArray &openPayload)
{
    const qsizetype nul = openPayload.indexOf('\0');
    return nul >= 0 ? openPayload.left(nul) : openPayload;
}

// "exec:" takes the rest as the command with no options. A "shell" service needs a colon, and the
// part before it must be exactly "shell" or "shell," followed by comma-separated options. Of pty
// and raw, the last one wins, empty options are skipped, and an unknown option rejects the
// service. Example: "shell,v2,TERM=xterm,pty:ls" gives v2, pty, term "xterm" and command "ls".
std::optional<ShellServiceRequest> parseShellService(const QByteArray &service)
{
    ShellServiceRequest request;
    if (service.startsWith("exec:")) {
        request.command = service.mid(5);
        return request;
    }
    if (!service.startsWith("shell"))
        return std::nullopt;
    const qsizetype colon = service.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QByteArray head = service.left(colon);
    if (head != "shell" && !head.startsWith("shell,"))
        return std::nullopt;
    const QList<QByteArray> arguments = head.split(',');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments.at(i);
        if (argument == "v2")
            request.v2 = true;
        else if (argument == "pty")
            request.pty = true;
        else if (argument == "raw")
            request.pty = false;
        else if (argument.startsWith("TERM="))
            request.term = QString::fromUtf8(argument.mid(5));
        else if (!argument.isEmpty())
            return std::nullopt;
    }
    request.command = service.mid(colon + 1);
    return request;
}

// The framing is 5 bytes: the id byte, then the data length.
QByteArray encodeShellPacket(quint8 id, const QByteArray &data)
{
    QByteArray out;
    out.reserve(5 + data.size());
    out.append(char(id));
    putU32(out, quint32(data.size()));
    out.append(data);
    return out;
}

void ShellPacketReader::append(const QByteArray &bytes)
{
    if (!_failed)
        _buffer.append(bytes);
}

std::optional<ShellPacket> ShellPacketReader::next()
{
    // Five bytes are needed before the length can be read. A length over kMaxPacket fails the
    // reader for good, before any data arrives.
    if (_failed || _buffer.size() < 5)
        return std::nullopt;
    const quint32 length = getU32(_buffer.constData() + 1);
    if (length > shellv2::kMaxPacket) {
        _failed = true;
        return std::nullopt;
    }
    if (_buffer.size() < 5 + qsizetype(length))
        return std::nullopt;
    ShellPacket packet { quint8(_buffer.at(0)), _buffer.mid(5, length) };
    // Each packet is removed from the front as soon as it is read, with no lazy trimming.
    _buffer.remove(0, 5 + length);
    return packet;
}

void SyncRequestReader::append(const QByteArray &bytes)
{
    if (!_failed)
        _buffer.append(bytes);
}

std::optional<SyncRequest> SyncRequestReader::next()
{
    if (_failed || _buffer.size() < 8)
        return std::nullopt;
    const QByteArray id = _buffer.left(4);
    const quint32 length = getU32(_buffer.constData() + 4);
    // DONE and QUIT consume exactly their 8-byte header with empty data, whatever their length
    // field holds.
    if (id == "DONE" || id == "QUIT") {
        _buffer.remove(0, 8);
        return SyncRequest { id, {} };
    }
    if (length > syncLimit(id)) {
        _failed = true;
        return std::nullopt;
    }
    if (_buffer.size() < 8 + qsizetype(length))
        return std::nullopt;
    SyncRequest request { id, _buffer.mid(8, length) };
    _buffer.remove(0, 8 + length);
    return request;
}

QByteArray syncStat(quint32 mode, quint32 size, quint32 mtime)
{
    QByteArray out = "STAT";
    putU32(out, mode);
    putU32(out, size);
    putU32(out, mtime);
    return out;
}

QByteArray syncDirectoryEntry(quint32 mode, quint32 size, quint32 mtime, const QByteArray &name)
{
    QByteArray out = "DENT";
    putU32(out, mode);
    putU32(out, size);
    putU32(out, mtime);
    putU32(out, quint32(name.size()));
    out.append(name);
    return out;
}

// This DONE is padded with 16 zero bytes, the size of the fields a DENT carries after its id.
QByteArray syncListDone()
{
    QByteArray out = "DONE";
    out.append(QByteArray(16, '\0'));
    return out;
}

QByteArray syncData(const QByteArray &chunk)
{
    QByteArray out = "DATA";
    putU32(out, quint32(chunk.size()));
    out.append(chunk);
    return out;
}

// The transfer-ending DONE is 8 bytes: the id and a zero field.
QByteArray syncDone()
{
    QByteArray out = "DONE";
    putU32(out, 0);
    return out;
}

QByteArray syncFail(const QByteArray &message)
{
    QByteArray out = "FAIL";
    putU32(out, quint32(message.size()));
    out.append(message);
    return out;
}

} // namespace phonesim
