/*
 * Writes each e-mail the server sends as its own JSON file in the outbox folder, which prepare()
 * creates beforehand.
 */
#include "auth/outbox.h"

#include "base/date_text.h"
#include "base/server_clock.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tavro::server {

Outbox::Outbox(QString directory) : _directory(std::move(directory)) { }

bool Outbox::prepare(QString *error) const
{
    if (QDir().mkpath(_directory))
        return true;
    if (error)
        *error = QStringLiteral("cannot create the outbox folder %1").arg(_directory);
    return false;
}

bool Outbox::send(
    const QString &to, const QString &subject, const QString &kind, const QString &code)
{
    const qint64 now = ServerClock::nowMs();
    // The atomic counter keeps names distinct when two sends fall in the same millisecond; the
    // pre-increment makes the first number 1.
    const QString name = QStringLiteral("%1-%2.json").arg(now).arg(++_sequence);
    const QJsonObject mail { { QStringLiteral("to"), to }, { QStringLiteral("subject"), subject },
        { QStringLiteral("kind"), kind }, { QStringLiteral("code"), code },
        { QStringLiteral("sent_at"), isoMoment(now) } };
    // Written whole or not at all, so a reader never sees half a message.
    QSaveFile file(QDir(_directory).filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only permissions, since the file holds the code in plain text.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(mail).toJson(QJsonDocument::Indented));
    // Only commit() moves the finished file into place; a failed write leaves no file behind.
    return file.commit();
}

} // namespace tavro::server
