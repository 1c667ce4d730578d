/*
 * Parses multipart/form-data bodies held on a seekable device without loading the whole body.
 * Scanner looks for delimiters in bounded windows, and each part's headers give its name, file
 * name and content type. Parts no larger than the caller's limit are copied into memory; larger
 * ones are kept as an offset and size into the source device, which the form keeps so that read()
 * and copy() can seek into it later. The byte-array overload holds every part in memory and drops
 * the source.
 */
#include "http/multipart_parser.h"

#include <QBuffer>
#include <QRegularExpression>

namespace tavro::server {

namespace {

// Checked before each append, so a 33rd part refuses the whole form.
constexpr int kMaxParts = 32;
// A part's header block must end within this many bytes of its start, or the form is refused.
constexpr int kMaxHeaderBytes = 8 * 1024;
constexpr qint64 kWindowBytes = 64 * 1024;
// The most of a text field read as text; longer values are refused by the routes' own limits.
constexpr qint64 kMaxTextBytes = 1024 * 1024;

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

// Function-local statics compile each pattern once, on first use, with thread-safe initialization.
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
    // The quoted pattern is tried first, since the bare one would otherwise capture the opening
    // quote as part of the value.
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
    // A boundary must be 1 to 70 characters, the limit multipart sets.
    if (!boundary || boundary->isEmpty() || boundary->size() > 70)
        return std::nullopt;
    return boundary->toLatin1();
}

// Reads a seekable device in windows: finding a delimiter never holds more than a window.
class Scanner {
public:
    explicit Scanner(QIODevice &device) : _device(device), _size(device.size()) { }

    qint64 size() const { return _size; }

    QByteArray read(qint64 at, qint64 length)
    {
        // Out of range, an empty length or a failed seek gives an empty array; reads near the end
        // are clipped to the device size.
        if (at < 0 || at >= _size || length <= 0 || !_device.seek(at))
            return {};
        return _device.read(qMin(length, _size - at));
    }

    // The first position of needle at or after from (and starting before limit), or -1.
    qint64 find(const QByteArray &needle, qint64 from, qint64 limit = -1)
    {
        // The limit bounds where a match may start, so the end is pushed out by the needle's
        // length. Example: limit position+8192 with "\r\n\r\n" reads up to position+8196.
        const qint64 end = limit < 0 ? _size : qMin(_size, limit + needle.size());
        for (qint64 at = from; at + needle.size() <= end;) {
            const QByteArray window = read(at, qMin(kWindowBytes + needle.size(), end - at));
            // A window shorter than the needle means the device returned too little for a match.
            if (window.size() < needle.size())
                return -1;
            const qsizetype found = window.indexOf(needle);
            if (found >= 0)
                return at + found;
            // Consecutive windows overlap by needle.size()-1 bytes so that a needle straddling two
            // windows is still found. With a 4-byte needle, a 65540-byte window advances by 65537.
            at += window.size() - needle.size() + 1;
        }
        return -1;
    }

private:
    QIODevice &_device;
    qint64 _size;
};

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
    // A missing field and an empty one both give an empty string.
    return found ? QString::fromUtf8(read(*found, kMaxTextBytes)).trimmed() : QString();
}

QString MultipartForm::firstAlteredText(const QStringList &names) const
{
    for (const QString &name : names) {
        const MultipartPart *found = part(name);
        // Only the first 1 MiB of each field is checked.
        if (found && !isPlainText(read(*found, kMaxTextBytes)))
            return name;
    }
    return {};
}

QByteArray MultipartForm::read(const MultipartPart &part, qint64 maxBytes) const
{
    if (part.inMemory)
        return part.body.left(maxBytes);
    if (!source || !source->seek(part.offset))
        return {};
    return source->read(qMin(maxBytes, part.size));
}

