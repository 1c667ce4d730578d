#pragma once

#include "core/api/api_service.h"
#include "core/http/direct_http_client.h"
#include "scripted_http_server.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTask>

// Shared set-up of the ApiService contract tests: the singleton talks to a scripted server on a
// random loopback port and keeps its session file in a private folder.
namespace tavro::test {

// Limits run at this fraction of their real length, so a 60-second deadline takes 3 seconds.
constexpr double kTimeScale = 0.05;
// How late an abort may come after its (scaled) limit on a busy machine.
constexpr qint64 kLateMarginMs = 400;

template<typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

inline void await(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

// An origin where nothing listens: a port the system just handed out and took back.
inline QString closedOrigin()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

inline QString writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

class ApiFixture {
public:
    ScriptedHttpServer server;
    QTemporaryDir appData;

    // From initTestCase: one server and one private application-data folder per test binary.
    bool start()
    {
        qputenv("APPDATA", appData.path().toUtf8());
        qputenv("LOCALAPPDATA", appData.path().toUtf8());
        DirectHttpClient::setTimeScaleForTests(kTimeScale);
        return appData.isValid() && server.listen();
    }

    // From init: a clean script, a fresh singleton pointed at the server, no session file.
    void reset()
    {
        server.reset();
        qputenv("TAVRO_API_BASE_URL", server.baseUrl().toUtf8());
        ApiService::instance()->resetForTests();
        QFile::remove(sessionFile());
    }

    ApiService *api() const { return ApiService::instance(); }

    void answer(int status, const QByteArray &body)
    {
        server.enqueue(ScriptedResponse::json(status, body));
    }

    void pointAtClosedPort() { api()->baseUrl = closedOrigin(); }

    void signIn(const QString &token = QStringLiteral("tok-123"),
        const QJsonObject &user = { { "name", "Amira Khan" } })
    {
        api()->token = token;
        api()->currentUser = user;
    }

    QString sessionFile() const
    {
        return appData.path() + QStringLiteral("/TAVRO_Nuvaline/session.json");
    }

    // A session file as an earlier run left it; a plain token is read back as it is.
    void writeSession(const QByteArray &content) const
    {
        QDir().mkpath(appData.path() + QStringLiteral("/TAVRO_Nuvaline"));
        QFile file(sessionFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
};

// An optional text for comparing: "<absent>" stands for no value, and a null QString for none.
inline QString shown(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("<absent>");
}

inline QString shown(const QString &value)
{
    return value.isNull() ? QStringLiteral("<absent>") : value;
}

inline qint64 lastDeadlineMs()
{
    const auto sent = ApiService::instance()->client()->lastSent();
    return sent ? sent->deadline.count() : -1;
}

inline QJsonObject jsonObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Asserts that a failed call gave up at its limit: not before it, and not much after it.
#define TAVRO_VERIFY_ELAPSED_AT_LIMIT(elapsedMs, limitSeconds)                                     \
    do {                                                                                           \
        const qint64 expectedMs_ = qRound64((limitSeconds)*1000 * tavro::test::kTimeScale);        \
        QVERIFY2((elapsedMs) >= expectedMs_ - 5                                                    \
                && (elapsedMs) <= expectedMs_ + tavro::test::kLateMarginMs,                        \
            qPrintable(QStringLiteral("gave up after %1 ms, limit %2 ms")                          \
                           .arg(elapsedMs)                                                         \
                           .arg(expectedMs_)));                                                    \
    } while (false)

} // namespace tavro::test
