// phone-sim's framings as pure functions: adb messages and banners, service names, shell
// protocol v2 packets, sync requests and answers, AT command lines.
#include "protocol/adb_message.h"
#include "protocol/at_command.h"

#include <QTest>
#include <QtEndian>

using namespace phonesim;

// Registers these types so they can be test-data columns and be fetched with QFETCH.
Q_DECLARE_METATYPE(AdbMessage)
Q_DECLARE_METATYPE(std::optional<ShellServiceRequest>)
Q_DECLARE_METATYPE(QList<AtCommand>)

namespace {

// Little-endian 32-bit field, the form these tests expect in adb headers, sync requests and shell
// packets; for example u32(2) gives the bytes 02 00 00 00.
QByteArray u32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A raw 24-byte adb header with its six fields in wire order. It is built by hand, not by
// encodeAdbMessage, so rows can carry a wrong magic, checksum or length.
QByteArray header(
    quint32 command, quint32 arg0, quint32 arg1, quint32 length, quint32 check, quint32 magic)
{
    return u32(command) + u32(arg0) + u32(arg1) + u32(length) + u32(check) + u32(magic);
}

// Expected command for atLine rows. The defaults make at("+CLCC") an action with an empty
// argument, and at("") the bare AT.
AtCommand at(
    const char *name, AtCommand::Form form = AtCommand::Form::Action, const char *argument = "")
{
    return AtCommand { QString::fromLatin1(name), form, QString::fromLatin1(argument) };
}

} // namespace

class PhoneSimProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void messageRoundTrip_data();
    void messageRoundTrip();
    void messageHeaderBytes();
    void malformedHeaders_data();
    void malformedHeaders();
    void banner_data();
    void banner();
    void deviceBanner();
    void shellService_data();
    void shellService();
    void shellPackets();
    void syncRequests_data();
    void syncRequests();
    void syncAnswers();
    void atLine_data();
    void atLine();
    void atSplitter_data();
    void atSplitter();
};

// Each row is one message that is encoded twice and then read back.
void PhoneSimProtocolTest::messageRoundTrip_data()
{
    QTest::addColumn<AdbMessage>("message");
    // A connect message whose payload is a host banner, like the ones banner() parses.
    QTest::newRow("connect") << AdbMessage { adb::kConnect, adb::kVersionSkipChecksum, 1024 * 1024,
        "host::features=shell_v2,cmd" };
    // The length 21 keeps the trailing NUL that adb puts after a service name.
    QTest::newRow("open") << AdbMessage { adb::kOpen, 17, 0,
        QByteArray("shell,v2,raw:getprop", 21) };
    QTest::newRow("okay without payload") << AdbMessage { adb::kOkay, 1, 17, {} };
    // All 256 byte values, repeated 40 times, give a 10240-byte payload. No byte value may be
    // treated as special.
    QTest::newRow("write with every byte value") << [] {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        return AdbMessage { adb::kWrite, 1, 17, bytes.repeated(40) };
    }();
    QTest::newRow("close") << AdbMessage { adb::kClose, 1, 17, {} };
}

void PhoneSimProtocolTest::messageRoundTrip()
{
    QFETCH(AdbMessage, message);
    // Two copies back to back check that the reader stops at the end of the first message and does
    // not run into the second.
    const QByteArray encoded = encodeAdbMessage(message) + encodeAdbMessage(message);
    // All at once, and a byte at a time: the same two messages, nothing left over.
    AdbMessageReader whole;
    whole.append(encoded);
    QCOMPARE(whole.next(), std::optional<AdbMessage>(message));
    QCOMPARE(whole.next(), std::optional<AdbMessage>(message));
    QCOMPARE(whole.next(), std::nullopt);
    // After both messages nothing is buffered, so the reader consumed exactly the encoded bytes.
    QCOMPARE(whole.pending(), 0);
    AdbMessageReader trickle;
    QList<AdbMessage> read;
    // Feeds one byte at a time and, after each byte, drains every message that has become
    // complete. The result must match the bulk read and must not set the failed state.
    for (const char byte : encoded) {
        trickle.append(QByteArray(1, byte));
        while (const std::optional<AdbMessage> next = trickle.next())
            read.append(*next);
    }
    QCOMPARE(read, (QList<AdbMessage> { message, message }));
    QVERIFY(!trickle.failed());
}

