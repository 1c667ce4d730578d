#include "models/lead_model.h"

#include "models/json_fields.h"

#include <QRegularExpression>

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

QString stars(qsizetype count)
{
    return QString(count, u'*');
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
// lone surrogate becomes U+FFFD, one code unit for one, so positions in the copy are positions in
// the text.
QString withoutLoneSurrogates(const QString &text)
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
            clean = text;
        clean[i] = QChar::ReplacementCharacter;
    }
    return clean.isNull() ? text : clean;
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
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const bool hasPlus = trimmed.startsWith(u'+');

    QString digits;
    digits.reserve(trimmed.size());
    for (const QChar ch : trimmed) {
        if (ch >= u'0' && ch <= u'9')
            digits += ch;
    }
    const qsizetype n = digits.size();

    if (n < 7)
        return stars(6);
    if (n == 7)
        return digits.first(1) + stars(6);
    if (n == 10)
        return digits.first(2) + stars(6) + digits.last(2);
    if (n == 12 && digits.startsWith(u"91"))
        return QStringLiteral("+91 ") + digits.mid(2, 2) + stars(6) + digits.last(2);
    if (n == 11 && digits.startsWith(u'0'))
        return QStringLiteral("0") + digits.mid(1, 2) + stars(6) + digits.last(2);
    const QString sign = hasPlus ? QStringLiteral("+") : QString();
    return sign + digits.first(2) + stars(qMax<qsizetype>(n - 4, 6)) + digits.last(2);
}

QString LeadModel::maskNumbersInText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();

    const QString subject = withoutLoneSurrogates(trimmed);
    const QStringView source(trimmed);
    QString masked;
    masked.reserve(trimmed.size());
    qsizetype copied = 0;

    QRegularExpressionMatchIterator matches = numberRunPattern().globalMatch(subject);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView run = match.capturedView(2);
        // Short runs (dates, references) stay as written.
        if (digitCount(run) < 7)
            continue;
        // Group 1 is copied with the text before it.
        masked += source.mid(copied, match.capturedStart(2) - copied);
        masked += maskNumber(run.toString());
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
