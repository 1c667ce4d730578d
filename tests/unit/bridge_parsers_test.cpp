/*
 * Table-driven tests for the text helpers in tavro::bridge, which read values out of command
 * output from adb, dumpsys, KEY=value marker lines, bluetoothctl, pactl and where, and which cut
 * phone, AT, DTMF and file-name input down to characters allowed through. Each *_data slot lists
 * rows of input and expected answer, and the slot of the same name fetches one row, calls one
 * helper and compares. The rows lean on line-end variants (LF, CRLF, CR CR LF), empty and missing
 * input, garbage bytes and values out of range, and several show which of repeated entries wins.
 * The helpers hold no state, so rows and slots can run in any order.
 */
#include "core/bridge/bridge_parsers.h"

#include <QTest>

using namespace tavro::bridge;

class BridgeParsersTest : public QObject {
    Q_OBJECT

private slots:
    void adbDevicesLong_data();
    void adbDevicesLong();
    void adbDevicesShort_data();
    void adbDevicesShort();
    void battery_data();
    void battery();
    void operatorName_data();
    void operatorName();
    void bluetoothMarkers_data();
    void bluetoothMarkers();
    void adapterEnabled_data();
    void adapterEnabled();
    void dialCharacters_data();
    void dialCharacters();
    void dtmfDigit_data();
    void dtmfDigit();
    void atCharacters();
    void matchDigits_data();
    void matchDigits();
    void recordingSearch_data();
    void recordingSearch();
    void safeFileName_data();
    void safeFileName();
    void nameFilter();
    void bluetoothctlDevices_data();
    void bluetoothctlDevices();
    void bluetoothctlInfo_data();
    void bluetoothctlInfo();
    void bluetoothctlShow_data();
    void bluetoothctlShow();
    void pactl();
    void markerValue();
    void whereFirstPath_data();
    void whereFirstPath();
};

