// What an adb host sends a phone: the message reader gives the same messages however the bytes
// arrive, every message it gives encodes back to the bytes it took, and it stops for good at the
// first malformed header. The stream framings (shell protocol v2, sync requests) and the banner and
// service readers run on the same bytes.
#include "models_fuzz_support.h"
#include "protocol/adb_message.h"

#include <QList>

namespace {

using namespace phonesim;

// The messages one reader gave, and whether it ended in its failed state.
struct Read {
    QList<AdbMessage> messages;
    bool failed = false;
};

// Feeds the bytes in slices of `chunk` (the last may be shorter) and drains next() after each, so
// a message split across slices must be held until it is whole.
Read readAll(const QByteArray &bytes, qsizetype chunk)
{
    AdbMessageReader reader;
    Read read;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        reader.append(bytes.mid(at, chunk));
        while (const std::optional<AdbMessage> message = reader.next())
            read.messages.append(*message);
    }
    read.failed = reader.failed();
    return read;
}

// The same slicing loop for any reader with append, next and failed; the failure comes back
// through `failed`.
template<typename Reader, typename Item>
QList<Item> readFramed(const QByteArray &bytes, qsizetype chunk, bool *failed)
{
    Reader reader;
    QList<Item> items;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        reader.append(bytes.mid(at, chunk));
        while (const std::optional<Item> item = reader.next())
            items.append(*item);
    }
    *failed = reader.failed();
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    // The first byte is needed to choose the slice size.
    if (size == 0)
        return 0;
    // The slice size is 1 to 31; a first byte of 0x40 gives 64 % 31 = 2, so slices of 3.
    const qsizetype chunk = 1 + data[0] % 31;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // One append of the whole buffer, the reference the sliced read must match.
    const Read whole = readAll(bytes, qMax<qsizetype>(1, bytes.size()));
    const Read pieces = readAll(bytes, chunk);
    fuzz::check(whole.messages == pieces.messages, "messages do not depend on how bytes arrive");
    fuzz::check(whole.failed == pieces.failed, "failure does not depend on how bytes arrive");
    QByteArray consumed;
    for (const AdbMessage &message : whole.messages) {
        fuzz::check(
            quint32(message.payload.size()) <= adb::kMaxPayloadLimit, "payload within limit");
        // Re-encodings in the order read, so each lines up with where its message sat in the
        // input.
        consumed += encodeAdbMessage(message);
        // The banner is parsed for the sanitizers only; its result is not used.
        if (message.command == adb::kConnect)
            parseAdbBanner(message.payload);
        if (message.command == adb::kOpen) {
            const QByteArray service = serviceName(message.payload);
            fuzz::check(!service.contains('\0'), "service name ends at its NUL");
            if (const std::optional<ShellServiceRequest> shell = parseShellService(service))
                fuzz::check(service.endsWith(shell->command), "the command is the service's tail");
        }
    }
    // Checksums may be zero in the input; the re-encoding always fills them, so compare headers
    // without that field.
    fuzz::check(consumed.size() <= bytes.size(), "no more bytes taken than given");
    // A message with a 5-byte payload takes kHeaderSize + 5 bytes; bytes 16 to 19 of each header
    // are skipped as the checksum.
    for (qsizetype at = 0, i = 0; i < whole.messages.size(); ++i) {
        const qsizetype length = adb::kHeaderSize + whole.messages.at(i).payload.size();
        fuzz::check(bytes.mid(at, 16) == consumed.mid(at, 16), "header read back");
        fuzz::check(bytes.mid(at + 20, length - 20) == consumed.mid(at + 20, length - 20),
            "magic and payload read back");
        at += length;
    }

    bool wholeFailed = false;
    bool piecesFailed = false;
    // The shell framing reads the same bytes from their start, once whole and once in slices.
    const auto packets
        = readFramed<ShellPacketReader, ShellPacket>(bytes, bytes.size(), &wholeFailed);
    fuzz::check(packets == readFramed<ShellPacketReader, ShellPacket>(bytes, chunk, &piecesFailed)
            && wholeFailed == piecesFailed,
        "shell packets do not depend on how bytes arrive");
    QByteArray reencoded;
    for (const ShellPacket &packet : packets)
        reencoded += encodeShellPacket(packet.id, packet.data);
    // The reader may stop at a failure or an incomplete tail, so the re-encoded packets need only
    // be a prefix of the input.
    fuzz::check(bytes.startsWith(reencoded), "shell packets read back");

    const auto requests
        = readFramed<SyncRequestReader, SyncRequest>(bytes, bytes.size(), &wholeFailed);
    fuzz::check(requests == readFramed<SyncRequestReader, SyncRequest>(bytes, chunk, &piecesFailed)
            && wholeFailed == piecesFailed,
        "sync requests do not depend on how bytes arrive");
    for (const SyncRequest &request : requests) {
        fuzz::check(request.id.size() == 4, "request ids have four letters");
        // DATA requests carry file contents rather than a path, so the path limit does not apply
        // to them.
        if (request.id != "DATA")
            fuzz::check(quint32(request.data.size()) <= sync::kMaxPath, "paths within limit");
    }
    return 0;
}
