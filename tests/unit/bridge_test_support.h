#pragma once

// Shared pieces of the telephony bridge tests: a recording stand-in for the backend calls and a
// recorder for key presses.

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"

#include <QList>
#include <QVariantMap>

namespace tavro::testing {

class RecordingBridgeApi : public BridgeApi {
public:
    struct Sms {
        std::optional<qint64> leadId;
        QString message;
        QString phone;
        QString channel;
        std::optional<QString> attachmentPath;
    };
    QList<Sms> sent;
    QList<QPair<qint64, QString>> uploads;
    QVariantMap smsReply { { QStringLiteral("success"), true } };
    bool uploadAnswer = true;
    bool uploadQueued = false;

    QCoro::Task<QVariantMap> sendSms(std::optional<qint64> leadId, QString message, QString phone,
        QString channel, std::optional<QString> attachmentPath) override
    {
        sent.append({ leadId, message, phone, channel, attachmentPath });
        co_return smsReply;
    }

    QCoro::Task<bool> uploadRecording(qint64 callAttemptId, QString filePath) override
    {
        uploads.append({ callAttemptId, filePath });
        co_return uploadAnswer;
    }

    bool lastUploadQueued() const override { return uploadAnswer && uploadQueued; }
};

// Takes every key the bridge presses while alive.
class KeyRecorder {
public:
    explicit KeyRecorder(bool available = true)
    {
        WinNativeAudio::setKeySinkForTests(
            [this](quint8 code) { keys.append(code); }, [available] { return available; });
    }
    ~KeyRecorder() { WinNativeAudio::setKeySinkForTests({}, {}); }
    QList<quint8> keys;
};

} // namespace tavro::testing