void BridgeParsersTest::adbDevicesLong_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("serial"); // empty: no device
    QTest::addColumn<QString>("name");

    // A long-form line is serial, state, then key:value fields; the name is read from the model:
    // field.
    const QString line = QStringLiteral(
        "R58M12ABCDE            device usb:1-1 product:beyond1lteeea model:SM_G973F "
        "device:beyond1 transport_id:3");
    QTest::newRow("lf") << QStringLiteral("List of devices attached\n") + line + u'\n'
                        << "R58M12ABCDE"
                        << "SM_G973F";
    QTest::newRow("crlf") << QStringLiteral("List of devices attached\r\n") + line + "\r\n"
                          << "R58M12ABCDE"
                          << "SM_G973F";
    // CR CR LF must split lines like LF and CRLF without leaving a CR in the serial or the name.
    QTest::newRow("cr cr lf") << QStringLiteral("List of devices attached\r\r\n") + line + "\r\r\n"
                              << "R58M12ABCDE"
                              << "SM_G973F";
    QTest::newRow("no final newline")
        << QStringLiteral("List of devices attached\n") + line << "R58M12ABCDE"
        << "SM_G973F";
    QTest::newRow("no header") << line << "R58M12ABCDE"
                               << "SM_G973F";
    // Daemon start-up lines before the header must not be taken for a device.
    QTest::newRow("daemon noise")
        << QStringLiteral("* daemon not running; starting now at tcp:5037\r\n"
                          "* daemon started successfully\r\nList of devices attached\r\n")
            + line + "\r\n"
        << "R58M12ABCDE"
        << "SM_G973F";
    QTest::newRow("header only") << "List of devices attached\n\n"
                                 << ""
                                 << "";
    QTest::newRow("header only crlf") << "List of devices attached\r\n\r\n"
                                      << ""
                                      << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // Without a model field the name falls back to the serial.
    QTest::newRow("short form") << "List of devices attached\n0123456789ABCDEF\tdevice\n"
                                << "0123456789ABCDEF"
                                << "0123456789ABCDEF";
    // Only the state column counts: unauthorized and offline lines give no device, even when they
    // carry a device: field.
    QTest::newRow("unauthorized")
        << "List of devices attached\nR58M1\tunauthorized usb:1-1 transport_id:2\n"
        << ""
        << "";
    QTest::newRow("offline with device field")
        << "List of devices attached\nemulator-5554 offline product:sdk model:sdk device:generic\n"
        << ""
        << "";
    // A line that is not ready is skipped and the next ready line is taken; with two ready lines
    // the first one wins.
    QTest::newRow("unauthorized then ready")
        << QStringLiteral("List of devices attached\nAAA unauthorized usb:1-1 transport_id:1\n")
            + line
        << "R58M12ABCDE"
        << "SM_G973F";
    QTest::newRow("two devices, first wins") << QStringLiteral("List of devices attached\n") + line
            + "\nZX1G22 device usb:1-2 product:shamu model:Nexus_6 device:shamu\n"
                                             << "R58M12ABCDE"
                                             << "SM_G973F";
    // Within one line a repeated model: field keeps its last value, and an empty model leaves the
    // serial as the name.
    QTest::newRow("last model wins") << "X1 device model:First model:Second\n"
                                     << "X1"
                                     << "Second";
    QTest::newRow("empty model keeps serial") << "X1 device model:\n"
                                              << "X1"
                                              << "X1";
    // The word device inside error text is not read as a state column.
    QTest::newRow("error text mentioning device") << "error: no device found\n"
                                                  << ""
                                                  << "";
    QTest::newRow("garbage") << QString::fromLatin1("\x01\x02\xff garbage\n\x7f device\tmodel")
                             << ""
                             << "";
    // No-break blanks count as column separators, but a no-break blank or a control character
    // inside the serial rejects the whole line.
    QTest::newRow("no-break blanks between columns")
        << QString::fromUtf8("R58M12ABCDE\u00a0\u00a0device model:SM_G973F\n") << "R58M12ABCDE"
        << "SM_G973F";
    QTest::newRow("no-break blank inside the serial")
        << QString::fromUtf8("R58\u00a0M12 device model:SM_G973F\n") << ""
        << "";
    QTest::newRow("control character in the serial") << "\x7fR58 device model:SM_G973F\n"
                                                     << ""
                                                     << "";
    // A control character in the model rejects only the model, so the name falls back to the
    // serial while the device is still found.
    QTest::newRow("control character in the model") << "R58 device model:SM\x1b[2J\n"
                                                    << "R58"
                                                    << "R58";
}

void BridgeParsersTest::adbDevicesLong()
{
    QFETCH(QString, output);
    QFETCH(QString, serial);
    QFETCH(QString, name);
    const auto device = parseAdbDevicesLong(output);
    // A row with an empty serial expects no device; any other row must match both serial and name.
    QCOMPARE(device.has_value(), !serial.isEmpty());
    if (device) {
        QCOMPARE(device->serial, serial);
        QCOMPARE(device->name, name);
    }
}

void BridgeParsersTest::adbDevicesShort_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("listed");
    // The short form needs a tab between serial and state and the state device; a plain blank or
    // an unauthorized state does not count.
    QTest::newRow("device") << "List of devices attached\nABC\tdevice\n" << true;
    QTest::newRow("crlf") << "List of devices attached\r\nABC\tdevice\r\n" << true;
    QTest::newRow("unauthorized") << "List of devices attached\nABC\tunauthorized\n" << false;
    QTest::newRow("header only") << "List of devices attached\n\n" << false;
    QTest::newRow("blank instead of tab") << "ABC device\n" << false;
}

void BridgeParsersTest::adbDevicesShort()
{
    QFETCH(QString, output);
    QFETCH(bool, listed);
    QCOMPARE(adbDevicesListsDevice(output), listed);
}

