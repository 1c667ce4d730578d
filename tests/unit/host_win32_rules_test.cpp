// The Windows host's arithmetic, which is plain C++: window placement per monitor DPI, the
// module's UTF-8 arguments and the dark title bar value.

#include "../windows/host_rules_cases.h"

#include <QTest>

using namespace tavro::host;

// The case structs need to be metatypes so they can go into data columns and be read with QFETCH.
Q_DECLARE_METATYPE(tavro::host::cases::FrameCase)
Q_DECLARE_METATYPE(tavro::host::cases::ArgumentCase)
Q_DECLARE_METATYPE(tavro::host::cases::ThemeCase)

namespace {

// Turns the UTF-8 results into a QStringList so that a failed QCOMPARE prints readable text; the
// byte-for-byte check follows separately.
QStringList texts(const std::vector<std::string> &utf8)
{
    QStringList list;
    for (const std::string &text : utf8)
        list.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return list;
}

} // namespace

class HostWin32RulesTest : public QObject {
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void arguments_data();
    void arguments();
    void conversionAgreesWithQt_data();
    void conversionAgreesWithQt();
    void theme_data();
    void theme();
};

void HostWin32RulesTest::frames_data()
{
    QTest::addColumn<cases::FrameCase>("frameCase");
    for (const cases::FrameCase &c : cases::frameCases())
        QTest::newRow(c.name) << c;
}

void HostWin32RulesTest::frames()
{
    QFETCH(cases::FrameCase, frameCase);
    // Every case scales the same frame, 10,10 at 1280 × 720, and only the monitor DPI varies.
    const rules::Frame frame = rules::scaleFrame(10, 10, 1280, 720, frameCase.dpi);
    QCOMPARE(frame.x, frameCase.expected.x);
    QCOMPARE(frame.y, frameCase.expected.y);
    QCOMPARE(frame.width, frameCase.expected.width);
    QCOMPARE(frame.height, frameCase.expected.height);
}

void HostWin32RulesTest::arguments_data()
{
    QTest::addColumn<cases::ArgumentCase>("argumentCase");
    for (const cases::ArgumentCase &c : cases::argumentCases())
        QTest::newRow(c.name) << c;
}

void HostWin32RulesTest::arguments()
{
    QFETCH(cases::ArgumentCase, argumentCase);
    const std::vector<std::string> arguments = rules::entryPointArguments(argumentCase.commandLine);
    QCOMPARE(texts(arguments), texts(argumentCase.expected));
    QVERIFY(arguments == argumentCase.expected); // byte for byte
}

void HostWin32RulesTest::conversionAgreesWithQt_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("adb.exe");
    QTest::newRow("latin") << QStringLiteral("C:\\Users\\José\\Música");
    QTest::newRow("cjk") << QStringLiteral("東京都");
    QTest::newRow("astral") << QStringLiteral("\U0001F4DE call \U0001F600");
    // Each pair sits on a UTF-8 length boundary: U+007F/U+0080 between one and two bytes,
    // U+07FF/U+0800 between two and three, U+FFFF/U+10000 between three and four, and U+10FFFF is
    // the highest code point.
    QTest::newRow("boundaries") << QString::fromUcs4(
        U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF");
}

void HostWin32RulesTest::conversionAgreesWithQt()
{
    QFETCH(QString, text);
    // The QString's UTF-16 units are read in place as char16_t; the size counts code units, so
    // each astral character is two of them.
    const std::optional<std::string> utf8 = rules::utf8FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
    // Every input here is valid UTF-16, so the conversion must give a value, and its bytes must
    // equal what Qt produces.
    QVERIFY(utf8);
    QCOMPARE(QByteArray::fromStdString(*utf8), text.toUtf8());
}

void HostWin32RulesTest::theme_data()
{
    QTest::addColumn<cases::ThemeCase>("themeCase");
    for (const cases::ThemeCase &c : cases::themeCases())
        QTest::newRow(c.name) << c;
}

void HostWin32RulesTest::theme()
{
    QFETCH(cases::ThemeCase, themeCase);
    QCOMPARE(rules::immersiveDarkMode(themeCase.appsUseLightTheme), themeCase.expected);
}

QTEST_GUILESS_MAIN(HostWin32RulesTest)
#include "host_win32_rules_test.moc"
