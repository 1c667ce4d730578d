/*
 * Checks LeadModel's two number-masking functions and how it decodes a lead from a JSON object,
 * mostly through Qt data-driven tests where each _data slot fills a table and the matching slot
 * runs once per row. Decoding is checked field by field: text fields with their defaults, integer
 * fields with their fallbacks, the campaign and category lookups, and the full name, which is
 * built from the decoded names and then masked. optionalText turns optional fields into QVariants
 * so that absent, empty and present values can share one table column. The last slots check the
 * masked phone getters, the direct constructor, and that a default lead equals one decoded from an
 * empty object.
 */
#include "models/lead_model.h"
#include "models_test_support.h"

#include <QtTest>

using tavro::LeadModel;

namespace {

// Absent optional text as an invalid QVariant, so that it can sit in a data table.
QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// Expected value for an absent optional field. It is an invalid QVariant, unlike a QVariant
// holding "", so a row such as "empty text kept" can tell an empty last name from a missing one.
const QVariant absent;

} // namespace

class TestLeadModel : public QObject {
    Q_OBJECT

private slots:
    void maskNumber_data();
    void maskNumber();
    void maskNumbersInText_data();
    void maskNumbersInText();
    void maskNumbersInTextKeepsTextWithLoneSurrogates();
    void maskNumbersInTextMasksHugeRuns();
    void fromJsonTextFields_data();
    void fromJsonTextFields();
    void fromJsonIntegers_data();
    void fromJsonIntegers();
    void fromJsonCampaignAndCategory_data();
    void fromJsonCampaignAndCategory();
    void fullNameMasksNumbers_data();
    void fullNameMasksNumbers();
    void maskedPhones();
    void builtInCodeLeavesOptionalsAbsent();
};

// The rows pin down maskNumber by digit count. Digits are taken from the trimmed text and every
// other character is dropped. Any non-empty text with six digits or fewer, none included, gives
// six stars.
void TestLeadModel::maskNumber_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("masked");

    // Ten digits keep the first two and the last two around six stars, so 9876543210 becomes
    // 98******10.
    QTest::newRow("ten digits") << "9876543210"
                                << "98******10";
    // Twelve digits starting 91, with or without a plus, are read as +91 followed by a ten-digit
    // number. That number is masked as above, and a space goes after the country code.
    QTest::newRow("india with plus") << "+91 98765 43210"
                                     << "+91 98******10";
    QTest::newRow("india without plus") << "919876543210"
                                        << "+91 98******10";
    // Eleven digits starting 0 keep the 0 and mask the other ten, so 09876543210 gives 0 followed
    // by 98******10. Spaces and dashes around the digits disappear.
    QTest::newRow("trunk zero") << "09876543210"
                                << "098******10";
    QTest::newRow("trunk zero spaced") << " 0 98765-43210 "
                                       << "098******10";
    QTest::newRow("five digits") << "12345"
                                 << "******";
    QTest::newRow("six digits") << "123456"
                                << "******";
    // Seven digits keep only the first one, followed by six stars. A leading plus is dropped here,
    // as it is for the ten-digit row below.
    QTest::newRow("seven digits") << "1234567"
                                  << "1******";
    QTest::newRow("seven digits ignore plus") << "+1234567"
                                              << "1******";
    QTest::newRow("ten digits ignore plus") << "+9876543210"
                                            << "98******10";
    // Eight digits still get six stars between two kept digits on each side, so the result is
    // longer than the input.
    QTest::newRow("eight digits") << "12345678"
                                  << "12******78";
    // From eleven digits on, the star count is the digit count minus four, so twelve digits give
    // eight stars. A plus that is the first character after trimming is kept in front.
    QTest::newRow("uk") << "+44 20 7946 0958"
                        << "+44********58";
    QTest::newRow("us eleven digits") << "+1 555 123 4567"
                                      << "+15*******67";
    QTest::newRow("eleven digits no plus") << "15551234567"
                                           << "15*******67";
    // Twelve digits that do not start with 91 get no country-code form: 44, eight stars, 58, and
    // no plus is added.
    QTest::newRow("twelve digits not india") << "442079460958"
                                             << "44********58";
    QTest::newRow("plus after trim only") << "  +12 345 678 901 234"
                                          << "+12**********34";
    // A plus that is not the first character is dropped along with the other non-digits.
    QTest::newRow("plus not leading") << "12+345678901234"
                                      << "12**********34";
    QTest::newRow("brackets and dashes") << "(555) 123-4567"
                                         << "55******67";
    QTest::newRow("letters only") << "abc"
                                  << "******";
    QTest::newRow("plus only") << "+"
                               << "******";
    // Arabic-Indic digits are not counted as digits, so this text has none and gives six stars.
    QTest::newRow("non-ascii digits") << QString::fromUtf8("١٢٣٤٥٦٧٨٩٠") << "******";
    // Only empty, null or whitespace-only input gives empty text instead of six stars.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("null") << QString() << "";
    QTest::newRow("spaces only") << "   \t "
                                 << "";
}