void BridgeParsersTest::battery_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("battery");
    // The last valid level: line gives the percentage; when none is valid the answer is 95%.
    QTest::newRow("dumpsys")
        << "Current Battery Service state:\n  AC powered: false\n  level: 85\n  scale: 100\n"
        << "85%";
    QTest::newRow("crlf") << "Current Battery Service state:\r\n  level: 42\r\n"
                          << "42%";
    QTest::newRow("cr cr lf") << "  level: 7\r\r\n"
                              << "7%";
    QTest::newRow("last wins") << "level: 10\nlevel: 11\n"
                               << "11%";
    QTest::newRow("no level") << "Current Battery Service state:\n  scale: 100\n"
                              << "95%";
    QTest::newRow("empty") << ""
                           << "95%";
    QTest::newRow("empty value") << "level:\n"
                                 << "95%";
    QTest::newRow("garbage value") << "level: \x01\x02zz\n"
                                   << "95%";
    // The key must start the line after leading blanks, so level: preceded by other text is
    // ignored.
    QTest::newRow("not at line start") << "  mod level: 33\n"
                                       << "95%";
    QTest::newRow("full") << "level: 100\n"
                          << "100%";
    QTest::newRow("empty battery") << "level: 0\n"
                                   << "0%";
    // Values above 100 are ignored, so 150 alone gives 95% and 40 then 400 keeps 40%, while 0 and
    // 100 are accepted and 085 reads as 85.
    QTest::newRow("above 100") << "level: 150\n"
                               << "95%";
    QTest::newRow("above 100 keeps the earlier reading") << "level: 40\nlevel: 400\n"
                                                         << "40%";
    QTest::newRow("leading zero") << "level: 085\n"
                                  << "85%";
}

void BridgeParsersTest::battery()
{
    QFETCH(QString, output);
    QFETCH(QString, battery);
    QCOMPARE(parseBatteryLevel(output), battery);
}

void BridgeParsersTest::operatorName_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("carrier");
    QTest::newRow("one") << "Vodafone IN\n"
                         << "Vodafone IN";
    // The first non-empty comma-separated entry is the carrier, so a leading empty slot gives the
    // next one; with no entry at all the answer is SIM 1 Ready.
    QTest::newRow("two") << "Airtel,Jio\r\n"
                         << "Airtel";
    QTest::newRow("empty") << "\n"
                           << "SIM 1 Ready";
    QTest::newRow("nothing") << ""
                             << "SIM 1 Ready";
    QTest::newRow("first slot empty") << ",Jio\n"
                                      << "Jio";
    QTest::newRow("only commas") << ",,\n"
                                 << "SIM 1 Ready";
}

void BridgeParsersTest::operatorName()
{
    QFETCH(QString, output);
    QFETCH(QString, carrier);
    QCOMPARE(parseOperatorAlpha(output), carrier);
}

void BridgeParsersTest::bluetoothMarkers_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("battery"); // empty: none

    // DEV_NAME gives the name, DEV_STATUS Connected in any case or 1 sets connected, and
    // DEV_BATTERY from 0 to 100 becomes a percentage.
    QTest::newRow("connected")
        << "DEV_NAME=Pixel 7\r\nDEV_STATUS=Connected\r\nDEV_BATTERY=80\r\nDEV_PAIRED=True\r\n"
        << "Pixel 7" << true << "80%";
    QTest::newRow("status one") << "DEV_NAME=Galaxy\nDEV_STATUS=1\n"
                                << "Galaxy" << true << "";
    QTest::newRow("disconnected") << "DEV_NAME=Galaxy\nDEV_STATUS=Disconnected\n"
                                  << "Galaxy" << false << "";
    QTest::newRow("empty battery") << "DEV_NAME=Galaxy\nDEV_STATUS=connected\nDEV_BATTERY=\n"
                                   << "Galaxy" << true << "";
    // The string null is not a battery value; with DEV_STATUS missing, connected stays false.
    QTest::newRow("null battery") << "DEV_NAME=Galaxy\nDEV_BATTERY=null\n"
                                  << "Galaxy" << false << "";
    // DEV_NOT_FOUND, whether alone or as the name, and a name of only blanks give the default name
    // Bluetooth Phone.
    QTest::newRow("not found") << "DEV_NOT_FOUND\n"
                               << "Bluetooth Phone" << false << "";
    QTest::newRow("name not found") << "DEV_NAME=DEV_NOT_FOUND\n"
                                    << "Bluetooth Phone" << false << "";
    QTest::newRow("empty name") << "DEV_NAME=   \r\r\nDEV_STATUS=CONNECTED\r\r\n"
                                << "Bluetooth Phone" << true << "";
    QTest::newRow("garbage") << QString::fromLatin1("\xff\xfe\x00DEV\n=\n") << "Bluetooth Phone"
                             << false << "";
    // Non-numeric and above-100 battery values give none, while a padded 07 is trimmed and read as
    // 7%.
    QTest::newRow("battery not a number") << "DEV_NAME=Galaxy\nDEV_BATTERY=System.Byte[]\n"
                                          << "Galaxy" << false << "";
    QTest::newRow("battery above 100") << "DEV_NAME=Galaxy\nDEV_BATTERY=255\n"
                                       << "Galaxy" << false << "";
    QTest::newRow("battery padded") << "DEV_NAME=Galaxy\nDEV_BATTERY= 07 \n"
                                    << "Galaxy" << false << "7%";
}

