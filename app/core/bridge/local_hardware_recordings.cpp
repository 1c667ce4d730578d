// Recording sync and file pickers of LocalHardwareService.

#include "core/base/debug_log.h"
#include "core/base/private_folder.h"
#include "core/bridge/bridge_parsers.h"
#include "core/bridge/local_hardware_internal.h"
#include "core/bridge/local_hardware_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavro {

using hardware_internal::runAdb;
using hardware_internal::testModeOn;

namespace {

const QString kAudioTitle
    = QStringLiteral("Select Call Recording File (Samsung, Android, or PC Audio)");
const QString kAudioFilter
    = QStringLiteral("Audio Recording (*.m4a;*.mp3;*.wav;*.aac;*.amr;*.webm;*.ogg)|"
                     "*.m4a;*.mp3;*.wav;*.aac;*.amr;*.webm;*.ogg|All Files (*.*)|*.*");
const QString kTriggerTitle
    = QStringLiteral("Select File to Trigger on Mobile Phone / WhatsApp Business");
const QString kTriggerFilter = QStringLiteral(
    "Documents & Media "
    "(*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.csv;*.jpg;*.jpeg;*.png;*.webp;*.mp4;*.zip)|"
    "*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.csv;*.jpg;*.jpeg;*.png;*.webp;*.mp4;*.zip|All Files "
    "(*.*)|*.*");

// The failure map shape shared by the sync and upload paths: success false and a message.
QVariantMap failure(const QString &message)
{
    return { { QStringLiteral("success"), false }, { QStringLiteral("message"), message } };
}

// Logs the raw error and returns it to the caller with a "USB sync error: " prefix.
QVariantMap syncError(const QString &error)
{
    debugLog(QStringLiteral("syncRecordingsFromUsb error"), error);
    return failure(QStringLiteral("USB sync error: ") + error);
}

// An empty path is rejected at once; any other path must name an existing regular file.
bool isExistingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// The same relative folder that _syncRecordings creates with ensurePrivateFolder before it pulls.
QString LocalHardwareService::recordingsFolder()
{
    return privateFolderPath(QStringLiteral("Ferrow/recordings"));
}

QCoro::Task<QVariantMap> LocalHardwareService::syncRecordingsFromUsb(
    std::optional<qint64> callAttemptId, std::optional<QString> phoneNumber)
{
    if (testModeOn()) {
        co_return QVariantMap { { QStringLiteral("success"), true },
            { QStringLiteral("message"), QStringLiteral("Simulated USB recording sync OK") },
            { QStringLiteral("count"), 1 } };
    }
    const std::optional<QString> adb = co_await getAdbPath();
    if (!adb)
        co_return failure(QStringLiteral("Android ADB bridge tool not found on workstation."));
    // The phone number is reduced to its digits for matching file names; with no number the digits
    // are empty.
    co_return co_await _syncRecordings(
        *adb, callAttemptId, bridge::matchDigits(phoneNumber.value_or(QString())));
}

// Steps, in order: confirm adb lists a device, search the recording folders for a candidate, make
// the private folder, pull the file, restrict it to its owner, then upload when there is a call
// attempt id.
QCoro::Task<QVariantMap> LocalHardwareService::_syncRecordings(
    QString adb, std::optional<qint64> callAttemptId, QString digits)
{
    const std::shared_ptr<BridgeApi> api = _api;
    const QStringList listDevices = { QStringLiteral("devices") };
    const CommandResult devices = co_await runAdb(adb, listDevices);
    if (devices.isError())
        co_return syncError(devices.errorText);
    if (devices.exitCode != 0 || !bridge::adbDevicesListsDevice(devices.standardOutput)) {
        co_return failure(
            QStringLiteral("No USB debugging required. Call recordings are automatically "
                           "uploaded directly by the Mobile App over the air."));
    }

    // Folders are searched in the order recordingFolders gives. A listing that exits nonzero skips
    // that folder, one that cannot be run ends the sync, and scanFolder returning true stops the
    // search.
    bridge::RecordingSearch search { digits, std::nullopt };
    for (const QString &folder : bridge::recordingFolders()) {
        // The phone's shell receives the quotes, so folders with blanks are listed whole.
        const QStringList listFolder = { QStringLiteral("shell"), QStringLiteral("ls"),
            QStringLiteral("-t"), u'"' + folder + u'"' };
        const CommandResult listing = co_await runAdb(adb, listFolder);
        if (listing.isError())
            co_return syncError(listing.errorText);
        if (listing.exitCode != 0)
            continue;
        if (search.scanFolder(folder, listing.standardOutput))
            break;
    }
    if (!search.candidate)
        co_return failure(QStringLiteral("No recent call recording found in phone storage."));
    const QString remotePath = *search.candidate;

    // Customers' calls: a folder of this account alone, never the shared temporary folder.
    QString folderError;
    const std::optional<QString> folder
        = ensurePrivateFolder(QStringLiteral("Ferrow/recordings"), &folderError);
    if (!folder)
        co_return syncError(folderError);
    // The phone names the file; only a plain name inside the folder is ever written.
    const QString fileName = bridge::safeLocalFileName(remotePath);
    const QString localPath = QDir::toNativeSeparators(*folder + u'/' + fileName);
    const QFileInfo existing(localPath);
    // An existing link at the target is removed first, so that pull writes a new file rather than
    // following the link; a real folder there stops the sync.
    if (existing.isSymLink() && !QFile::remove(localPath))
        co_return syncError(QStringLiteral("cannot replace link ") + localPath);
    if (existing.isDir() && !existing.isSymLink())
        co_return syncError(localPath + QStringLiteral(" is a folder"));

    const QStringList pullFile = { QStringLiteral("pull"), remotePath, localPath };
    const CommandResult pull = co_await runAdb(adb, pullFile);
    if (pull.isError())
        co_return syncError(pull.errorText);
    const QFileInfo pulled(localPath);
    // After the pull, the path must be a regular file and not a link before it is kept.
    if (pull.exitCode != 0 || !pulled.isFile() || pulled.isSymLink())
        co_return failure(QStringLiteral("Failed to pull audio from phone: ") + pull.standardError);
    makeOwnerOnly(localPath);

    bool uploaded = false;
    // The file is uploaded only for an id of at least 1 and when there is an api; otherwise it
    // just stays on the PC.
    if (callAttemptId && *callAttemptId >= 1 && api)
        uploaded = co_await api->uploadRecording(*callAttemptId, localPath);
    // An upload held in the outbox counts as done for the agent, but is not said to be on the
    // server before it is.
    const bool queued = uploaded && api->lastUploadQueued();
    const QString message = queued
        ? QStringLiteral("✓ Recording pulled from phone — will upload when the server answers")
        : uploaded ? QStringLiteral("✓ Recording pulled from phone & uploaded to server!")
                   : QStringLiteral("✓ Recording downloaded to PC (%1)").arg(fileName);
    // The "queued" key is added only when it is true; in every other case the key is absent.
    QVariantMap result { { QStringLiteral("success"), true },
        { QStringLiteral("message"), message }, { QStringLiteral("filePath"), localPath },
        { QStringLiteral("remotePath"), remotePath }, { QStringLiteral("uploaded"), uploaded } };
    if (queued)
        result.insert(QStringLiteral("queued"), true);
    co_return result;
}

QCoro::Task<std::optional<QString>> LocalHardwareService::_pickFile(
    QString title, QString filter, QString logPrefix)
{
    if (testModeOn())
        co_return std::nullopt;
    // A preset path is used once in place of the dialog: std::exchange clears it, and it must
    // still name an existing file.
    if (_nextPickedFile) {
        const QString path = *std::exchange(_nextPickedFile, std::nullopt);
        co_return isExistingFile(path) ? std::optional<QString>(path) : std::nullopt;
    }
    const CommandResult result = co_await _backend->pickFile(title, filter);
    if (result.isError()) {
        debugLog(logPrefix, result.errorText);
        co_return std::nullopt;
    }
    const QString path = result.standardOutput.trimmed();
    // The picker prints the chosen path; a nonzero exit or a path that is not an existing file
    // yields nothing.
    if (result.exitCode != 0 || !isExistingFile(path))
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<std::optional<QString>> LocalHardwareService::pickLocalAudioFile()
{
    co_return co_await _pickFile(
        kAudioTitle, kAudioFilter, QStringLiteral("pickLocalAudioFile error"));
}

QCoro::Task<std::optional<QString>> LocalHardwareService::pickTriggerFile()
{
    co_return co_await _pickFile(
        kTriggerTitle, kTriggerFilter, QStringLiteral("pickTriggerFile error"));
}

QCoro::Task<bool> LocalHardwareService::pickAndUploadRecording(qint64 callAttemptId)
{
    const std::shared_ptr<BridgeApi> api = _api;
    const std::optional<QString> path = co_await pickLocalAudioFile();
    // Returns false when no file was picked or there is no api; otherwise it returns the upload's
    // own result.
    if (!path || !api)
        co_return false;
    co_return co_await api->uploadRecording(callAttemptId, *path);
}

} // namespace tavro