void TestLeadModel::maskNumber()
{
    QFETCH(QString, input);
    QFETCH(QString, masked);
    QCOMPARE(LeadModel::maskNumber(input), masked);
}

// maskNumbersInText masks each run of digits that holds at least seven digits, where a run may be
// split by separators such as spaces or dashes. Each run gets the same shape maskNumber would give
// it. Shorter runs stay as written, and the whole text is trimmed first.
void TestLeadModel::maskNumbersInText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    QTest::newRow("number in a sentence") << "Call 9876543210 now"
                                          << "Call 98******10 now";
    // Six digits joined by a dash form one run below the seven-digit threshold, so nothing
    // changes.
    QTest::newRow("six digits unchanged") << "Ref 123-456"
                                          << "Ref 123-456";
    // The masked run covers "+91 98765-43210" but stops before the full stop, which stays after
    // the masked number.
    QTest::newRow("india spaced and dashed") << "Contact +91 98765-43210."
                                             << "Contact +91 98******10.";
    QTest::newRow("long order number") << "Order 12345678901234"
                                       << "Order 12**********34";
    QTest::newRow("at the very start") << "9876543210 called"
                                       << "98******10 called";
    QTest::newRow("whole text") << "1234567"
                                << "1******";
    QTest::newRow("trimmed first") << "  Call 9876543210  "
                                   << "Call 98******10";
    // Digits right after letters still form a run, and the letters stay unmasked in front of it.
    QTest::newRow("after a letter") << "abc12345678901234"
                                    << "abc12**********34";
    // A plus right before the digits joins the run, and the 91 prefix gets the same +91 form as in
    // maskNumber.
    QTest::newRow("plus after a letter") << "x+919876543210y"
                                         << "x+91 98******10y";
    QTest::newRow("across a line break") << "Call\n9876543210"
                                         << "Call\n98******10";
    QTest::newRow("two numbers") << "9876543210 or 9123456780"
                                 << "98******10 or 91******80";
    // Two numbers divided only by a space form one run of twenty digits. It is masked as 2 kept
    // digits, 16 stars (20 minus 4) and 2 kept digits, and the inner space is gone.
    QTest::newRow("spaced numbers merge") << "9876543210 9876543210"
                                          << "98****************10";
    // An ISO date holds eight digits, so it is masked like any other number.
    QTest::newRow("dates have eight digits") << "Due 2024-05-01"
                                             << "Due 20******01";
    QTest::newRow("short runs stay") << "Room 12 floor 3, pin 4821"
                                     << "Room 12 floor 3, pin 4821";
    // Each run is judged on its own: the six-digit run stays and the seven-digit run becomes 1
    // followed by six stars.
    QTest::newRow("six digits then seven") << "123456 and 1234567"
                                           << "123456 and 1******";
    // Separators after the last digit are not part of the run, so the space, dash and space before
    // "ok" survive.
    QTest::newRow("trailing separators kept") << "Tel 98765 43210 - ok"
                                              << "Tel 98******10 - ok";
    QTest::newRow("no digits") << "Priya Sharma"
                               << "Priya Sharma";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces only") << "   "
                                 << "";
}

void TestLeadModel::maskNumbersInText()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(LeadModel::maskNumbersInText(text), masked);
}

void TestLeadModel::maskNumbersInTextKeepsTextWithLoneSurrogates()
{
    // A lone surrogate (possible in JSON text from the server) must not switch masking off.
    const QChar lone(0xD800);
    const QString text = QStringLiteral("Call ") + lone + QStringLiteral(" 9876543210 ") + lone;
    QCOMPARE(LeadModel::maskNumbersInText(text),
        QStringLiteral("Call ") + lone + QStringLiteral(" 98******10 ") + lone);

    // A valid surrogate pair directly before the digits is kept whole, and the digits right after
    // it are still masked.
    const QString pair = QString::fromUtf8("😀9876543210");
    QCOMPARE(LeadModel::maskNumbersInText(pair), QString::fromUtf8("😀98******10"));
}