bool MultipartForm::copy(const MultipartPart &part, QIODevice &to) const
{
    if (part.inMemory)
        return to.write(part.body) == part.body.size();
    if (!source || !source->seek(part.offset))
        return false;
    // Copies in window-sized chunks; an empty read before the part's size is reached counts as
    // failure.
    for (qint64 left = part.size; left > 0;) {
        const QByteArray buffer = source->read(qMin(left, kWindowBytes));
        if (buffer.isEmpty() || to.write(buffer) != buffer.size())
            return false;
        left -= buffer.size();
    }
    return true;
}

// Accepts UTF-8 without NUL bytes and rejects overlong forms, surrogates and code points above
// U+10FFFF. Example: C0 80 decodes to 0, below 0x80, so it is refused.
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
        // A sequence cut off by the end of the bytes is refused.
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
    // Only the media type is checked, case-insensitively; the boundary is taken later.
    return contentTypeHeader.trimmed().toLower().startsWith("multipart/form-data");
}

std::optional<MultipartForm> parseMultipartForm(
    const QByteArray &contentTypeHeader, const QByteArray &body)
{
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    // Passing the whole body size as the in-memory limit copies every part into part.body, so the
    // buffer can be dropped once parsing succeeds.
    std::optional<MultipartForm> form
        = parseMultipartForm(contentTypeHeader, std::move(buffer), body.size());
    if (form)
        form->source.reset();
    return form;
}

std::optional<MultipartForm> parseMultipartForm(
    const QByteArray &contentTypeHeader, std::shared_ptr<QIODevice> body, qint64 inMemoryBytes)
{
    if (!isMultipartForm(contentTypeHeader) || !body)
        return std::nullopt;
    const std::optional<QByteArray> boundary = boundaryOf(contentTypeHeader);
    if (!boundary)
        return std::nullopt;
    // Every delimiter after the first follows the previous content's CRLF, so that CRLF is part of
    // the separator and never of a part's content.
    const QByteArray delimiter = "--" + *boundary;
    const QByteArray separator = "\r\n" + delimiter;
    Scanner scanner(*body);

    // The first delimiter may open the body or follow a preamble line.
    qint64 position = 0;
    // A delimiter at the very start has no CRLF before it; otherwise any preamble is skipped up to
    // the first CRLF-plus-delimiter.
    if (scanner.read(0, delimiter.size()) == delimiter) {
        position = delimiter.size();
    } else {
        const qint64 found = scanner.find(separator, 0);
        if (found < 0)
            return std::nullopt;
        position = found + separator.size();
    }

    MultipartForm form;
    while (true) {
        // After a delimiter, "--" ends the form and CRLF opens a part; anything else refuses the
        // form. Bytes after the closing delimiter are ignored.
        const QByteArray next = scanner.read(position, 2);
        if (next == "--")
            break; // closing delimiter
        if (next != "\r\n")
            return std::nullopt;
        position += 2;
        const qint64 headersEnd = scanner.find("\r\n\r\n", position, position + kMaxHeaderBytes);
        if (headersEnd < 0)
            return std::nullopt;
        // The lines are split on LF only; trimming each line drops its trailing CR.
        const QList<QByteArray> headerLines
            = scanner.read(position, headersEnd - position).split('\n');
        const qint64 contentStart = headersEnd + 4;
        // The content search has no limit, so a part may be of any size up to the next separator.
        const qint64 contentEnd = scanner.find(separator, contentStart);
        if (contentEnd < 0)
            return std::nullopt;

        MultipartPart part;
        for (const QByteArray &rawLine : headerLines) {
            const QByteArray line = rawLine.trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or with an empty name before it, are skipped.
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
        part.offset = contentStart;
        part.size = contentEnd - contentStart;
        // Example: with inMemoryBytes 0, only empty parts are held in memory and every other part
        // is read from the source later.
        part.inMemory = part.size <= inMemoryBytes;
        if (part.inMemory)
            part.body = scanner.read(contentStart, part.size);
        form.parts.append(part);
        // Leaves position just after the delimiter, where "--" or CRLF is expected next.
        position = contentEnd + separator.size();
    }
    // Kept so that parts not held in memory can still be read or copied.
    form.source = std::move(body);
    return form;
}

} // namespace tavro::server
