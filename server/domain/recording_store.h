#pragma once

#include "domain/audio_format.h"

#include <QIODevice>
#include <QJsonArray>
#include <QString>
#include <functional>
#include <optional>

namespace tavro::server {

class Database;

struct NewRecording {
    qint64 userId = 0;
    qint64 callAttemptId = 0;
    // The audio's bytes, or (for an upload kept in a file) its size and how to copy it.
    QByteArray audio;
    qint64 audioSize = -1;
    std::function<bool(QIODevice &)> writeAudio;
    AudioFormat format;
    QString originalName;
    int durationSeconds = 0;
    QString uploadedBy = QStringLiteral("desktop"); // or "mobile_companion"
    // Demo recordings carry a finished transcript; others start without one.
    QString transcript;
    QString summary;
    QJsonArray objections;
};

// Recordings on disk under <recordings>/<agent id>/<random name>.<ext>; the database row keeps the
// file name, never a path the client chose.
class RecordingStore {
public:
    RecordingStore(Database &db, QString directory);

    bool prepare(QString *error) const;
    std::optional<qint64> store(const NewRecording &recording);
    QString pathOf(qint64 userId, const QString &fileName) const;

private:
    Database &_db;
    QString _directory;
};

} // namespace tavro::server