// Checks very long runs. 500002 digits give 77, then 499998 stars, then 12. In the second case,
// 100000 single digits each followed by a space merge into one run of 100000 digits, masked as 55,
// 99996 stars and 55, with the last space kept before the x.
void TestLeadModel::maskNumbersInTextMasksHugeRuns()
{
    const QString digits = QString(500000, u'7') + QStringLiteral("12");
    QCOMPARE(LeadModel::maskNumbersInText(QStringLiteral("id ") + digits),
        QStringLiteral("id 77") + QString(digits.size() - 4, u'*') + QStringLiteral("12"));

    QString spaced;
    for (int i = 0; i < 100000; ++i)
        spaced += QStringLiteral("5 ");
    const QString masked = LeadModel::maskNumbersInText(QStringLiteral("x ") + spaced + u'x');
    QCOMPARE(masked, QStringLiteral("x 55") + QString(100000 - 4, u'*') + QStringLiteral("55 x"));
}

void TestLeadModel::fromJsonTextFields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QVariant>("lastName");
    QTest::addColumn<QVariant>("company");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QVariant>("alternatePhone");
    QTest::addColumn<QVariant>("email");
    QTest::addColumn<QString>("status");

    // An empty object and explicit nulls decode the same way: first name "Contact", empty phone,
    // status "new", and every optional field absent.
    QTest::newRow("empty object") << QByteArray("{}") << "Contact" << absent << absent << ""
                                  << absent << absent << "new";
    QTest::newRow("nulls take defaults")
        << QByteArray(R"({"first_name":null,"last_name":null,"company":null,"phone":null,)"
                      R"("alternate_phone":null,"email":null,"status":null})")
        << "Contact" << absent << absent << "" << absent << absent << "new";
    QTest::newRow("full record") << QByteArray(
        R"({"first_name":"Priya","last_name":"Sharma","company":"Acme",)"
        R"("phone":"+91 98765 43210","alternate_phone":"022 1234 5678",)"
        R"("email":"p@acme.in","status":"qualified"})")
                                 << "Priya" << QVariant("Sharma") << QVariant("Acme")
                                 << "+91 98765 43210" << QVariant("022 1234 5678")
                                 << QVariant("p@acme.in") << "qualified";
    // Plain text fields are stored as sent, surrounding spaces included, unlike the campaign,
    // category and full name checked further down.
    QTest::newRow("not trimmed") << QByteArray(R"({"first_name":"  Ann ","phone":" 98 "})")
                                 << "  Ann " << absent << absent << " 98 " << absent << absent
                                 << "new";
    // An empty string is a present value: the last name is "" rather than absent, and the first
    // name stays "" instead of falling back to "Contact".
    QTest::newRow("empty text kept") << QByteArray(R"({"first_name":"","last_name":""})") << ""
                                     << QVariant("") << absent << "" << absent << absent << "new";
    // JSON numbers become their text, with 9876543210 written without an exponent and 7.5 as
    // given.
    QTest::newRow("numbers as text")
        << QByteArray(R"({"first_name":123,"phone":9876543210,"alternate_phone":7.5})") << "123"
        << absent << absent << "9876543210" << QVariant("7.5") << absent << "new";
    // Booleans become the text "true" or "false", even for status.
    QTest::newRow("booleans as text")
        << QByteArray(R"({"status":false,"company":true})") << "Contact" << absent
        << QVariant("true") << "" << absent << absent << "false";
    // Arrays and objects become compact JSON text.
    QTest::newRow("containers as json")
        << QByteArray(R"({"email":["a@b.c"],"last_name":{"x":1}})") << "Contact"
        << QVariant(R"({"x":1})") << absent << "" << absent << QVariant(R"(["a@b.c"])") << "new";
}

void TestLeadModel::fromJsonTextFields()
{
    QFETCH(QByteArray, json);
    const LeadModel lead = LeadModel::fromJson(parseObject(json));
    QTEST(lead.firstName(), "firstName");
    QTEST(optionalText(lead.lastName()), "lastName");
    QTEST(optionalText(lead.company()), "company");
    QTEST(lead.phone(), "phone");
    QTEST(optionalText(lead.alternatePhone()), "alternatePhone");
    QTEST(optionalText(lead.email()), "email");
    QTEST(lead.status(), "status");
}

