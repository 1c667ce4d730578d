#pragma once

// What every screen test process sets up, and a sign-in that forgets earlier cases.

#include "core/api/api_service.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "core/session/platform/secret_service_key.h"
#include "widget_helpers.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <chrono>

namespace tavro::test {

enum class SessionBus { None, Machines };

// The theme, a private application-data folder for the session file, the telephony bridge in test
// mode and a keychain that gives up fast (tests run without a desktop session). SessionBus::None
// also points D-Bus nowhere, so no keyring of the machine's answers; the sign-in tests that bring
// their own keyring keep the machine's setting.
inline bool prepareWidgetTestProcess(QTemporaryDir &appData, SessionBus bus = SessionBus::None)
{
    if (!appData.isValid())
        return false;
    qputenv("APPDATA", appData.path().toUtf8());
    qputenv("TAVRO_TEST_MODE", "1");
    if (bus == SessionBus::None)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    applyApplicationLook();
    return true;
}

// Signs in through the client against `baseUrl`, forgetting the services' state of earlier cases.
inline bool signInFresh(const QString &baseUrl, const QString &email, const QString &password)
{
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = baseUrl;
    MessagingService::instance()->reset();
    NotificationService::instance()->reset();
    return QCoro::waitFor(api->login(email, password));
}

} // namespace tavro::test
