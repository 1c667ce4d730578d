#include "http/multipart_parser.h"

#include <QRegularExpression>

namespace tavro::server {

namespace {

constexpr int kMaxParts = 32;
constexpr int kMaxHeaderBytes = 8 * 1024;

enum class Parameter { Name, FileName, Boundary };

// Patterns for one parameter, quoted and bare, compiled once.
struct ParameterPatterns {
    QRegularExpression quoted;
    QRegularExpression bare;
    explicit ParameterPatterns(const QString &parameter)
        : quoted(QStringLiteral(R"re((?:^|;)\s*%1\s*=\s*"((?:[^"\\]|\\.)*)")re").arg(parameter),
            QRegularExpression::CaseInsensitiveOption),
          bare(QStringLiteral(R"re((?:^|;)\s*%1\s*=\s*([^;\s]+))re").arg(parameter),
              QRegularExpression::CaseInsensitiveOption)
    { }
};

const ParameterPatterns &patternsFor(Parameter parameter)
{
    static const ParameterPatterns name(QStringLiteral("name"));
    static const ParameterPatterns fileName(QStringLiteral("filename"));
    static const ParameterPatterns boundary(QStringLiteral("boundary"));
    switch (parameter) {
    case Parameter::Name:
        return name;
    case Parameter::FileName:
        return fileName;
    case Parameter::Boundary:
        break;
    }
    return boundary;
}

// The value of one parameter in a header like: form-data; name="a"; filename="b.wav"
std::optional<QString> headerParameter(const QString &header, Parameter parameter)
{
    const ParameterPatterns &patterns = patternsFor(parameter);
    QRegularExpressionMatch match = patterns.quoted.match(header);
    if (match.hasMatch()) {
        QString value = match.captured(1);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return value;
    }
    match = patterns.bare.match(header);
    if (match.hasMatch())
        return match.captured(1);
    return std::nullopt;
}

std::optional<QByteArray> boundaryOf(const QByteArray &contentTypeHeader)
{
    const std::optional<QString> boundary
        = headerParameter(QString::fromLatin1(contentTypeHeader), Parameter::Boundary);
    if (!boundary || boundary->isEmpty() || boundary->size() > 70)
        return std::nullopt;
    return boundary->toLatin1();
}

} // namespace

const MultipartPart *MultipartForm::part(const QString &name) const
{
    for (const MultipartPart &candidate : parts) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

QString MultipartForm::text(const QString &name) const
{
    const MultipartPart *found = part(name);
    return found ? QString::fromUtf8(found->body).trimmed() : QString();
}

QString MultipartForm::firstAlteredText(const QStringList &names) const
{
    for (const QString &name : names) {
        const MultipartPart *found = part(name);
        if (found && !found->isFile() && !isPlainText(found->body))
            return name;
    }
    return {};
}

bool isPlainText(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t codePoint = 0;
        char32_t smallest = 0; // below this the sequence is an overlong form
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false; // a continuation byte without a lead, or no UTF-8 lead at all
        }
        if (size - i < length)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (data[i + k] & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool isMultipartForm(const QByteArray &contentTypeHeader)
{
    return contentTypeHeader.trimmed().toLower().startsWith("multipart/form-data");
}

std::optional<MultipartForm> parseMultipartForm(
    const QByteArray &contentTypeHeader, const QByteArray &body)
{
    if (!isMultipartForm(contentTypeHeader))
        return std::nullopt;
    const std::optional<QByteArray> boundary = boundaryOf(contentTypeHeader);
    if (!boundary)
        return std::nullopt;
    const QByteArray delimiter = "--" + *boundary;
    const QByteArray separator = "\r\n" + delimiter;

    // The first delimiter may open the body or follow a preamble line.
    qsizetype position = body.startsWith(delimiter) ? 0 : body.indexOf(separator);
    if (position < 0)
        return std::nullopt;
    position += body.startsWith(delimiter) && position == 0 ? delimiter.size() : separator.size();

    MultipartForm form;
    while (true) {
        if (body.mid(position, 2) == "--")
            return form; // closing delimiter
        if (body.mid(position, 2) != "\r\n")
            return std::nullopt;
        position += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0 || headersEnd - position > kMaxHeaderBytes)
            return std::nullopt;
        const QList<QByteArray> headerLines = body.mid(position, headersEnd - position).split('\n');
        const qsizetype contentStart = headersEnd + 4;
        const qsizetype contentEnd = body.indexOf(separator, contentStart);
        if (contentEnd < 0)
            return std::nullopt;

        MultipartPart part;
        for (const QByteArray &rawLine : headerLines) {
            const QByteArray line = rawLine.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray key = line.left(colon).trimmed().toLower();
            const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
            if (key == "content-disposition") {
                part.name = headerParameter(value, Parameter::Name).value_or(QString());
                part.fileName = headerParameter(value, Parameter::FileName).value_or(QString());
            } else if (key == "content-type") {
                part.contentType = value.toLatin1().toLower();
            }
        }
        if (part.name.isEmpty() || form.parts.size() >= kMaxParts)
            return std::nullopt;
        part.body = body.mid(contentStart, contentEnd - contentStart);
        form.parts.append(part);
        position = contentEnd + separator.size();
    }
}

} // namespace tavro::server
