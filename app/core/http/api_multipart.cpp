#include "core/http/api_multipart.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>

namespace tavro::api {

namespace {

// A quoted header parameter: quotes and line breaks would end it early, so they are escaped the
// way browsers do it; everything else goes as UTF-8.
QByteArray quotedParameter(const QString &value)
{
    QByteArray out = value.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

} // namespace

MultipartForm::MultipartForm()
    : _multipart(std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType))
{ }

MultipartForm::~MultipartForm() = default;

void MultipartForm::addField(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=" + quotedParameter(name));
    part.setBody(value.toUtf8());
    _multipart->append(part);
}

bool MultipartForm::addFile(const QString &name, const QString &path, const QString &fileName)
{
    auto *file = new QFile(path, _multipart.get());
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return false;
    }
    QHttpPart part;
    part.setRawHeader("Content-Type", "application/octet-stream");
    part.setRawHeader("Content-Disposition",
        "form-data; name=" + quotedParameter(name) + "; filename="
            + quotedParameter(fileName.isEmpty() ? QFileInfo(path).fileName() : fileName));
    part.setBodyDevice(file);
    _multipart->append(part);
    return true;
}

QHttpMultiPart *MultipartForm::take()
{
    return _multipart.release();
}

} // namespace tavro::api