void TestLeadModel::fromJsonIntegers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<qint64>("leadScore");

    // id falls back to 0 and lead_score to 50 whenever the value is absent, null or not an exact
    // integer.
    QTest::newRow("absent") << QByteArray("{}") << qint64(0) << qint64(50);
    QTest::newRow("null") << QByteArray(R"({"id":null,"lead_score":null})") << qint64(0)
                          << qint64(50);
    QTest::newRow("integers") << QByteArray(R"({"id":42,"lead_score":72})") << qint64(42)
                              << qint64(72);
    // A JSON number with a zero fraction counts as that integer.
    QTest::newRow("whole number with point")
        << QByteArray(R"({"id":42.0,"lead_score":80.0})") << qint64(42) << qint64(80);
    // Decimal text is read after trimming and may carry a sign, so " -7 " gives -7 and "+5" gives
    // 5.
    QTest::newRow("decimal text") << QByteArray(R"({"id":"42","lead_score":"80"})") << qint64(42)
                                  << qint64(80);
    QTest::newRow("signed and padded text")
        << QByteArray(R"({"id":" -7 ","lead_score":"+5"})") << qint64(-7) << qint64(5);
    QTest::newRow("unparsable text")
        << QByteArray(R"({"id":"abc","lead_score":"high"})") << qint64(0) << qint64(50);
    // A value with a fractional part, as a number or as text, takes the fallbacks. So do hex or
    // exponent text, blank text, booleans and containers in the rows below.
    QTest::newRow("fraction") << QByteArray(R"({"id":4.2,"lead_score":72.5})") << qint64(0)
                              << qint64(50);
    QTest::newRow("fraction as text")
        << QByteArray(R"({"id":"42.0","lead_score":"72.5"})") << qint64(0) << qint64(50);
    QTest::newRow("hex text") << QByteArray(R"({"id":"0x2A","lead_score":"1e2"})") << qint64(0)
                              << qint64(50);
    QTest::newRow("empty text") << QByteArray(R"({"id":"","lead_score":" "})") << qint64(0)
                                << qint64(50);
    QTest::newRow("booleans") << QByteArray(R"({"id":true,"lead_score":false})") << qint64(0)
                              << qint64(50);
    QTest::newRow("containers") << QByteArray(R"({"id":[1],"lead_score":{"v":1}})") << qint64(0)
                                << qint64(50);
    // The largest qint64 must survive decoding exactly.
    QTest::newRow("largest") << QByteArray(R"({"id":9223372036854775807})")
                             << qint64(9223372036854775807LL) << qint64(50);
    // Values beyond the 64-bit range, whether a huge double or a 20-digit string, take the
    // fallbacks rather than being clamped.
    QTest::newRow("beyond 64 bits")
        << QByteArray(R"({"id":1e30,"lead_score":"99999999999999999999"})") << qint64(0)
        << qint64(50);
}

void TestLeadModel::fromJsonIntegers()
{
    QFETCH(QByteArray, json);
    const LeadModel lead = LeadModel::fromJson(parseObject(json));
    QTEST(lead.id(), "id");
    QTEST(lead.leadScore(), "leadScore");
}

// campaignName comes from campaign.name when campaign is an object, and from campaign_name
// otherwise. The object's name is trimmed, and a blank flat name counts as absent. category is
// trimmed and numbers become text, while blank or null counts as absent.
void TestLeadModel::fromJsonCampaignAndCategory_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("campaignName");
    QTest::addColumn<QVariant>("category");

    QTest::newRow("none") << QByteArray("{}") << absent << absent;
    QTest::newRow("campaign object") << QByteArray(R"({"campaign":{"name":" Diwali Offers "}})")
                                     << QVariant("Diwali Offers") << absent;
    QTest::newRow("object wins over flat name")
        << QByteArray(R"({"campaign":{"name":"A"},"campaign_name":"B"})") << QVariant("A")
        << absent;
    // Once campaign is an object, its missing name is final and the flat campaign_name is not
    // consulted.
    QTest::newRow("object without name ignores flat name")
        << QByteArray(R"({"campaign":{"id":3},"campaign_name":"B"})") << absent << absent;
    QTest::newRow("object with numeric name")
        << QByteArray(R"({"campaign":{"name":2024}})") << QVariant("2024") << absent;
    QTest::newRow("flat name") << QByteArray(R"({"campaign_name":"Renewals"})")
                               << QVariant("Renewals") << absent;
    // A campaign that is not an object is ignored, and the flat name is used instead.
    QTest::newRow("campaign not an object")
        << QByteArray(R"({"campaign":"X","campaign_name":"Y"})") << QVariant("Y") << absent;
    QTest::newRow("blank flat name")
        << QByteArray(R"({"campaign_name":"   "})") << absent << absent;
    QTest::newRow("category trimmed")
        << QByteArray(R"({"category":" Retail "})") << absent << QVariant("Retail");
    QTest::newRow("category spaces only") << QByteArray(R"({"category":"  "})") << absent << absent;
    QTest::newRow("category number") << QByteArray(R"({"category":3})") << absent << QVariant("3");
    QTest::newRow("category null") << QByteArray(R"({"category":null})") << absent << absent;
}