void BridgeParsersTest::bluetoothMarkers()
{
    QFETCH(QString, output);
    QFETCH(QString, name);
    QFETCH(bool, connected);
    QFETCH(QString, battery);
    const BluetoothMarkers markers = parseBluetoothMarkers(output);
    QCOMPARE(markers.name, name);
    QCOMPARE(markers.connected, connected);
    QCOMPARE(markers.battery.value_or(QString()), battery);
}

void BridgeParsersTest::adapterEnabled_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("enabled");
    // ENABLED=True or true counts as enabled; False or no ENABLED line does not.
    QTest::newRow("True") << "AVAILABLE=true\r\nENABLED=True\r\nNAME=Intel\r\n" << true;
    QTest::newRow("true") << "ENABLED=true" << true;
    QTest::newRow("False") << "AVAILABLE=true\nENABLED=False\n" << false;
    QTest::newRow("none") << "" << false;
}

void BridgeParsersTest::adapterEnabled()
{
    QFETCH(QString, output);
    QFETCH(bool, enabled);
    QCOMPARE(adapterOutputSaysEnabled(output), enabled);
}

void BridgeParsersTest::dialCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("dial");
    // Only the digits 0 to 9, plus, star and pound survive, so blanks, brackets, dashes and every
    // shell and quote character are dropped.
    QTest::newRow("formatted") << " +91 (987) 654-3210 "
                               << "+919876543210";
    QTest::newRow("star pound") << "*123#"
                                << "*123#";
    QTest::newRow("shell") << "123; rm -rf / & $(id) `id` | x"
                           << "123";
    QTest::newRow("quotes newline") << "1'2\"3\n4"
                                    << "1234";
    // Letters and percent signs go, leaving just the trailing 5.
    QTest::newRow("percent") << "%PATH%5"
                             << "5";
    // The explicit length of 5 keeps the NUL inside the input, and the reduction drops it.
    QTest::newRow("nul") << QString::fromUtf16(u"12\u0000"
                                               u"34",
        5) << "1234";
    // Digits from another script are not 0 to 9, so nothing is left.
    QTest::newRow("arabic digits") << QString::fromUtf8("\u0661\u0662") << "";
    QTest::newRow("escape") << "{ESC}9"
                            << "9";
}

void BridgeParsersTest::dialCharacters()
{
    QFETCH(QString, input);
    QFETCH(QString, dial);
    QCOMPARE(reduceToDialCharacters(input), dial);
}

void BridgeParsersTest::dtmfDigit_data()
{
    QTest::addColumn<QString>("digit");
    QTest::addColumn<bool>("valid");
    // Valid input is exactly one character among 0 to 9, star and pound; empty, two digits, a
    // letter, punctuation, plus and a leading blank all fail.
    for (const char *d : { "0", "5", "9", "*", "#" })
        QTest::newRow(d) << QString::fromLatin1(d) << true;
    // Row names are built from the bad input, giving labels such as bad '' for the empty string.
    for (const char *d : { "", "12", "a", ";", "-", "+", " 1" })
        QTest::newRow(qPrintable(QStringLiteral("bad '%1'").arg(QString::fromLatin1(d))))
            << QString::fromLatin1(d) << false;
}

void BridgeParsersTest::dtmfDigit()
{
    QFETCH(QString, digit);
    QFETCH(bool, valid);
    QCOMPARE(isDtmfDigit(digit), valid);
}