// Header layout, traced for "ab": command word as four ASCII letters, arg0 3, arg1 9, length 2,
// checksum 'a'+'b' (97+98 = 195), then the magic, which is the command XOR 0xffffffff. The payload
// follows.
void PhoneSimProtocolTest::messageHeaderBytes()
{
    const QByteArray encoded = encodeAdbMessage({ adb::kOkay, 3, 9, "ab" });
    QCOMPARE(encoded,
        QByteArray("OKAY") + u32(3) + u32(9) + u32(2) + u32('a' + 'b')
            + u32(adb::kOkay ^ 0xffffffffu) + "ab");
    QCOMPARE(adbCommandName(adb::kWrite), QStringLiteral("WRTE"));
    // A command word with no known name is shown in hex.
    QCOMPARE(adbCommandName(0x12345678), QStringLiteral("0x12345678"));
}

// Each row is raw bytes, and whether the reader must enter its failed state after one next().
void PhoneSimProtocolTest::malformedHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fails");
    // A checksum of 0 passes with the payload "hi", while the nonzero wrong checksum in the row
    // below fails.
    QTest::newRow("zero checksum is accepted")
        << header(adb::kWrite, 1, 2, 2, 0, ~adb::kWrite) + "hi" << false;
    // The magic equals the command instead of its complement.
    QTest::newRow("wrong magic") << header(adb::kWrite, 1, 2, 0, 0, adb::kWrite) << true;
    // The magic is correctly complemented, so only the unknown command word is at fault.
    QTest::newRow("unknown command") << header(0x41414141, 1, 2, 0, 0, ~0x41414141u) << true;
    // Fails on the header alone: no payload follows, and the declared length is one over the
    // limit.
    QTest::newRow("payload over the limit")
        << header(adb::kWrite, 1, 2, adb::kMaxPayloadLimit + 1, 0, ~adb::kWrite) << true;
    QTest::newRow("wrong checksum") << header(adb::kWrite, 1, 2, 2, 7, ~adb::kWrite) + "hi" << true;
    // One byte short of a full 24-byte header: next() returns nothing but the reader is not
    // failed, since more bytes may arrive.
    QTest::newRow("short header waits")
        << header(adb::kWrite, 1, 2, 0, 0, ~adb::kWrite).left(23) << false;
}

void PhoneSimProtocolTest::malformedHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fails);
    AdbMessageReader reader;
    reader.append(bytes);
    const std::optional<AdbMessage> message = reader.next();
    QCOMPARE(reader.failed(), fails);
    if (fails) {
        QVERIFY(!message);
        QVERIFY(!reader.error().isEmpty());
        // A failed reader stays failed: the connection must be closed.
        reader.append(encodeAdbMessage({ adb::kOkay, 1, 1, {} }));
        // A failed reader stays failed: even a valid message appended later is not returned.
        QVERIFY(!reader.next());
    }
}

// A banner is a kind, optionally followed by "::" and ';'-separated key=value pairs, where
// "features" holds a comma list.
void PhoneSimProtocolTest::banner_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("features");
    // The 36 bytes include a trailing NUL. The last feature must still come out as "stat_v2".
    QTest::newRow("host") << QByteArray("host::features=shell_v2,cmd,stat_v2\0", 36) << "host"
                          << "" << QStringList { "shell_v2", "cmd", "stat_v2" };
    QTest::newRow("device") << QByteArray("device::ro.product.model=Pixel 7;features=shell_v2")
                            << "device"
                            << "Pixel 7" << QStringList { "shell_v2" };
    // With no "::" the whole payload is the kind, and there are no properties or features.
    QTest::newRow("kind only") << QByteArray("bootloader") << "bootloader"
                               << "" << QStringList {};
    // Pairs with no '=' or an empty key give no model. The value is split at its first '=' only,
    // so the model is "A=B". An empty features value gives an empty list.
    QTest::newRow("pairs without values")
        << QByteArray("device::x;=y;ro.product.model=A=B;features=") << "device"
        << "A=B" << QStringList {};
}

