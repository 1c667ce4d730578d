#pragma once

#include "core/bridge/local_hardware_device.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class HardwareBackend;

// The backend calls the bridge needs: the companion send and the recording upload. Production
// goes to ApiService; tests put a recorder in its place.
class BridgeApi {
public:
    virtual ~BridgeApi() = default;
    virtual QCoro::Task<QVariantMap> sendSms(std::optional<qint64> leadId, QString message,
        QString phone, QString channel, std::optional<QString> attachmentPath)
        = 0;
    virtual QCoro::Task<bool> uploadRecording(qint64 callAttemptId, QString filePath) = 0;
    // The last accepted upload waits in the agent's outbox rather than on the server.
    virtual bool lastUploadQueued() const { return false; }
};

// The production BridgeApi, backed by ApiService.
std::shared_ptr<BridgeApi> createApiServiceBridge();

// The one object that reaches the agent's phone and the workstation's hardware: detection, call
// control, recording sync and file pickers. Every operation catches its own errors and returns its
// documented failure value; a failed route is never an error, the next route is tried.
class LocalHardwareService : public QObject {
    Q_OBJECT

public:
    static LocalHardwareService &instance();

    // Present (whatever its value) in the environment: every operation returns its fixed result
    // and starts nothing. Read at every call.
    static constexpr const char *kTestModeVariable = "TAVRO_TEST_MODE";
    bool isTestMode() const;

    QCoro::Task<std::optional<QString>> getAdbPath();

    // Detection
    QCoro::Task<std::optional<LocalHardwareDevice>> detectUsbDevice();
    QCoro::Task<std::optional<LocalHardwareDevice>> detectBluetoothPhone();
    QCoro::Task<QVariantMap> checkBluetoothAdapterState();
    // What an adapter map says beyond on and off: Bluetooth could not be seen at all ("available"
    // false), because its tool is not installed or there is no controller.
    static bool adapterUnavailable(const QVariantMap &state);
    static bool adapterToolMissing(const QVariantMap &state);
    QCoro::Task<void> openWindowsBluetoothSettings();

    // Call control
    QCoro::Task<QVariantMap> dialHardware(QString mode, QString number);
    QCoro::Task<bool> answerHardwareCall();
    QCoro::Task<bool> endHardwareCall();
    QCoro::Task<bool> sendHardwareDtmf(QString digit);
    QCoro::Task<bool> toggleHold(bool hold);
    QCoro::Task<bool> toggleMute(bool mute);
    void adjustVolume(bool up);
    QCoro::Task<bool> sendQuickSms(QString message, QString phone,
        std::optional<QString> attachmentPath = std::nullopt,
        QString channel = QStringLiteral("sms"), std::optional<qint64> leadId = std::nullopt);

    // Recordings and file pickers
    QCoro::Task<QVariantMap> syncRecordingsFromUsb(
        std::optional<qint64> callAttemptId = std::nullopt,
        std::optional<QString> phoneNumber = std::nullopt);
    QCoro::Task<std::optional<QString>> pickLocalAudioFile();
    QCoro::Task<std::optional<QString>> pickTriggerFile();
    QCoro::Task<bool> pickAndUploadRecording(qint64 callAttemptId);
    // Where pulled recordings are kept.
    static QString recordingsFolder();

    // Incoming calls: delivered queued, after triggerIncomingCall has returned; dropped when
    // nobody listens. While someone listens (outside test mode) the back-end listens to the
    // phone, and a call ringing there is published here.
    bool hasIncomingCallListener() const;
    void triggerIncomingCall(const IncomingCallEvent &event);
    // What a call ringing on the phone is published as.
    static IncomingCallEvent phoneRingEvent(const QString &number, const QString &name);

    // Back-end and seams. Replacing the back-end forgets the adb path found through the old one.
    std::shared_ptr<HardwareBackend> backend() const { return _backend; }
    void setBackend(std::shared_ptr<HardwareBackend> backend);
    // An empty pointer restores the ApiService bridge.
    void setApi(std::shared_ptr<BridgeApi> api);
    // The next file picker answers with this path (still checked to exist) instead of a dialog.
    void setNextPickedFile(std::optional<QString> path) { _nextPickedFile = std::move(path); }

signals:
    void incomingCallStream(tavro::IncomingCallEvent event);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    LocalHardwareService();

    void _scheduleIncomingCallWatch();
    void _updateIncomingCallWatch();

    QCoro::Task<bool> _sendAtCommand(QString command);
    QCoro::Task<bool> _sendWindowsBluetoothHangup();
    QCoro::Task<QVariantMap> _syncRecordings(
        QString adbPath, std::optional<qint64> callAttemptId, QString digits);
    QCoro::Task<std::optional<QString>> _pickFile(QString title, QString filter, QString logPrefix);

    std::optional<QString> _cachedAdbPath;
    std::shared_ptr<HardwareBackend> _backend;
    std::shared_ptr<BridgeApi> _api;
    std::optional<QString> _nextPickedFile;
    bool _watchingIncomingCalls = false;
    bool _incomingCallWatchPending = false;
};

} // namespace tavro
