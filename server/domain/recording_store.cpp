/*
 * Keeps recording audio as files in one folder per agent and indexes each file with a row in the
 * recordings table. store() writes and commits the file first and inserts the row second, and
 * removes the file again if the insert fails. prepare() creates the base folder.
 */
#include "domain/recording_store.h"

#include "auth/secrets.h"
#include "base/server_clock.h"
#include "storage/database.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace tavro::server {

RecordingStore::RecordingStore(Database &db, QString directory)
    : _db(db), _directory(std::move(directory))
{ }

bool RecordingStore::prepare(QString *error) const
{
    if (QDir().mkpath(_directory))
        return true;
    if (error)
        *error = QStringLiteral("cannot create the recordings folder %1").arg(_directory);
    return false;
}

QString RecordingStore::pathOf(qint64 userId, const QString &fileName) const
{
    // For user 7, file "ab12.wav" and directory "rec", this gives "rec/7/ab12.wav".
    return QDir(_directory).filePath(QString::number(userId) + QLatin1Char('/') + fileName);
}

std::optional<qint64> RecordingStore::store(const NewRecording &recording)
{
    // The name is 32 hex characters from 16 random bytes plus the format's extension; originalName
    // is only stored as text and never reaches the path.
    const QString fileName = QString::fromLatin1(randomBytes(16).toHex()) + QLatin1Char('.')
        + recording.format.extension;
    const QString path = pathOf(recording.userId, fileName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::nullopt;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // or partial write leaves nothing at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    const bool written = recording.writeAudio
        ? recording.writeAudio(file)
        : file.write(recording.audio) == recording.audio.size();
    if (!file.isOpen() || !written || !file.commit())
        return std::nullopt;
    // With a writer callback the size comes from audioSize, which the caller has to set; otherwise
    // it is the length of the in-memory audio.
    const qint64 size = recording.writeAudio ? recording.audioSize : recording.audio.size();

    // transcription_status is "completed" when either a transcript or a summary was given, and
    // "none" otherwise.
    const bool transcribed = !recording.transcript.isEmpty() || !recording.summary.isEmpty();
    const auto id = _db.insert(
        QStringLiteral(
            "INSERT INTO recordings (user_id, call_attempt_id, file_name, original_name, "
            "mime_type, file_size, duration_seconds, uploaded_by, transcription_status, "
            "transcript_text, ai_summary, ai_objections, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { recording.userId, recording.callAttemptId, fileName, recording.originalName.left(200),
            recording.format.mimeType, size, recording.durationSeconds, recording.uploadedBy,
            transcribed ? QStringLiteral("completed") : QStringLiteral("none"),
            recording.transcript, recording.summary,
            QString::fromUtf8(QJsonDocument(recording.objections).toJson(QJsonDocument::Compact)),
            ServerClock::nowMs() });
    if (!id) {
        QFile::remove(path);
        return std::nullopt;
    }
    return id;
}

} // namespace tavro::server
