#include "models/lead_model.h"

#include "models/json_fields.h"

#include <QRegularExpression>
#include <QVarLengthArray>

namespace tavro {

namespace {

// A run of at least seven characters of digits, white space and hyphens (optionally led by "+")
// that begins and ends with a digit, at the start of the text or after a non-digit.
const QRegularExpression &numberRunPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((^|[^\d])(\+?\d[\d\s\-]{5,}\d)(?!\d))"));
    return pattern;
}

qsizetype digitCount(QStringView text)
{
    qsizetype count = 0;
    for (const QChar ch : text) {
        if (ch >= u'0' && ch <= u'9')
            ++count;
    }
    return count;
}

// The matcher refuses a subject that is not valid UTF-16 and would then mask nothing at all. Each
// lone surrogate becomes U+FFFD in a copy, one code unit for one, so that positions in the copy are
// positions in the text. A null string when the text needs no copy.
QString withoutLoneSurrogates(QStringView text)
{
    QString clean;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (!ch.isSurrogate())
            continue;
        if (ch.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (clean.isNull())
            clean = text.toString();
        clean[i] = QChar::ReplacementCharacter;
    }
    return clean;
}

// The masking rule on a view, so that masking a run inside a text needs no copy of the run. Masking
// runs once per number in every text shown, hence the single allocation for the result.
QString maskDigits(QStringView input)
{
    const QStringView trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const bool hasPlus = trimmed.front() == u'+';

    QVarLengthArray<QChar, 32> digits;
    for (const QChar ch : trimmed) {
        if (ch >= u'0' && ch <= u'9')
            digits.append(ch);
    }
    const qsizetype n = digits.size();
    const auto lastTwo = [&] {
        return QStringView(digits.constData() + n - 2, 2);
    };

    QString masked;
    masked.reserve(qMax<qsizetype>(n, 6) + 4);
    const auto appendStars = [&](qsizetype count) {
        masked.resize(masked.size() + count, u'*');
    };
    if (n < 7) {
        appendStars(6);
    } else if (n == 7) {
        masked += digits.front();
        appendStars(6);
    } else if (n == 10) {
        masked += QStringView(digits.constData(), 2);
        appendStars(6);
        masked += lastTwo();
    } else if (n == 12 && digits[0] == u'9' && digits[1] == u'1') {
        masked += u"+91 ";
        masked += QStringView(digits.constData() + 2, 2);
        appendStars(6);
        masked += lastTwo();
    } else if (n == 11 && digits[0] == u'0') {
        masked += QStringView(digits.constData(), 3);
        appendStars(6);
        masked += lastTwo();
    } else {
        if (hasPlus)
            masked += u'+';
        masked += QStringView(digits.constData(), 2);
        appendStars(qMax<qsizetype>(n - 4, 6));
        masked += lastTwo();
    }
    return masked;
}

// Integers may arrive as numbers or as decimal text; anything else takes the fallback.
qint64 integerOrParsed(const QJsonValue &value, qint64 fallback)
{
    if (const auto number = jsonInteger(value))
        return *number;
    if (const auto text = jsonText(value))
        return parseDecimalInteger(*text).value_or(fallback);
    return fallback;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

LeadModel::LeadModel() : _firstName(QStringLiteral("Contact")), _status(QStringLiteral("new")) { }

LeadModel::LeadModel(qint64 id, const QString &firstName, const QString &phone,
    const QString &status, qint64 leadScore)
    : LeadModel(id, firstName, phone, status, leadScore, Details {})
{ }

LeadModel::LeadModel(qint64 id, const QString &firstName, const QString &phone,
    const QString &status, qint64 leadScore, const Details &details)
    : _id(id),
      _firstName(firstName),
      _phone(phone),
      _status(status),
      _leadScore(leadScore),
      _details(details)
{ }

LeadModel LeadModel::fromJson(const QJsonObject &json)
{
    LeadModel lead;

    // An embedded campaign object wins over the flat name, even when it has no name of its own.
    const QJsonValue campaign = json.value(u"campaign");
    lead._details.campaignName
        = trimmedNonEmpty(campaign.isObject() ? jsonText(campaign.toObject().value(u"name"))
                                              : jsonText(json.value(u"campaign_name")));

    lead._id = integerOrParsed(json.value(u"id"), 0);
    lead._firstName = jsonText(json.value(u"first_name")).value_or(QStringLiteral("Contact"));
    lead._details.lastName = jsonText(json.value(u"last_name"));
    lead._details.company = jsonText(json.value(u"company"));
    lead._phone = jsonText(json.value(u"phone")).value_or(QString());
    lead._details.alternatePhone = jsonText(json.value(u"alternate_phone"));
    lead._details.email = jsonText(json.value(u"email"));
    lead._status = jsonText(json.value(u"status")).value_or(QStringLiteral("new"));
    lead._details.category = trimmedNonEmpty(jsonText(json.value(u"category")));
    lead._leadScore = integerOrParsed(json.value(u"lead_score"), 50);
    return lead;
}

QString LeadModel::maskNumber(const QString &input)
{
    return maskDigits(input);
}

QString LeadModel::maskNumbersInText(const QString &text)
{
    const QStringView source = QStringView(text).trimmed();
    if (source.isEmpty())
        return QString();
    // Only runs of seven or more digits change; a text with fewer digits in all is its own masked
    // form, found without the regular expression (which takes long over a long text).
    if (digitCount(source) < 7)
        return source.toString();

    const QString cleaned = withoutLoneSurrogates(source);
    QRegularExpressionMatchIterator matches = cleaned.isNull()
        ? numberRunPattern().globalMatch(source)
        : numberRunPattern().globalMatch(cleaned);
    QString masked;
    masked.reserve(source.size());
    qsizetype copied = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView run = match.capturedView(2);
        // Short runs (dates, references) stay as written.
        if (digitCount(run) < 7)
            continue;
        // Group 1 is copied with the text before it.
        masked += source.mid(copied, match.capturedStart(2) - copied);
        masked += maskDigits(run);
        copied = match.capturedEnd(2);
    }
    masked += source.mid(copied);
    return masked;
}

QString LeadModel::fullName() const
{
    const QString name = _firstName + u' ' + _details.lastName.value_or(QString());
    return maskNumbersInText(name.trimmed());
}

QString LeadModel::maskedPhone() const
{
    return maskNumber(_phone);
}

QString LeadModel::maskedAlternatePhone() const
{
    return maskNumber(_details.alternatePhone.value_or(QString()));
}

} // namespace tavro
