#pragma once

#include "domain/audio_format.h"

#include <QJsonArray>
#include <QString>
#include <optional>

namespace tavro::server {

class Database;

struct NewRecording {
    qint64 userId = 0;
    qint64 callAttemptId = 0;
    QByteArray audio;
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