void BridgeParsersTest::atCharacters()
{
    QCOMPARE(reduceToAtCharacters(QStringLiteral("ATD+919876543210;")),
        QStringLiteral("ATD+919876543210;"));
    QCOMPARE(reduceToAtCharacters(QStringLiteral("AT+CHLD=1")), QStringLiteral("AT+CHLD=1"));
    // Line ends, quotes, dollar, backtick and percent are removed while letters, digits, plus,
    // equals and semicolon stay, so the two commands merge into ATATHx.
    QCOMPARE(reduceToAtCharacters(QStringLiteral("AT\r\nATH\"$x`%")), QStringLiteral("ATATHx"));
}

void BridgeParsersTest::matchDigits_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("digits");
    // Non-digits are removed; the row with a country code yields only the ten digits after it,
    // while shorter input keeps every digit.
    QTest::newRow("country code") << "+91 98765-43210"
                                  << "9876543210";
    QTest::newRow("short") << "12-34"
                           << "1234";
    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("letters") << "abc"
                             << "";
}

void BridgeParsersTest::matchDigits()
{
    QFETCH(QString, phone);
    QFETCH(QString, digits);
    QCOMPARE(tavro::bridge::matchDigits(phone), digits);
}

void BridgeParsersTest::recordingSearch_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QStringList>("listings"); // one per folder, in folder order
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<int>("foldersScanned");

    const QStringList folders = recordingFolders();
    // scanFolder returns true to stop: a name holding the digits ends the search at once, even
    // when an earlier, newer call file in the same listing would otherwise be the candidate.
    QTest::newRow("digits beat newer call file")
        << "9876543210" << QStringList { "call_newest.m4a\nCall_9876543210_old.m4a\n" }
        << folders[0] + "/Call_9876543210_old.m4a" << 1;
    // With no digits nothing stops the search, so all seven folders are scanned and the first
    // fallback, rec_001.mp3 in the second folder, is kept over a call file found later.
    QTest::newRow("no digits: first folder with a call file")
        << "" << QStringList { "", "notes.txt\nrec_001.mp3\n", "call_newer.m4a\n" }
        << folders[1] + "/rec_001.mp3" << 7;
    QTest::newRow("digits found in a later folder")
        << "1234567890" << QStringList { "call_a.m4a\n", "x_1234567890.amr\r\n" }
        << folders[1] + "/x_1234567890.amr" << 2;
    // When the digits never match, the first call or rec file found, here in the third folder,
    // remains the candidate.
    QTest::newRow("digits never found keeps first call file")
        << "1234567890" << QStringList { "", "", "Recording 5.wav\n" }
        << folders[2] + "/Recording 5.wav" << 7;
    // Extensions match in any case, .txt and .m4a.part are rejected, and a name without call or
    // rec is never a fallback.
    QTest::newRow("upper-case extension")
        << "" << QStringList { "CALL_1.M4A\r\n" } << folders[0] + "/CALL_1.M4A" << 7;
    QTest::newRow("wrong extension ignored")
        << "" << QStringList { "call.txt\ncall.m4a.part\n" } << "" << 7;
    QTest::newRow("name without call or rec") << "" << QStringList { "voice.m4a\n" } << "" << 7;
    // A digit match needs neither call nor rec in the name.
    QTest::newRow("digits match without call word")
        << "5550001111" << QStringList { "5550001111.ogg\n" } << folders[0] + "/5550001111.ogg"
        << 1;
}

void BridgeParsersTest::recordingSearch()
{
    QFETCH(QString, digits);
    QFETCH(QStringList, listings);
    QFETCH(QString, candidate);
    QFETCH(int, foldersScanned);
    // Starts with the row's digits and no candidate; folders beyond the row's listings are scanned
    // with an empty listing.
    RecordingSearch search { digits, std::nullopt };
    int scanned = 0;
    for (const QString &folder : recordingFolders()) {
        ++scanned;
        const QString listing = scanned <= listings.size() ? listings.at(scanned - 1) : QString();
        if (search.scanFolder(folder, listing))
            break;
    }
    QCOMPARE(search.candidate.value_or(QString()), candidate);
    QCOMPARE(scanned, foldersScanned);
}

