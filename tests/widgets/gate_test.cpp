// The session gate: restoring page first, then the workspace or the sign-in screen, decided by the
// saved session and the server's answer.
#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "crm_server_process.h"
#include "main/desktop_auth_gate.h"
#include "main/tavro_desktop_crm_app.h"
#include "scripted_http_server.h"
#include "views/shell/desktop_shell.h"
#include "widget_helpers.h"
#include "widgets/notice_box.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace tavro;
using namespace tavro::test;

class GateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        QVERIFY(_server.start());
        // The real keychain is not part of this test: a plain-text session file is still accepted.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }

    void init()
    {
        _appData = std::make_unique<QTemporaryDir>();
        qputenv("APPDATA", _appData->path().toUtf8());
        ApiService::instance()->resetForTests();
        ApiService::instance()->baseUrl = _server.baseUrl();
    }

    void noSessionShowsRestoringThenSignIn()
    {
        TavroDesktopCrmApp app;
        // The root deletes the gate once it has decided: only a guarded pointer may be kept.
        QPointer<DesktopAuthGate> gate = qobject_cast<DesktopAuthGate *>(app.currentRoute());
        QVERIFY(gate);
        QSignalSpy decided(gate.data(), &DesktopAuthGate::decided);
        // Nothing is decided before the event loop runs: the first frame is the restoring page.
        QVERIFY(gate->restoring());
        QVERIFY(showActive(&app, QSize(1280, 720)));
        QVERIFY(waitFor([&] { return decided.count() == 1; }));
        QCOMPARE(decided.at(0).at(0).toBool(), false);
        QVERIFY(waitFor([&] { return isShown(findByName(&app, QStringLiteral("loginView"))); }));
        QVERIFY(waitFor([&] { return gate.isNull(); }));
        QVERIFY(!findByName(&app, QStringLiteral("restoringLabel")));
        saveScreenshot(&app, QStringLiteral("gate_sign_in"));
    }

    void restoringPageStaysWhileTheServerIsSilent()
    {
        // A server that accepts and never answers: the check runs into its 5-second limit, and the
        // saved identity then opens the workspace.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        writeSession("{\"token\":\"abc\",\"user\":{\"name\":\"Amira Khan\"}}");
        ApiService::instance()->baseUrl
            = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

        TavroDesktopCrmApp app;
        QVERIFY(showActive(&app, QSize(1280, 720)));
        QPointer<DesktopAuthGate> gate = qobject_cast<DesktopAuthGate *>(app.currentRoute());
        QVERIFY(gate && gate->restoring());
        auto *label = findByName<QLabel>(gate, QStringLiteral("restoringLabel"));
        QVERIFY(label && isShown(label));
        QCOMPARE(label->text(), QStringLiteral("Restoring Workstation Session..."));
        saveScreenshot(&app, QStringLiteral("gate_restoring"));

        QTest::qWait(1000);
        QVERIFY(gate && gate->restoring());
        QVERIFY(waitFor(
            [&] { return isShown(findByName(&app, QStringLiteral("desktopShell"))); }, 8000));
    }

    void sessionDecides_data()
    {
        QTest::addColumn<QString>("fileKind");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("expectedScreen");
        QTest::addColumn<bool>("fileKept");

        QTest::newRow("valid token, server up") << "valid" << true << "desktopShell" << true;
        QTest::newRow("valid token, server down keeps identity")
            << "valid" << false << "desktopShell" << true;
        QTest::newRow("revoked token signs out") << "revoked" << true << "loginView" << false;
        QTest::newRow("no user record, server down") << "noUser" << false << "loginView" << true;
        QTest::newRow("white space only") << "blank" << true << "loginView" << true;
        QTest::newRow("json array") << "array" << true << "loginView" << true;
        QTest::newRow("object without token") << "noToken" << true << "loginView" << true;
    }

    void sessionDecides()
    {
        QFETCH(QString, fileKind);
        QFETCH(bool, serverUp);
        QFETCH(QString, expectedScreen);
        QFETCH(bool, fileKept);

        const QByteArray token
            = fileKind == QLatin1String("revoked") ? QByteArray("no-such-token") : freshToken();
        QByteArray content;
        if (fileKind == QLatin1String("valid") || fileKind == QLatin1String("revoked"))
            content = "{\"token\":\"" + token
                + "\",\"user\":{\"name\":\"Amira Khan\"},\"saved_at\":\"x\"}";
        else if (fileKind == QLatin1String("noUser"))
            content = "{\"token\":\"" + token + "\"}";
        else if (fileKind == QLatin1String("blank"))
            content = " \n\t ";
        else if (fileKind == QLatin1String("array"))
            content = "[\"token\"]";
        else
            content = "{\"user\":{\"name\":\"Amira Khan\"}}";
        const QString file = writeSession(content);
        ApiService::instance()->resetForTests();
        ApiService::instance()->baseUrl
            = serverUp ? _server.baseUrl() : QStringLiteral("http://127.0.0.1:9");

        TavroDesktopCrmApp app;
        QVERIFY(showActive(&app, QSize(1280, 720)));
        QVERIFY2(waitFor([&] { return isShown(findByName(&app, expectedScreen)); }, 10000),
            qPrintable(visibleTexts(&app).join(QStringLiteral(" | "))));
        QCOMPARE(QFile::exists(file), fileKept);
    }

    void serverEndsTheSessionWhileTheAgentWorks()
    {
        // A password reset elsewhere revokes every session: the server refuses the token from
        // then on. The workspace notices on its next refresh and returns to sign-in, saying why.
        const QByteArray token = freshToken();
        ApiService::instance()->baseUrl = _server.baseUrl();
        const QString file
            = writeSession("{\"token\":\"" + token + "\",\"user\":{\"name\":\"Amira Khan\"}}");
        // The workspace refreshes on the program clock, which this case moves.
        Clock::setFixed(QDateTime::currentDateTime());
        TavroDesktopCrmApp app;
        QVERIFY(showActive(&app, QSize(1280, 720)));
        QVERIFY(waitFor(
            [&] { return isShown(findByName(&app, QStringLiteral("desktopShell"))); }, 10000));
        QVERIFY(revoke(token));

        QVERIFY2(
            refreshUntil([&] { return isShown(findByName(&app, QStringLiteral("loginView"))); }),
            qPrintable(visibleTexts(&app).join(QStringLiteral(" | "))));
        auto *error = findByName<NoticeBox>(&app, QStringLiteral("loginError"));
        QVERIFY(error && isShown(error));
        QCOMPARE(error->text(), ApiService::kSessionEndedText);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!ApiService::instance()->isAuthenticated());
        saveScreenshot(&app, QStringLiteral("gate_session_ended"));
        Clock::setFixed({});
    }

    void serverDownWhileSignedInChangesNothingButTheStatusLines()
    {
        const QByteArray token = freshToken();
        ApiService::instance()->baseUrl = _server.baseUrl();
        const QString file
            = writeSession("{\"token\":\"" + token + "\",\"user\":{\"name\":\"Amira Khan\"}}");
        Clock::setFixed(QDateTime::currentDateTime());
        TavroDesktopCrmApp app;
        QVERIFY(showActive(&app, QSize(1280, 720)));
        QVERIFY(waitFor(
            [&] { return isShown(findByName(&app, QStringLiteral("desktopShell"))); }, 10000));
        auto *live = findByName<QLabel>(&app, QStringLiteral("agentLiveLine"));
        QVERIFY(live);
        QVERIFY(waitFor([&] { return ApiService::instance()->serverAnswering() == true; }));
        QCOMPARE(live->text(), QStringLiteral("● Live Cloud CRM"));

        ApiService::instance()->baseUrl = QStringLiteral("http://127.0.0.1:9");
        QVERIFY(
            refreshUntil([&] { return live->text() == QStringLiteral("● Server unreachable"); }));
        QVERIFY(waitFor([&] {
            auto *headline = findByName<QLabel>(&app, QStringLiteral("linkStatusHeadline"));
            return headline && headline->text() == QStringLiteral("Cannot Reach CRM Server");
        }));
        saveScreenshot(&app, QStringLiteral("gate_shell_server_down"));
        QVERIFY(isShown(findByName(&app, QStringLiteral("desktopShell"))));
        QVERIFY(QFile::exists(file));
        QVERIFY(ApiService::instance()->isAuthenticated());

        ApiService::instance()->baseUrl = _server.baseUrl();
        QVERIFY(refreshUntil([&] { return live->text() == QStringLiteral("● Live Cloud CRM"); }));
        Clock::setFixed({});
    }

    void gateClosedBeforeDecisionDoesNothing()
    {
        // The identity check is held open by a server that answers only after a while; the gate
        // goes away while it waits, then the answer arrives. The gate's continuation must notice
        // and neither touch the gate nor announce a decision.
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", "/api/v1/auth/me",
            ScriptedResponse::json(500, R"({"message":"busy"})").withDelay(1500));
        writeSession("{\"token\":\"abc\",\"user\":{\"name\":\"A\"}}");
        ApiService::instance()->baseUrl = server.baseUrl();

        auto *gate = new DesktopAuthGate;
        int decisions = 0;
        connect(gate, &DesktopAuthGate::decided, this, [&decisions] { ++decisions; });
        gate->show();
        QVERIFY(server.waitForRequests(1, 10000));
        QCOMPARE(server.lastRequest().path(), QByteArray("/api/v1/auth/me"));
        QVERIFY(!ApiService::instance()->serverAnswering().has_value());
        delete gate;
        // The client records that the server answered once the check has its answer.
        QVERIFY(waitFor([] { return ApiService::instance()->serverAnswering() == true; }));
        QTest::qWait(50);
        QCOMPARE(decisions, 0);
    }

