// The sign-in screen and its dialog on a 150 % display in a 1280x720 window: every text fits its
// widget and every control can be reached (the page scrolls rather than cutting anything off).

#include "login_screen_probe.h"
#include "scripted_http_server.h"

#include <QScreen>
#include <QScrollArea>

using namespace tavro;
using namespace tavro::test;

class LoginViewScaledTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyStateFitsAt150Percent();

private:
    // Problems found in the current state; empty when everything fits and can be reached.
    QStringList check(QWidget *content, QScrollArea *scroll);

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
};

void LoginViewScaledTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData, SessionBus::Machines));
    QVERIFY(_server.listen());
    // The sign-in screen's own reachability ping is not one of the agent's requests.
    _server.answerUnrecorded(
        "GET", "/api/v1/ping", ScriptedResponse::json(200, R"({"status":"ok"})"));
    _server.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(200,
            R"({"status":"otp_required","data":{)"
            R"("challenge_token":"c","masked_email":)"
            R"("o********t@t****o.test"}})"));
    ApiService::instance()->baseUrl = _server.baseUrl();
}

QStringList LoginViewScaledTest::check(QWidget *content, QScrollArea *scroll)
{
    settle();
    QStringList problems = clippedTexts(content);
    QList<QWidget *> controls;
    for (QWidget *w : content->findChildren<QWidget *>())
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
            controls << w;
    if (controls.isEmpty())
        problems << QStringLiteral("no controls found");
    for (QWidget *w : controls) {
        scroll->ensureWidgetVisible(w, 0, 0);
        QCoreApplication::processEvents();
        const QRect inViewport = rectIn(w, scroll->viewport());
        if (!scroll->viewport()->rect().contains(inViewport))
            problems << QStringLiteral("%1 cannot be scrolled into view").arg(w->objectName());
    }
    scroll->ensureVisible(0, 0);
    return problems;
}

void LoginViewScaledTest::everyStateFitsAt150Percent()
{
    LoginView view;
    QVERIFY(showActive(&view, QSize(1280, 720) / 1.5));
    QCOMPARE(view.devicePixelRatioF(), 1.5);
    auto *scroll = findByName<QScrollArea>(&view, QStringLiteral("loginScroll"));
    QVERIFY(scroll);
    const LoginProbe login { &view };

    // Credentials step with the longest error the screen shows itself.
    click(login.submit());
    QVERIFY(isShown(login.error()));
    QStringList problems = check(scroll->widget(), scroll);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const QString path = saveScreenshot(&view, QStringLiteral("login_scaled_150"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(QImage(path).size(), QSize(1280, 720));

    // Code step with its information line and a refused code.
    login.signIn(QStringLiteral("otp.agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());
    QVERIFY(view.isCodeStep());
    typeInto(login.code(), QStringLiteral("1"));
    click(login.submit());
    QVERIFY(isShown(login.info()) && isShown(login.error()));
    problems = check(scroll->widget(), scroll);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(!saveScreenshot(&view, QStringLiteral("login_code_step_scaled_150")).isEmpty());
    click(login.changeAccount());

    // Reset dialog, both steps, with a message.
    typeInto(login.email(), QStringLiteral("agent@tavro.test"));
    const ResetProbe reset { openResetDialog(login) };
    QVERIFY(reset.dialog);
    auto *dialogScroll = findByName<QScrollArea>(reset.dialog, QStringLiteral("dialogScroll"));
    QVERIFY(dialogScroll);
    problems = check(dialogScroll->widget(), dialogScroll);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    click(reset.haveOtp());
    click(reset.primary());
    QVERIFY(isShown(reset.message()));
    problems = check(dialogScroll->widget(), dialogScroll);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(!saveScreenshot(&view, QStringLiteral("reset_scaled_150")).isEmpty());
    reset.dialog->reject();
}

QTEST_MAIN(LoginViewScaledTest)
#include "login_view_scaled_test.moc"