void PhoneSimProtocolTest::banner()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, kind);
    QFETCH(QString, model);
    QFETCH(QStringList, features);
    const AdbBanner parsed = parseAdbBanner(payload);
    QCOMPARE(parsed.kind, kind);
    QCOMPARE(parsed.properties.value(QStringLiteral("ro.product.model")), model);
    QCOMPARE(parsed.features, features);
}

// A ';' inside a value is written as a blank so it cannot split the pairs. Properties come in the
// given order, then features.
void PhoneSimProtocolTest::deviceBanner()
{
    const QByteArray banner = encodeDeviceBanner(
        { { "ro.product.model", "Odd;Name" }, { "ro.product.name", "panther" } }, { "shell_v2" });
    // Parsing the encoded banner gives back the blank, not the ';'.
    QCOMPARE(banner,
        QByteArray("device::ro.product.model=Odd Name;ro.product.name=panther;features=shell_v2"));
    QCOMPARE(
        parseAdbBanner(banner).properties.value("ro.product.model"), QStringLiteral("Odd Name"));
}

// A shell service is "shell", optionally followed by comma-separated arguments (v2, raw, pty,
// TERM=...), then ':' and the command.
void PhoneSimProtocolTest::shellService_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<std::optional<ShellServiceRequest>>("request");
    const auto request = [](bool v2, bool pty, const char *term, const char *command) {
        return std::optional<ShellServiceRequest>(ShellServiceRequest { v2, pty, term, command });
    };
    QTest::newRow("v1") << QByteArray("shell:getprop ro.serialno")
                        << request(false, false, "", "getprop ro.serialno");
    QTest::newRow("v2 raw") << QByteArray("shell,v2,raw:ls -t \"/sdcard/Voice Recorder\"")
                            << request(true, false, "", "ls -t \"/sdcard/Voice Recorder\"");
    QTest::newRow("v2 pty with terminal") << QByteArray("shell,v2,TERM=xterm-256color,pty:id")
                                          << request(true, true, "xterm-256color", "id");
    // Only the first colon ends the service part, so the command keeps "a:b".
    QTest::newRow("colon inside the command")
        << QByteArray("shell,v2,raw:echo a:b") << request(true, false, "", "echo a:b");
    // "exec:" gives the same request as a plain v1 shell: no v2 and no pty.
    QTest::newRow("exec") << QByteArray("exec:cat /sdcard/x")
                          << request(false, false, "", "cat /sdcard/x");
    // An empty command after "shell:" is still a valid request.
    QTest::newRow("interactive") << QByteArray("shell:") << request(false, false, "", "");
    // An unknown argument, a different service, a longer name that starts with "shell", or a
    // missing colon gives no request.
    QTest::newRow("unknown argument")
        << QByteArray("shell,v3:ls") << std::optional<ShellServiceRequest>();
    QTest::newRow("other service") << QByteArray("sync:") << std::optional<ShellServiceRequest>();
    QTest::newRow("shell look-alike")
        << QByteArray("shellx:ls") << std::optional<ShellServiceRequest>();
    QTest::newRow("no colon") << QByteArray("shell") << std::optional<ShellServiceRequest>();
}