void BridgeParsersTest::safeFileName_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");
    // Only the last path part is kept, split on both slash and backslash; when nothing but dots or
    // nothing at all remains, the name is recording.
    QTest::newRow("plain") << "/sdcard/Recordings/Call/call_1.m4a"
                           << "call_1.m4a";
    QTest::newRow("dot dot") << "/sdcard/Recordings/../x.m4a"
                             << "x.m4a";
    QTest::newRow("only dots") << "/sdcard/Recordings/.."
                               << "recording";
    QTest::newRow("backslash path") << "/sdcard/Rec/C:\\evil.m4a"
                                    << "evil.m4a";
    // Each of the characters forbidden in file names, and a newline, becomes an underscore.
    QTest::newRow("forbidden characters") << "/sdcard/a<b>c:d\"e|f?g*h.m4a"
                                          << "a_b_c_d_e_f_g_h.m4a";
    QTest::newRow("newline") << "/sdcard/a\nb.m4a"
                             << "a_b.m4a";
    // Trailing dots and blanks are stripped.
    QTest::newRow("trailing dot and blank") << "/sdcard/call.m4a. . "
                                            << "call.m4a";
    // Device names such as CON and LPT1, in any case and with or without an extension, get a
    // leading underscore; a superscript one also counts as a port number.
    QTest::newRow("reserved") << "/sdcard/CON.m4a"
                              << "_CON.m4a";
    QTest::newRow("reserved lower") << "/sdcard/lpt1"
                                    << "_lpt1";
    QTest::newRow("empty") << ""
                           << "recording";
    QTest::newRow("trailing slash") << "/sdcard/Recordings/"
                                    << "recording";
    // Names are cut to at most 200 UTF-8 bytes with the extension kept: 196 a plus .m4a makes
    // exactly 200.
    QTest::newRow("long") << "/sdcard/" + QString(300, u'a') + ".m4a"
                          << QString(196, u'a') + ".m4a";
    // 200 bytes of UTF-8 fit a Linux file name (255 bytes) and an NTFS one (255 UTF-16 units).
    QTest::newRow("long in a wide script")
        << "/sdcard/" + QString(120, QChar(0x901a)) + ".m4a" << QString(65, QChar(0x901a)) + ".m4a";
    // 199 bytes of a leave one byte, too few for a four-byte emoji, so all three emoji are dropped
    // rather than split.
    QTest::newRow("cut between characters, never inside one")
        << "/sdcard/" + QString(199, u'a') + QString::fromUtf8("😀😀😀") << QString(199, u'a');
    // The cut at 200 bytes ends on the blank, which is then stripped, leaving 199 a.
    QTest::newRow("cut leaves a trailing blank")
        << "/sdcard/" + QString(199, u'a') + ' ' + QString(50, u'b') << QString(199, u'a');
    // Cutting CON and 300 blanks at 200 bytes and stripping the blanks leaves the bare CON, which
    // is then marked with an underscore.
    QTest::newRow("cut leaves a bare device name")
        << "/sdcard/CON" + QString(300, u' ') + 'x' << "_CON";
    // The underscore is added before the cut and counts toward it: _CON.m4a is 8 bytes, 29 U+FFFD
    // are 87, z is 1 and 34 more U+FFFD are 102, 198 in all, and a 35th would reach 201.
    QTest::newRow("device name marked before the cut")
        << "/sdcard/CON.m4a" + QString(29, QChar(0xfffd)) + 'z' + QString(100, QChar(0xfffd))
        << "_CON.m4a" + QString(29, QChar(0xfffd)) + 'z' + QString(34, QChar(0xfffd));
    QTest::newRow("superscript port")
        << QString::fromUtf8("/sdcard/com\u00b9.m4a") << QString::fromUtf8("_com\u00b9.m4a");
}

void BridgeParsersTest::safeFileName()
{
    QFETCH(QString, remote);
    QFETCH(QString, local);
    QCOMPARE(safeLocalFileName(remote), local);
    // Applying the helper to its own output must change nothing.
    QCOMPARE(safeLocalFileName(local), local);
}

