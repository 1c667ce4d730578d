// The bridge's way to the backend: the companion send and the recording upload of ApiService.

#include "core/local_hardware_service.h"

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

class ApiServiceBridge : public BridgeApi {
public:
    QCoro::Task<QVariantMap> sendSms(std::optional<qint64>, QString, QString, QString,
                                     std::optional<QString>) override
    {
        co_return QVariantMap{{u"success"_s, false}};
    }

    QCoro::Task<bool> uploadRecording(qint64, QString) override { co_return false; }
};

} // namespace

std::shared_ptr<BridgeApi> createApiServiceBridge()
{
    return std::make_shared<ApiServiceBridge>();
}

} // namespace tavro