void PhoneSimProtocolTest::shellService()
{
    QFETCH(QByteArray, service);
    QFETCH(std::optional<ShellServiceRequest>, request);
    // The service name is taken from bytes ending in NUL, the way adb sends it in an open message.
    const std::optional<ShellServiceRequest> parsed
        = parseShellService(serviceName(service + '\0'));
    QCOMPARE(parsed.has_value(), request.has_value());
    if (request) {
        QCOMPARE(parsed->v2, request->v2);
        QCOMPARE(parsed->pty, request->pty);
        QCOMPARE(parsed->term, request->term);
        QCOMPARE(parsed->command, request->command);
    }
}

// A shell v2 packet is one id byte, a 32-bit length and the payload. The first five bytes check
// this for stdout "out\n": id 1, length 4.
void PhoneSimProtocolTest::shellPackets()
{
    const QByteArray stream = encodeShellPacket(shellv2::kStdout, "out\n")
        + encodeShellPacket(shellv2::kStderr, "")
        + encodeShellPacket(shellv2::kExit, QByteArray(1, 127));
    QCOMPARE(stream.left(5), QByteArray("\x01\x04\x00\x00\x00", 5));
    ShellPacketReader reader;
    QList<ShellPacket> packets;
    for (const char byte : stream) {
        reader.append(QByteArray(1, byte));
        while (const std::optional<ShellPacket> packet = reader.next())
            packets.append(*packet);
    }
    QCOMPARE(packets,
        (QList<ShellPacket> { { shellv2::kStdout, "out\n" }, { shellv2::kStderr, "" },
            { shellv2::kExit, QByteArray(1, 127) } }));
    // A header that declares kMaxPacket + 1 bytes fails without any payload being read.
    ShellPacketReader oversized;
    oversized.append(QByteArray(1, shellv2::kStdin) + u32(shellv2::kMaxPacket + 1));
    QVERIFY(!oversized.next());
    QVERIFY(oversized.failed());
}

// A sync request is a 4-letter id, a 32-bit length and that many data bytes. Expected requests are
// written "ID:data".
void PhoneSimProtocolTest::syncRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("requests"); // "ID:data"
    QTest::addColumn<bool>("fails");
    QTest::newRow("stat, list and receive")
        << QByteArray("STAT") + u32(7) + "/sdcard" + "LIST" + u32(1) + "/" + "RECV" + u32(11)
            + "/sdcard/a b"
        << QList<QByteArray> { "STAT:/sdcard", "LIST:/", "RECV:/sdcard/a b" } << false;
    // QUIT is returned with empty data even though its length field says 12345 and no data
    // follows.
    QTest::newRow("quit ignores its length")
        << QByteArray("QUIT") + u32(12345) << QList<QByteArray> { "QUIT:" } << false;
    // A length one over kMaxPath (or kMaxData for DATA) fails the reader from the header alone.
    QTest::newRow("path too long")
        << QByteArray("RECV") + u32(sync::kMaxPath + 1) << QList<QByteArray> {} << true;
    QTest::newRow("data chunk too long")
        << QByteArray("DATA") + u32(sync::kMaxData + 1) << QList<QByteArray> {} << true;
    // Only 4 of the 7 path bytes have arrived, so nothing is returned and the reader has not
    // failed.
    QTest::newRow("incomplete waits")
        << QByteArray("STAT") + u32(7) + "/sdc" << QList<QByteArray> {} << false;
}

void PhoneSimProtocolTest::syncRequests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(bool, fails);
    SyncRequestReader reader;
    QList<QByteArray> read;
    // Split in two at every place: the requests do not depend on how the bytes arrive.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        SyncRequestReader split;
        QList<QByteArray> seen;
        for (const QByteArray &part : { bytes.left(cut), bytes.mid(cut) }) {
            split.append(part);
            while (const std::optional<SyncRequest> request = split.next())
                seen.append(request->id + ':' + request->data);
        }
        QCOMPARE(seen, requests);
        QCOMPARE(split.failed(), fails);
    }
}

