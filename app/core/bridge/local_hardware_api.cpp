// The bridge's way to the backend: the companion send and the recording upload of ApiService.

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"

namespace tavro {

namespace {

// Adapts the ApiService singleton to BridgeApi. Each call looks up ApiService::instance() when it
// runs, so this object keeps no service pointer of its own and no state beyond the last upload's
// queued flag.
class ApiServiceBridge : public BridgeApi {
public:
    QCoro::Task<QVariantMap> sendSms(std::optional<qint64> leadId, QString message, QString phone,
        QString channel, std::optional<QString> attachmentPath) override
    {
        SendOptions options;
        options.channel = channel;
        // An absent attachment is passed on as an empty path in SendOptions.
        options.attachmentPath = attachmentPath.value_or(QString());
        const QVariantMap reply
            = co_await ApiService::instance()->sendSms(leadId, message, phone, options);
        co_return reply;
    }

    QCoro::Task<bool> uploadRecording(qint64 callAttemptId, QString filePath) override
    {
        const bool uploaded
            = co_await ApiService::instance()->uploadRecording(callAttemptId, filePath);
        // Read right after the awaited upload and only when it succeeded; each upload overwrites
        // it, so lastUploadQueued() speaks for the most recent uploadRecording call alone.
        _queued = uploaded && ApiService::instance()->lastWriteQueued;
        co_return uploaded;
    }

    bool lastUploadQueued() const override { return _queued; }

private:
    bool _queued = false;
};

} // namespace

std::shared_ptr<BridgeApi> createApiServiceBridge()
{
    return std::make_shared<ApiServiceBridge>();
}

} // namespace tavro
