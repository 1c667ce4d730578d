#include "core/session/session_service.h"

#include "core/base/clock.h"
#include "models/ordered_json.h"
#include "core/session/token_protector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace tavro {

namespace {

constexpr auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

QString baseFolder()
{
    // An empty value counts as unset: it would otherwise put the folder at the filesystem root.
    for (const char *name : { "APPDATA", "LOCALAPPDATA" }) {
        if (!qEnvironmentVariableIsEmpty(name))
            return qEnvironmentVariable(name);
    }
    return QDir::currentPath();
}

// The clock has millisecond resolution, so the microsecond digits that the format adds only
// when non-zero never appear.
QString savedAtText()
{
    return Clock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

bool writeWhole(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed before the first byte lands, so the token is never readable by others.
    file.setPermissions(ownerOnlyFile);
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit(); // flushed to disk, then renamed over the previous file
}

// The stored value is Base64 of the protected blob; anything that does not come back through
// that path is taken as a plain token, so older plain files keep working.
QCoro::Task<QString> plainToken(QString stored)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.toUtf8(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return stored;
    const auto plain = co_await TokenProtector::unprotect(decoded.decoded);
    co_return plain ? QString::fromUtf8(*plain) : stored;
}

} // namespace

QString SessionService::_getSessionFile()
{
    const QString base = baseFolder();
    const QString folder = base + QStringLiteral("/TAVRO_Nuvaline");
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(base);
        QDir().mkdir(folder, ownerOnlyFolder);
    }
    return folder + QStringLiteral("/session.json");
}

QCoro::Task<void> SessionService::saveSession(QString token, QJsonObject user)
{
    try {
        const QString path = _getSessionFile();
        const auto blob = co_await TokenProtector::protect(token.toUtf8());
        if (!blob)
            co_return; // no clear-text token on disk, ever
        const QByteArray content
            = OrderedJsonObject()
                  .add(QStringLiteral("token"), QString::fromLatin1(blob->toBase64()))
                  .add(QStringLiteral("user"), user)
                  .add(QStringLiteral("saved_at"), savedAtText())
                  .toJson();
        writeWhole(path, content);
    } catch (...) { }
}

QCoro::Task<std::optional<QJsonObject>> SessionService::loadSession()
{
    try {
        const QString path = _getSessionFile();
        QFile file(path);
        if (!QFileInfo::exists(path) || !file.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError || QString::fromUtf8(content).trimmed().isEmpty())
            co_return std::nullopt;

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(content, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            co_return std::nullopt;

        QJsonObject session = document.object();
        const QJsonValue token = session.value(QStringLiteral("token"));
        if (token.isUndefined() || token.isNull())
            co_return std::nullopt;
        // A token that is not text is handed back as it is: the caller refuses it.
        if (token.isString()) {
            if (token.toString().isEmpty())
                co_return std::nullopt;
            session.insert(QStringLiteral("token"), co_await plainToken(token.toString()));
        }
        co_return session;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> SessionService::clearSession()
{
    try {
        const QString path = _getSessionFile();
        if (QFileInfo(path).isFile())
            QFile::remove(path);
    } catch (...) { }
    co_return;
}

} // namespace tavro