// Answers copy their values unchanged into 32-bit fields. DENT adds the name length (4 for "Call")
// before the name. The end of a listing is DONE with 16 zero bytes, while the end of a transfer is
// DONE with a zero length. FAIL carries its message length.
void PhoneSimProtocolTest::syncAnswers()
{
    QCOMPARE(syncStat(0100660, 44, 1700000000),
        QByteArray("STAT") + u32(0100660) + u32(44) + u32(1700000000));
    QCOMPARE(syncDirectoryEntry(040771, 3452, 5, "Call"),
        QByteArray("DENT") + u32(040771) + u32(3452) + u32(5) + u32(4) + "Call");
    QCOMPARE(syncListDone(), QByteArray("DONE") + QByteArray(16, '\0'));
    QCOMPARE(syncData("xyz"), QByteArray("DATA") + u32(3) + "xyz");
    QCOMPARE(syncDone(), QByteArray("DONE") + u32(0));
    QCOMPARE(syncFail("no"), QByteArray("FAIL") + u32(2) + "no");
}

// Each row has a line without its CR, whether it parses, and the commands it gives, in order.
void PhoneSimProtocolTest::atLine_data()
{
    using Form = AtCommand::Form;
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<AtCommand>>("commands");
    // Bare AT is one command with an empty name.
    QTest::newRow("bare AT") << QByteArray("AT") << true << QList<AtCommand> { at("") };
    // The line with blanks is refused as a whole. Lower case alone (next row) is accepted and
    // comes out upper-cased.
    QTest::newRow("lower case and blanks")
        << QByteArray("  at + clcc") << false << QList<AtCommand> {};
    QTest::newRow("list calls") << QByteArray("at+clcc") << true
                                << QList<AtCommand> { at("+CLCC") };
    // D takes the rest of its dial string, including the closing ';', as its argument.
    QTest::newRow("voice dial") << QByteArray("ATD+919876543210;") << true
                                << QList<AtCommand> { at("D", Form::Action, "+919876543210;") };
    QTest::newRow("data dial") << QByteArray("ATD123") << true
                               << QList<AtCommand> { at("D", Form::Action, "123") };
    QTest::newRow("codes") << QByteArray("ATD*#06#;") << true
                           << QList<AtCommand> { at("D", Form::Action, "*#06#;") };
    // Blanks, '-', '(', ')' and '.' are dropped from the dial string, leaving "98765432;".
    QTest::newRow("dial punctuation dropped") << QByteArray(
        "ATD 98-765 (43).2;") << true << QList<AtCommand> { at("D", Form::Action, "98765432;") };
    // After the ';' of a dial, the line goes on with further commands.
    QTest::newRow("command after a dial") << QByteArray(
        "ATD1;+CLCC") << true << QList<AtCommand> { at("D", Form::Action, "1;"), at("+CLCC") };
    // The ';' that ends an extended command is not part of its argument.
    QTest::newRow("tone with closing semicolon")
        << QByteArray("AT+VTS=1;") << true << QList<AtCommand> { at("+VTS", Form::Set, "1") };
    QTest::newRow("test form") << QByteArray("AT+CHLD=?") << true
                               << QList<AtCommand> { at("+CHLD", Form::Test) };
    QTest::newRow("read form") << QByteArray("AT+CMUT?") << true
                               << QList<AtCommand> { at("+CMUT", Form::Read) };
    QTest::newRow("two extended") << QByteArray("AT+CLIP=1;+CMER=3,0,0,1") << true
                                  << QList<AtCommand> { at("+CLIP", Form::Set, "1"),
                                         at("+CMER", Form::Set, "3,0,0,1") };
    // A basic command takes its trailing digits as its argument, so "E0V1" is two commands.
    QTest::newRow("basic with digits")
        << QByteArray("ATE0V1") << true
        << QList<AtCommand> { at("E", Form::Action, "0"), at("V", Form::Action, "1") };
    // S and its register number form the name "S0"; '=' makes it a Set.
    QTest::newRow("S-register") << QByteArray("ATS0=2") << true
                                << QList<AtCommand> { at("S0", Form::Set, "2") };
    // Quotes are kept in the argument, and the blank and ';' inside them neither end nor split it.
    QTest::newRow("quoted argument keeps blanks and semicolons") << QByteArray(
        "AT+CSCS=\"U T;F\"") << true << QList<AtCommand> { at("+CSCS", Form::Set, "\"U T;F\"") };
    QTest::newRow("empty") << QByteArray("") << false << QList<AtCommand> {};
    QTest::newRow("no AT") << QByteArray("reboot") << false << QList<AtCommand> {};
    QTest::newRow("extended without a name") << QByteArray("AT+") << false << QList<AtCommand> {};
    // The text after the dial's ';' must parse as commands. Here it does not, so nothing from the
    // line is accepted.
    QTest::newRow("shell text in a dial")
        << QByteArray("ATD12;$(reboot)") << false << QList<AtCommand> {};
    QTest::newRow("letter in a dial string")
        << QByteArray("ATD12x;") << false << QList<AtCommand> {};
    QTest::newRow("unclosed quote") << QByteArray("AT+CSCS=\"UTF") << false << QList<AtCommand> {};
    QTest::newRow("stray character") << QByteArray("AT#") << false << QList<AtCommand> {};
    // S must be followed by a register number.
    QTest::newRow("S without a number") << QByteArray("ATS=1") << false << QList<AtCommand> {};
}

