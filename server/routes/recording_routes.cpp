/*
 * Lets an agent upload a call recording as multipart/form-data, stream a stored recording back and
 * ask for its transcript. upload checks the text parts, the agent's ownership of the call, consent
 * and the audio bytes. It then hands a NewRecording to the recording store, which pulls the audio
 * through writeAudio. stream and transcribe look the recording up under the agent's id, so another
 * agent's recording is answered as not found.
 */
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "domain/audio_format.h"
#include "domain/file_names.h"
#include "domain/recording_store.h"
#include "http/multipart_parser.h"
#include "routes/server_context.h"

#include <QFile>
#include <QJsonArray>

namespace tavro::server {

namespace {

using Method = HttpMethod;

// Checked against the audio part's size. The route allows 52 MB of body so the multipart framing
// fits around it.
constexpr qsizetype kMaxRecordingBytes = 50 * 1024 * 1024;

HttpResponse upload(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    const QByteArray contentType = request.value(QByteArrayLiteral("Content-Type"));
    if (!isMultipartForm(contentType))
        return failure(HttpStatus::UnsupportedMediaType,
            QStringLiteral("Recordings are uploaded as multipart/form-data."));
    // Without body data, the form stays empty and the request is answered 400.
    const std::optional<MultipartForm> form = request.bodyData()
        ? parseMultipartForm(contentType, std::shared_ptr<QIODevice>(request.bodyData()->open()))
        : std::nullopt;
    if (!form)
        return failure(
            HttpStatus::BadRequest, QStringLiteral("The multipart body could not be read."));
    const QString altered = form->firstAlteredText(
        { QStringLiteral("call_attempt_id"), QStringLiteral("employee_consent") });
    if (!altered.isEmpty())
        return failure(notPlainText(altered));

    bool ok = false;
    // A missing part reads as empty text, which toLongLong refuses, so it gets the required-field
    // message.
    const qint64 callId = form->text(QStringLiteral("call_attempt_id")).toLongLong(&ok);
    if (!ok || callId < 1)
        return failure(invalidField(QStringLiteral("call_attempt_id"),
            QStringLiteral("The call attempt id field is required.")));
    const std::optional<Row> call = context.records.call(agent.id, callId);
    if (!call)
        return failure(notFound(QStringLiteral("Call")));
    // The value is lowercased first, so "1", "true" and "TRUE" pass, while "yes" or "0" do not.
    const QString consent = form->text(QStringLiteral("employee_consent")).toLower();
    if (consent != QLatin1String("1") && consent != QLatin1String("true"))
        return failure(invalidField(QStringLiteral("employee_consent"),
            QStringLiteral("The employee consent is required to store a recording.")));
    const MultipartPart *audio = form->part(QStringLiteral("audio_file"));
    // An empty file counts as missing.
    if (!audio || !audio->isFile() || audio->size == 0)
        return failure(invalidField(
            QStringLiteral("audio_file"), QStringLiteral("The audio file is required.")));
    if (audio->size > kMaxRecordingBytes)
        return failure(
            HttpStatus::PayloadTooLarge, QStringLiteral("The recording exceeds the 50 MB limit."));
    // Judged by the bytes, not by the name or the declared type.
    // The WAV header (for the duration) lies in the first bytes too.
    const QByteArray head = form->read(*audio, 64 * 1024);
    // Only the first 64 bytes go to sniffAudio. The whole 64 KiB head is kept for
    // wavDurationSeconds.
    const std::optional<AudioFormat> format = sniffAudio(head.left(64));
    if (!format)
        return failure(HttpStatus::UnsupportedMediaType,
            QStringLiteral("Only audio recordings can be uploaded (WAV, MP3, M4A, AAC, OGG, AMR, "
                           "3GP, WebM, FLAC)."));

    NewRecording recording;
    recording.userId = agent.id;
    recording.callAttemptId = callId;
    recording.audioSize = audio->size;
    // The lambda captures the local form by reference, so it may be called only while upload is
    // still running.
    recording.writeAudio = [&form, audio](QIODevice &to) {
        return form->copy(*audio, to);
    };
    recording.format = *format;
    recording.originalName = safeDisplayName(audio->fileName);
    // A WAV duration comes from its header and the file size. Any other format takes the call's
    // verified_duration_seconds.
    recording.durationSeconds = format->extension == QLatin1String("wav")
        ? wavDurationSeconds(head, audio->size)
        : int(call->value(QStringLiteral("verified_duration_seconds")).toLongLong());
    const std::optional<qint64> id = context.recordings.store(recording);
    if (!id)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The recording could not be stored."));
    // The stored row is read back under the agent's id to build the answer.
    return success(Records::recordingJson(*context.records.recording(agent.id, *id)),
        QStringLiteral("Recording uploaded."), HttpStatus::Created);
}

HttpResponse stream(ServerContext &context, const Agent &agent, qint64 id)
{
    const std::optional<Row> recording = context.records.recording(agent.id, id);
    if (!recording)
        return failure(notFound(QStringLiteral("Recording")));
    const QString path = context.recordings.pathOf(
        agent.id, recording->value(QStringLiteral("file_name")).toString());
    // Opening the file first turns a row whose file is gone into a 404 with its own message,
    // before any file response is built.
    if (!QFile(path).open(QIODevice::ReadOnly))
        return failure(HttpStatus::NotFound, QStringLiteral("The recording file is missing."));
    // Sent from the file as the client reads it, never held in memory whole.
    HttpResponse response
        = HttpResponse::fromFile(recording->value(QStringLiteral("mime_type")).toByteArray(), path);
    // The download name uses the id and the text after the stored name's last dot. For example, id
    // 7 with abc.m4a gives recording-7.m4a, and a name with no dot is used whole as the extension.
    response.setHeader(QByteArrayLiteral("Content-Disposition"),
        QByteArrayLiteral("inline; filename=\"recording-") + QByteArray::number(id) + '.'
            + recording->value(QStringLiteral("file_name"))
                  .toString()
                  .section(QLatin1Char('.'), -1)
                  .toLatin1()
            + '"');
    addStandardHeaders(response);
    return response;
}

HttpResponse transcribe(ServerContext &context, const Agent &agent, qint64 id)
{
    const std::optional<Row> recording = context.records.recording(agent.id, id);
    if (!recording)
        return failure(notFound(QStringLiteral("Recording")));
    const QJsonObject stored = Records::recordingJson(*recording);
    // A completed transcript is answered from the stored row; this function never writes one.
    // Every other status gets the unavailable answer below, still as a success.
    if (recording->value(QStringLiteral("transcription_status")).toString()
        == QLatin1String("completed")) {
        return success(
            QJsonObject { { QStringLiteral("recording_id"), id },
                { QStringLiteral("transcription_status"), QStringLiteral("completed") },
                { QStringLiteral("transcript_text"),
                    stored.value(QStringLiteral("transcript_text")) },
                { QStringLiteral("ai_summary"), stored.value(QStringLiteral("ai_summary")) },
                { QStringLiteral("ai_objections"),
                    stored.value(QStringLiteral("ai_objections")) } },
            QStringLiteral("Transcript ready."));
    }
    // No speech engine runs here; saying so beats inventing a transcript.
    return success(QJsonObject { { QStringLiteral("recording_id"), id },
                       { QStringLiteral("transcription_status"), QStringLiteral("unavailable") },
                       { QStringLiteral("transcript_text"), QString() },
                       { QStringLiteral("ai_summary"), QString() },
                       { QStringLiteral("ai_objections"), QJsonArray() } },
        QStringLiteral("No transcription engine is configured on this server."));
}

} // namespace

void registerRecordingRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    // A 50 MB recording with room for its multipart framing, kept in a file while it arrives.
    routes.addAgent(
        Method::Post, QStringLiteral("/api/v1/recordings/upload"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return upload(*ctx, request, agent);
        },
        RouteBody { 52 * 1024 * 1024, true });
    routes.addAgentWithId(Method::Get, QStringLiteral("/api/v1/recordings/<id>/stream"),
        [ctx](const HttpRequest &, const Agent &agent, qint64 id) {
            return stream(*ctx, agent, id);
        });
    routes.addAgentWithId(Method::Post, QStringLiteral("/api/v1/recordings/<id>/transcribe"),
        [ctx](const HttpRequest &, const Agent &agent, qint64 id) {
            return transcribe(*ctx, agent, id);
        });
}

} // namespace tavro::server
