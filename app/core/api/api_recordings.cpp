// Call recordings: upload, transcription, and download for playback.
#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/http/api_json.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tavro {

namespace {

using namespace std::chrono_literals;

constexpr auto kUploadLimit = 60s;
constexpr auto kTranscribeLimit = 30s;
constexpr auto kDownloadLimit = 30s;
// Recordings are audio, far larger than any JSON answer; this still stops a runaway stream.
constexpr qint64 kMaxRecordingBytes = 512LL * 1024 * 1024;

// The file extension a downloaded recording gets from its content type; the first rule that
// matches wins.
QString recordingExtension(const QByteArray &contentType)
{
    const QString type = QString::fromLatin1(contentType).toLower();
    static const QList<QPair<QString, QString>> rules {
        { QStringLiteral("mpeg"), QStringLiteral("mp3") },
        { QStringLiteral("mp3"), QStringLiteral("mp3") },
        { QStringLiteral("wav"), QStringLiteral("wav") },
        { QStringLiteral("ogg"), QStringLiteral("ogg") },
        { QStringLiteral("webm"), QStringLiteral("webm") },
        { QStringLiteral("amr"), QStringLiteral("amr") },
        { QStringLiteral("3gp"), QStringLiteral("3gp") },
    };
    for (const auto &[needle, extension] : rules) {
        if (type.contains(needle))
            return extension;
    }
    return QStringLiteral("m4a");
}

} // namespace

QCoro::Task<bool> ApiService::uploadRecording(qint64 callAttemptId, QString path)
{
    if (!token || !QFileInfo(path).isFile())
        co_return false;
    OutboxWrite write;
    write.path = QStringLiteral("/api/v1/recordings/upload");
    write.headers = { { QByteArray("Accept"), QByteArray("application/json") } };
    write.form = {
        { .name = QStringLiteral("call_attempt_id"), .value = QString::number(callAttemptId) },
        { .name = QStringLiteral("employee_consent"), .value = QStringLiteral("1") },
        { .name = QStringLiteral("audio_file"), .filePath = path },
    };
    write.deadline = kUploadLimit;
    write.deadlineEndsAtHeaders = true;
    write.label = QStringLiteral("Recording %1 (call %2)")
                      .arg(QFileInfo(path).fileName())
                      .arg(callAttemptId);
    co_return co_await _write<bool>(
        false, true, std::move(write), [](const HttpResponse &response) {
            return !response.failed() && (response.statusCode == 200 || response.statusCode == 201);
        });
}

QCoro::Task<std::optional<QJsonObject>> ApiService::transcribeRecording(qint64 recordingId)
{
    return _call<std::optional<QJsonObject>>(std::nullopt,
        _request("POST", QStringLiteral("/api/v1/recordings/%1/transcribe").arg(recordingId),
            std::nullopt, kTranscribeLimit),
        [](const HttpResponse &response) -> std::optional<QJsonObject> {
            const std::optional<QJsonObject> answer = api::acceptedObject(response);
            if (!answer || !api::isSuccess(*answer)
                || !answer->value(QStringLiteral("data")).isObject())
                return std::nullopt;
            return answer->value(QStringLiteral("data")).toObject();
        });
}

QCoro::Task<std::optional<QString>> ApiService::downloadRecordingToTemp(
    QString address, std::optional<qint64> recordingId)
{
    const QString trimmed = address.trimmed();
    if (!token || trimmed.isEmpty())
        co_return std::nullopt;
    QString target = trimmed;
    if (!target.startsWith(QLatin1String("http"))) {
        // A path on the server; a missing leading slash would otherwise run into the host name.
        target = baseUrl + (target.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
            + target;
    }
    const QUrl url(target);
    HttpRequest request { "GET", url };
    // The server names the stream address, wherever it is hosted, and the stream wants the
    // token; but a token that travels over https to the server never goes out in clear.
    const bool downgrade = QUrl(baseUrl).scheme().toLower() == QLatin1String("https")
        && url.scheme().toLower() != QLatin1String("https");
    if (!downgrade)
        request.headers.append({ "Authorization", "Bearer " + token->toUtf8() });
    request.deadline = kDownloadLimit;
    request.maxBodyBytes = kMaxRecordingBytes;
    co_return co_await _call<std::optional<QString>>(std::nullopt, std::move(request),
        [recordingId](const HttpResponse &response) -> std::optional<QString> {
            if (response.failed() || response.statusCode != 200 || response.body.isEmpty())
                return std::nullopt;
            const QString name
                = QStringLiteral("tavro_rec_%1.%2")
                      .arg(recordingId ? *recordingId : Clock::now().toMSecsSinceEpoch())
                      .arg(recordingExtension(response.contentType));
            const QString path = QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath(name));
            // Written beside the target and renamed over it, so a player never sees half a file.
            QSaveFile file(path);
            // A customer's call: other accounts on the machine may not read it.
            if (!file.open(QIODevice::WriteOnly)
                || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                || file.write(response.body) != response.body.size()) {
                file.cancelWriting();
                return std::nullopt;
            }
            if (!file.commit())
                return std::nullopt;
            return path;
        });
}

} // namespace tavro