void BridgeParsersTest::nameFilter()
{
    // A filter of description|patterns pairs becomes Qt's form: semicolons between patterns become
    // blanks, pairs join with ;; and *.* becomes *.
    QCOMPARE(qtNameFilter(
                 QStringLiteral("Audio Recording (*.m4a;*.mp3)|*.m4a;*.mp3|All Files (*.*)|*.*")),
        QStringLiteral("Audio Recording (*.m4a *.mp3);;All Files (*)"));
}

void BridgeParsersTest::bluetoothctlDevices_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("devices"); // "address|name"
    QTest::newRow("two") << "Device 11:22:33:44:55:66 Pixel 7\nDevice AA:BB:CC:DD:EE:FF Car Kit\n"
                         << QStringList { "11:22:33:44:55:66|Pixel 7",
                                "AA:BB:CC:DD:EE:FF|Car Kit" };
    // Colour escape codes and the prompt before Device are removed, and CR CR LF line ends still
    // parse.
    QTest::newRow("colours and prompt")
        << "\x1b[0;94m[bluetooth]\x1b[0m# Device 11:22:33:44:55:66 Pixel\r\n"
        << QStringList { "11:22:33:44:55:66|Pixel" };
    QTest::newRow("agent noise") << "Agent registered\r\r\nDevice 11:22:33:44:55:66 Phone\r\r\n"
                                 << QStringList { "11:22:33:44:55:66|Phone" };
    // An address alone gives an empty name, an address with too few groups or a bare Device line
    // is dropped, and a repeated line is listed once.
    QTest::newRow("no name") << "Device 11:22:33:44:55:66\n"
                             << QStringList { "11:22:33:44:55:66|" };
    QTest::newRow("bad address") << "Device 11:22:33 Phone\nDevice\n" << QStringList {};
    QTest::newRow("repeated") << "Device 11:22:33:44:55:66 A\nDevice 11:22:33:44:55:66 A\n"
                              << QStringList { "11:22:33:44:55:66|A" };
}

void BridgeParsersTest::bluetoothctlDevices()
{
    QFETCH(QString, output);
    QFETCH(QStringList, devices);
    QStringList found;
    for (const BluetoothctlDevice &device : parseBluetoothctlDevices(output))
        found.append(device.address + u'|' + device.name);
    QCOMPARE(found, devices);
}

void BridgeParsersTest::bluetoothctlInfo_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("paired");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("battery"); // -1 none
    QTest::addColumn<bool>("handsFree");

    // Name is preferred over Alias, the battery is the decimal in brackets, and a Handsfree Audio
    // Gateway or Audio Sink UUID sets handsFree.
    QTest::newRow("phone")
        << "Device 11:22:33:44:55:66 (public)\n\tName: Pixel 7\n\tAlias: Pixel\n\tPaired: yes\n"
           "\tConnected: yes\n\tUUID: Handsfree Audio Gateway "
           "(0000111f-0000-1000-8000-00805f9b34fb)\n"
           "\tBattery Percentage: 0x55 (85)\n"
        << "Pixel 7" << true << true << 85 << true;
    QTest::newRow("disconnected crlf") << "\tName: Galaxy\r\n\tPaired: yes\r\n\tConnected: no\r\n"
                                       << "Galaxy" << true << false << -1 << false;
    QTest::newRow("alias only") << "\tAlias: Car\r\r\n\tUUID: Audio Sink (0000110b-...)\r\r\n"
                                << "Car" << false << false << -1 << true;
    // A battery of 255 is out of range and gives none, and a not available answer leaves every
    // field at its default.
    QTest::newRow("bad battery") << "\tName: X\n\tBattery Percentage: 0xff (255)\n"
                                 << "X" << false << false << -1 << false;
    QTest::newRow("not available") << "Device 11:22:33:44:55:66 not available\n"
                                   << "" << false << false << -1 << false;
}