// The command list is compared only for valid lines.
void PhoneSimProtocolTest::atLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(QList<AtCommand>, commands);
    const AtLine parsed = parseAtLine(line);
    QCOMPARE(parsed.valid, valid);
    if (valid)
        QCOMPARE(parsed.commands, commands);
}

// Lines are compared as returned by the splitter, with "!" standing for a line marked as an
// overflow.
void PhoneSimProtocolTest::atSplitter_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("lines"); // "!" for an overflow
    QTest::newRow("carriage return ends a line")
        << QByteArray("AT\rATA\r") << QList<QByteArray> { "AT", "ATA" };
    // CR ends a line and every LF is dropped, so the CR LF and the extra LF add no empty lines.
    QTest::newRow("line feeds ignored")
        << QByteArray("AT\r\n\nATA\r\n") << QList<QByteArray> { "AT", "ATA" };
    // A backspace removes the character before it: "ATX\bA" becomes "ATA".
    QTest::newRow("backspace") << QByteArray("ATX\bA\r") << QList<QByteArray> { "ATA" };
    QTest::newRow("unfinished line waits") << QByteArray("ATD12") << QList<QByteArray> {};
    // A lone CR gives an empty line, not nothing.
    QTest::newRow("empty line") << QByteArray("\r") << QList<QByteArray> { "" };
    // One byte over kMaxLine gives a single overflow line, and the splitter then reads the next
    // line normally.
    QTest::newRow("overflow, then a good line") << QByteArray(AtLineSplitter::kMaxLine + 1, 'A')
            + "\rAT\r" << QList<QByteArray> { "!", "AT" };
    // Exactly kMaxLine bytes is still a whole line.
    QTest::newRow("longest line") << QByteArray(AtLineSplitter::kMaxLine, 'A')
            + "\r" << QList<QByteArray> { QByteArray(AtLineSplitter::kMaxLine, 'A') };
}

void PhoneSimProtocolTest::atSplitter()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, lines);
    // Feeds the input once in one piece and once a byte at a time; both must give the same lines.
    for (const bool trickle : { false, true }) {
        AtLineSplitter splitter;
        QList<QByteArray> seen;
        const auto take = [&seen](const QList<AtLineSplitter::Line> &got) {
            for (const AtLineSplitter::Line &line : got)
                seen.append(line.overflow ? QByteArray("!") : line.text);
        };
        if (trickle) {
            for (const char byte : input)
                take(splitter.feed(QByteArray(1, byte)));
        } else {
            take(splitter.feed(input));
        }
        QCOMPARE(seen, lines);
    }
}

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(PhoneSimProtocolTest)
#include "phone_sim_protocol_test.moc"