private:
    // Moves the pinned program clock by one workspace refresh period at a time until `done`.
    static bool refreshUntil(const std::function<bool()> &done, int periods = 10)
    {
        for (int i = 0; i < periods; ++i) {
            if (waitFor(done, 1000))
                return true;
            Clock::advance(15000);
        }
        return waitFor(done, 1000);
    }

    QByteArray freshToken()
    {
        ApiService::instance()->baseUrl = _server.baseUrl();
        bool ok = false;
        [](bool *out) -> QCoro::Task<void> {
            *out = co_await ApiService::instance()->login(
                QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword());
        }(&ok);
        waitFor([&] { return ok; }, 10000);
        const QByteArray token = ApiService::instance()->token.value_or(QString()).toUtf8();
        ApiService::instance()->resetForTests();
        return token;
    }

    // Ends the session on the server, as a sign-out on another machine or a password reset does.
    bool revoke(const QByteArray &token)
    {
        DirectHttpClient client;
        const HttpResponse response = QCoro::waitFor(
            client.post(QUrl(_server.baseUrl() + QStringLiteral("/api/v1/auth/logout")),
                { { "Authorization", "Bearer " + token }, { "Accept", "application/json" } },
                std::nullopt, std::chrono::seconds(10)));
        return !response.failed() && response.statusCode == 200;
    }

    QString writeSession(const QByteArray &content)
    {
        const QString dir = _appData->path() + QStringLiteral("/TAVRO_Nuvaline");
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/session.json"));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return file.fileName();
    }

    CrmServerProcess _server;
    std::unique_ptr<QTemporaryDir> _appData;
};

QTEST_MAIN(GateTest)
#include "gate_test.moc"