void BridgeParsersTest::bluetoothctlInfo()
{
    QFETCH(QString, output);
    QFETCH(QString, name);
    QFETCH(bool, paired);
    QFETCH(bool, connected);
    QFETCH(int, battery);
    QFETCH(bool, handsFree);
    const BluetoothctlInfo info = parseBluetoothctlInfo(output);
    QCOMPARE(info.name, name);
    QCOMPARE(info.paired, paired);
    QCOMPARE(info.connected, connected);
    QCOMPARE(info.batteryPercent.value_or(-1), battery);
    QCOMPARE(info.handsFree, handsFree);
}

void BridgeParsersTest::bluetoothctlShow_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("powered");
    QTest::addColumn<QString>("name");
    // A Controller line sets present, the name is Name or else Alias, and Powered yes or no sets
    // powered.
    QTest::newRow("on")
        << "Controller 00:1A:7D:DA:71:13 (public)\n\tName: workstation\n\tPowered: yes\n"
        << true << true << "workstation";
    QTest::newRow("off crlf")
        << "Controller 00:1A:7D:DA:71:13 (public)\r\n\tAlias: desk\r\n\tPowered: no\r\n"
        << true << false << "desk";
    QTest::newRow("none") << "No default controller available\n" << false << false << "";
}

void BridgeParsersTest::bluetoothctlShow()
{
    QFETCH(QString, output);
    QFETCH(bool, present);
    QFETCH(bool, powered);
    QFETCH(QString, name);
    const BluetoothctlController controller = parseBluetoothctlShow(output);
    QCOMPARE(controller.present, present);
    QCOMPARE(controller.powered, powered);
    QCOMPARE(controller.name, name);
}

void BridgeParsersTest::pactl()
{
    // A description beginning Monitor of is skipped, CRLF lines still parse, and text without
    // Description lines gives an empty list.
    const QString sinks
        = QStringLiteral("Sink #0\n\tState: SUSPENDED\n\tName: alsa_output.pci\n\tDescription: "
                         "Built-in Audio Analog Stereo\n"
                         "Source #1\r\n\tDescription: Monitor of Built-in Audio\r\n"
                         "Source #2\r\n\tDescription: Headset (Hands-Free)\r\n");
    QCOMPARE(parsePactlDescriptions(sinks),
        (QStringList { "Built-in Audio Analog Stereo", "Headset (Hands-Free)" }));
    QVERIFY(parsePactlDescriptions(QStringLiteral("garbage")).isEmpty());
}

void BridgeParsersTest::markerValue()
{
    // A KEY=value line is found anywhere in the output with its line end trimmed; a key that is
    // absent gives no value.
    const QString output = QStringLiteral("noise\r\nTEL=True\r\nPORTS=3\r\r\n");
    QCOMPARE(tavro::bridge::markerValue(output, QStringLiteral("PORTS")).value_or(QString()),
        QStringLiteral("3"));
    QCOMPARE(tavro::bridge::markerValue(output, QStringLiteral("TEL")).value_or(QString()),
        QStringLiteral("True"));
    QVERIFY(!tavro::bridge::markerValue(output, QStringLiteral("NAME")));
}

void BridgeParsersTest::whereFirstPath_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("path");
    const QString first
        = QStringLiteral("C:\\Users\\agent\\AppData\\Local\\Android\\Sdk\\platform-tools\\adb.exe");
    const QString second = QStringLiteral("C:\\platform-tools\\adb.exe");
    // Only the first line counts, trimmed of blanks and line ends, so a blank first line gives an
    // empty path even when a later line holds one.
    QTest::newRow("crlf") << first + "\r\n" + second + "\r\n" << first;
    QTest::newRow("cr cr lf") << first + "\r\r\n" + second + "\r\r\n" << first;
    QTest::newRow("lf") << first + "\n" + second + "\n" << first;
    QTest::newRow("no final line end") << "  " + first << first;
    QTest::newRow("blank first line") << "\r\n" + second + "\r\n"
                                      << "";
    QTest::newRow("nothing") << ""
                             << "";
}

void BridgeParsersTest::whereFirstPath()
{
    QFETCH(QString, output);
    QFETCH(QString, path);
    QCOMPARE(firstOutputLine(output), path);
}

QTEST_GUILESS_MAIN(BridgeParsersTest)
#include "bridge_parsers_test.moc"