void TestLeadModel::fromJsonCampaignAndCategory()
{
    QFETCH(QByteArray, json);
    const LeadModel lead = LeadModel::fromJson(parseObject(json));
    QTEST(optionalText(lead.campaignName()), "campaignName");
    QTEST(optionalText(lead.category()), "category");
}

// fullName joins first and last name with one space and drops blank parts and outer spaces. It
// then masks numbers in the joined text as maskNumbersInText does.
void TestLeadModel::fullNameMasksNumbers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("fullName");

    QTest::newRow("first only") << QByteArray(R"({"first_name":"Ann"})") << "Ann";
    QTest::newRow("first and last")
        << QByteArray(R"({"first_name":"Ann","last_name":"Lee"})") << "Ann Lee";
    QTest::newRow("blank first") << QByteArray(R"({"first_name":" ","last_name":"Lee"})") << "Lee";
    QTest::newRow("empty last") << QByteArray(R"({"first_name":"Ann ","last_name":""})") << "Ann";
    QTest::newRow("default first") << QByteArray("{}") << "Contact";
    QTest::newRow("number as first name")
        << QByteArray(R"({"first_name":"9876543210"})") << "98******10";
    // Masking runs on the joined name, so "+91 98765" and "43210" together form one twelve-digit
    // number and become +91 98******10.
    QTest::newRow("number across both names")
        << QByteArray(R"({"first_name":"+91 98765","last_name":"43210"})") << "+91 98******10";
    // Decoding first turns a numeric first name into text, which is then masked in the same way.
    QTest::newRow("numeric first name")
        << QByteArray(R"({"first_name":9876543210})") << "98******10";
}

void TestLeadModel::fullNameMasksNumbers()
{
    QFETCH(QByteArray, json);
    QTEST(LeadModel::fromJson(parseObject(json)).fullName(), "fullName");
}

void TestLeadModel::maskedPhones()
{
    const LeadModel lead = LeadModel::fromJson(
        parseObject(R"({"phone":"+91 98765 43210","alternate_phone":"09876543210"})"));
    // The main number gets maskNumber's +91 form and the alternate gets the trunk-zero form.
    QCOMPARE(lead.maskedPhone(), QStringLiteral("+91 98******10"));
    QCOMPARE(lead.maskedAlternatePhone(), QStringLiteral("098******10"));
    // The raw number stays available for dialling.
    QCOMPARE(lead.phone(), QStringLiteral("+91 98765 43210"));

    // With no numbers in the record, both masked getters give empty text.
    const LeadModel noNumbers = LeadModel::fromJson(QJsonObject());
    QCOMPARE(noNumbers.maskedPhone(), QString());
    QCOMPARE(noNumbers.maskedAlternatePhone(), QString());
}

void TestLeadModel::builtInCodeLeavesOptionalsAbsent()
{
    // The direct constructor takes id, first name, phone, status and lead score. With no trailing
    // struct, every optional field stays absent, and fullName still masks a first name that is a
    // phone number.
    const LeadModel dialled(0, QStringLiteral("9876543210"), QStringLiteral("9876543210"),
        QStringLiteral("contacted"), 50);
    QCOMPARE(dialled.fullName(), QStringLiteral("98******10"));
    QVERIFY(!dialled.lastName() && !dialled.company() && !dialled.alternatePhone()
        && !dialled.email() && !dialled.campaignName() && !dialled.category());

    // The designated initializer sets only company, and the other optionals stay absent.
    const LeadModel withCompany(7, QStringLiteral("Ann"), QString(), QStringLiteral("new"), 60,
        { .company = QStringLiteral("Acme") });
    QCOMPARE(withCompany.company(), std::optional<QString>(QStringLiteral("Acme")));
    QVERIFY(!withCompany.lastName());

    // A default lead is the lead of an empty record.
    QCOMPARE(LeadModel(), LeadModel::fromJson(QJsonObject()));
}

QTEST_GUILESS_MAIN(TestLeadModel)
#include "lead_model_test.moc"
