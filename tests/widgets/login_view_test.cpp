// The sign-in screen and its password reset dialog against the real crm-server with demo data.

#include "crm_server_process.h"
#include "login_screen_probe.h"

#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;

namespace {
// Demo account whose sign-in goes straight to the workspace with no code step, as
// signInWithoutCodeOpensTheWorkspace shows; the demo data names its user Amira Khan.
const QString kAgent = QStringLiteral("agent@tavro.test");
// Demo account whose sign-in stops at the emailed code step; reachCodeStep signs in with it, and
// the tests read its codes back with _server.latestCode.
const QString kOtpAgent = QStringLiteral("otp.agent@tavro.test");
// Only passwordResetWithEmailedCode uses this account and changes its password, so the tests that
// sign in with the other accounts and the demo password do not depend on that change.
const QString kSecondAgent = QStringLiteral("second.agent@tavro.test");
} // namespace

// Qt Test runs initTestCase once before everything, then wraps each test slot in init and cleanup;
// a slot ending in _data supplies rows for the slot of the same name.
class LoginViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyFieldsAreRefusedLocally_data();
    void emptyFieldsAreRefusedLocally();
    void wrongPasswordShowsTheServersMessage();
    void signInWithoutCodeOpensTheWorkspace();
    void signInWithEmailCodeOpensTheWorkspace();
    void shortCodeIsRefusedLocally();
    void resendOtpShowsTheServersTextAndTheNewCodeWorks();
    void changeAccountKeepsEmailAndPassword();
    void passwordVisibilityToggles();
    void passwordResetWithEmailedCode();

private:
    // Builds a standalone LoginView owned by _alone, shows it and wraps the raw pointer in a
    // probe; that probe dangles once cleanup resets _alone.
    LoginProbe openAlone();
    // Signs in as the code account and waits for the code step.
    bool reachCodeStep(const LoginProbe &login);

    // App data directory passed to prepareWidgetTestProcess; QTemporaryDir deletes it when the
    // test object is destroyed.
    QTemporaryDir _appData;
    // One server process serves every test, so its state carries over; mail counts are therefore
    // compared as before/after differences, not absolute values.
    CrmServerProcess _server;
    // Set only by openAlone; tests that use AppAtSignIn leave it empty.
    std::unique_ptr<LoginView> _alone;
};

void LoginViewTest::initTestCase()
{
    // The process setup runs before the server starts; either failure aborts every test.
    QVERIFY(prepareWidgetTestProcess(_appData, SessionBus::Machines));
    QVERIFY2(_server.start(), _server.output().constData());
    // The base URL exists only after start, so the variable is set here; init then checks that
    // ApiService points at this server.
    qputenv("TAVRO_API_BASE_URL", _server.baseUrl().toUtf8());
}

void LoginViewTest::init()
{
    // Clears the singleton between tests so that a session left by an earlier test cannot make
    // isAuthenticated true; the comparison confirms the reset service targets the test server.
    ApiService::instance()->resetForTests();
    QCOMPARE(ApiService::instance()->baseUrl, _server.baseUrl());
}

void LoginViewTest::cleanup()
{
    // Destroys the standalone view so each test gets a fresh one.
    _alone.reset();
}

LoginProbe LoginViewTest::openAlone()
{
    _alone = std::make_unique<LoginView>();
    showActive(_alone.get());
    return LoginProbe { _alone.get() };
}

// Returns false, rather than failing, when the request never goes idle or ends on another step, so
// callers can wrap it in QVERIFY.
bool LoginViewTest::reachCodeStep(const LoginProbe &login)
{
    login.signIn(kOtpAgent, CrmServerProcess::demoPassword());
    return login.waitUntilIdle() && login.view->isCodeStep();
}

// Each of the five rows leaves the email, the password or both empty or blank-only.
void LoginViewTest::emptyFieldsAreRefusedLocally_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    QTest::newRow("both empty") << ""
                                << "";
    QTest::newRow("no password") << kAgent << "";
    QTest::newRow("no email") << ""
                              << "secret";
    QTest::newRow("password only blanks") << kAgent << "    ";
    QTest::newRow("email only blanks") << "   "
                                       << "secret";
}

void LoginViewTest::emptyFieldsAreRefusedLocally()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    const LoginProbe login = openAlone();
    login.signIn(email, password);
    // Refused at once, before any request could be answered.
    QCOMPARE(login.shownError(), QStringLiteral("Please enter both employee email and password."));
    // The view is idle with submit enabled right after signIn, so no request is pending.
    QVERIFY(!login.view->isLoading());
    QVERIFY(login.submit()->isEnabled());
    // The refusal neither clears nor trims the fields: blank-only values read back exactly as
    // typed.
    QCOMPARE(login.email()->text(), email);
    QCOMPARE(login.password()->text(), password);
    // Only one row saves a screenshot, so the other rows do not overwrite the same file.
    if (QTest::currentDataTag() == QLatin1String("both empty"))
        QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_empty_fields")).isEmpty());
}

void LoginViewTest::wrongPasswordShowsTheServersMessage()
{
    const LoginProbe login = openAlone();
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_initial")).isEmpty());
    login.signIn(kAgent, QStringLiteral("not-the-password"));
    // Unlike the empty-field refusals, a well-formed attempt is loading at once, so it waits on
    // the server.
    QVERIFY(login.view->isLoading());
    QVERIFY(login.waitUntilIdle());
    // The message text is the one the server returned, shown once the request settles.
    QCOMPARE(login.shownError(), QStringLiteral("Invalid email or password."));
    QCOMPARE(login.email()->text(), kAgent);
    QCOMPARE(login.password()->text(), QStringLiteral("not-the-password"));
    QVERIFY(login.submit()->isEnabled());
    // The button keeps its first-step label because a failed password never moves to the code
    // step.
    QCOMPARE(shownText(login.submit()), QStringLiteral("Sign In to Desktop CRM"));
    QVERIFY(!login.view->isCodeStep());
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_wrong_password")).isEmpty());
}

void LoginViewTest::signInWithoutCodeOpensTheWorkspace()
{
    // Opens the whole app at its sign-in route, so success shows up as the route switching to the
    // shell.
    AppAtSignIn shown;
    QVERIFY(shown.open());
    TavroDesktopCrmApp &app = shown.app;
    const LoginProbe &login = shown.login;
    // Blanks around either value are not part of it.
    login.signIn(QStringLiteral("  ") + kAgent + QStringLiteral(" "),
        QStringLiteral(" ") + CrmServerProcess::demoPassword() + QStringLiteral("  "));
    // On timeout the failure message joins every visible text with '|', which shows where the app
    // stopped.
    QVERIFY2(waitFor([&] { return routeIsShell(app); }, 20000),
        qPrintable(visibleTexts(&app).join(QLatin1Char('|'))));
    QVERIFY(ApiService::instance()->isAuthenticated());
    QCOMPARE(ApiService::instance()->currentUser->value(QStringLiteral("name")).toString(),
        QStringLiteral("Amira Khan"));
    QVERIFY(!saveScreenshot(&app, QStringLiteral("login_signed_in_workspace")).isEmpty());
}

void LoginViewTest::signInWithEmailCodeOpensTheWorkspace()
{
    AppAtSignIn shown;
    QVERIFY(shown.open());
    TavroDesktopCrmApp &app = shown.app;
    const LoginProbe &login = shown.login;
    QVERIFY(reachCodeStep(login));

    QVERIFY(isShown(login.codeStep()));
    QVERIFY(!isShown(login.credentialsStep()));
    QVERIFY(!isShown(login.error()));
    // The masked address must exist and must differ from the plain one; the info line then quotes
    // it verbatim.
    const std::optional<QString> masked = ApiService::instance()->maskedEmail;
    QVERIFY(masked && !masked->isEmpty() && *masked != kOtpAgent);
    QCOMPARE(
        login.shownInfo(), QStringLiteral("Enter the 6-digit email OTP sent to %1.").arg(*masked));
    QCOMPARE(shownText(login.submit()), QStringLiteral("Verify OTP & Sign In"));
    // Focus reaches the code field after the step switch, so this waits instead of checking at
    // once.
    QVERIFY(waitFor([&] { return login.code()->hasFocus(); }));
    QVERIFY(!saveScreenshot(&app, QStringLiteral("login_code_step")).isEmpty());

    // The code comes from the server's outbox, just as a user would read it in the mail.
    const QString code = _server.latestCode(kOtpAgent);
    QCOMPARE(code.size(), 6);
    // Blanks around the code are dropped; Enter in the field submits it.
    login.code()->setText(QStringLiteral(" ") + code + QStringLiteral(" "));
    // Enter in the code field submits it, with no click on the button.
    QTest::keyClick(login.code(), Qt::Key_Return);
    QVERIFY2(waitFor([&] { return routeIsShell(app); }, 20000),
        qPrintable(visibleTexts(&app).join(QLatin1Char('|'))));
    QCOMPARE(ApiService::instance()->currentUser->value(QStringLiteral("name")).toString(),
        QStringLiteral("Leo Martin"));
}

void LoginViewTest::shortCodeIsRefusedLocally()
{
    const LoginProbe login = openAlone();
    QVERIFY(reachCodeStep(login));
    // Five digits, one short of the six the view requires.
    typeInto(login.code(), QStringLiteral("12345"));
    click(login.submit());
    QCOMPARE(login.shownError(), QStringLiteral("Please enter the 6-digit login OTP."));
    QVERIFY(!login.view->isLoading());
    QVERIFY(login.view->isCodeStep());
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_code_too_short")).isEmpty());

    // The refused attempt did not use up the code: the e-mailed one still signs in.
    typeInto(login.code(), _server.latestCode(kOtpAgent));
    click(login.submit());
    // Success here shows the local refusal sent nothing that could invalidate the pending code.
    QVERIFY(waitFor([&] { return ApiService::instance()->isAuthenticated(); }, 20000));
}

void LoginViewTest::resendOtpShowsTheServersTextAndTheNewCodeWorks()
{
    const LoginProbe login = openAlone();
    QVERIFY(reachCodeStep(login));
    // Mail count taken before the resend, so the check below needs exactly one new mail.
    const int mails = _server.outboxCount();

    click(login.resend());
    QVERIFY(login.resend()->isEnabled()); // not disabled while its request runs
    // Up to 15 s for the server's reply text to replace the code-step hint.
    QVERIFY(waitFor(
        [&] {
            return login.shownInfo()
                == QLatin1String("A new login OTP has been sent to your email.");
        },
        15000));
    QCOMPARE(_server.outboxCount(), mails + 1);
    // After the resend, latestCode returns the new code, and signing in with it proves it is
    // accepted.
    const QString secondCode = _server.latestCode(kOtpAgent);
    QCOMPARE(secondCode.size(), 6);
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_code_resent")).isEmpty());

    typeInto(login.code(), secondCode);
    click(login.submit());
    QVERIFY(login.waitUntilIdle());
    // If sign-in failed, the shown error becomes the failure message.
    QVERIFY2(ApiService::instance()->isAuthenticated(), qPrintable(login.shownError()));
}

void LoginViewTest::changeAccountKeepsEmailAndPassword()
{
    const LoginProbe login = openAlone();
    QVERIFY(reachCodeStep(login));
    // Two digits are refused locally, leaving an error on screen that changing account must clear.
    typeInto(login.code(), QStringLiteral("12"));
    click(login.submit());
    QVERIFY(!login.shownError().isEmpty());

    click(login.changeAccount());
    QVERIFY(!login.view->isCodeStep());
    QVERIFY(isShown(login.credentialsStep()));
    QVERIFY(!isShown(login.codeStep()));
    QVERIFY(!isShown(login.error()));
    QVERIFY(!isShown(login.info()));
    QCOMPARE(login.email()->text(), kOtpAgent);
    QCOMPARE(login.password()->text(), CrmServerProcess::demoPassword());
    QVERIFY(login.code()->text().isEmpty());
    QCOMPARE(shownText(login.submit()), QStringLiteral("Sign In to Desktop CRM"));
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_change_account")).isEmpty());

    // Signing in again asks the server for a new challenge and a new code.
    const int mails = _server.outboxCount();
    // Submitting the kept credentials starts a fresh sign-in, which must send exactly one more
    // mail and show an empty code field.
    click(login.submit());
    QVERIFY(login.waitUntilIdle());
    QVERIFY(login.view->isCodeStep());
    QVERIFY(login.code()->text().isEmpty());
    QCOMPARE(_server.outboxCount(), mails + 1);
}

void LoginViewTest::passwordVisibilityToggles()
{
    const LoginProbe login = openAlone();
    typeInto(login.password(), QStringLiteral("s3cret"));
    QCOMPARE(login.password()->echoMode(), QLineEdit::Password);
    QCOMPARE(login.eye()->accessibleName(), QStringLiteral("Show password"));
    // The closed-eye icon, rendered at 20 px, serves as reference: the first toggle must change
    // the image and the second must restore it pixel for pixel.
    const QImage crossed = login.eye()->icon().pixmap(20).toImage();

    click(login.eye());
    QCOMPARE(login.password()->echoMode(), QLineEdit::Normal);
    QCOMPARE(login.eye()->accessibleName(), QStringLiteral("Hide password"));
    QVERIFY(login.eye()->icon().pixmap(20).toImage() != crossed);
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_password_shown")).isEmpty());

    click(login.eye());
    QCOMPARE(login.password()->echoMode(), QLineEdit::Password);
    QCOMPARE(login.eye()->icon().pixmap(20).toImage(), crossed);
}

void LoginViewTest::passwordResetWithEmailedCode()
{
    AppAtSignIn shown;
    QVERIFY(shown.open());
    TavroDesktopCrmApp &app = shown.app;
    const LoginProbe &login = shown.login;
    // The email is typed with blanks around it; the dialog must get it trimmed while this field
    // keeps it as typed.
    typeInto(login.email(), QStringLiteral("  ") + kSecondAgent + QStringLiteral(" "));

    // openResetDialog can give a null dialog, hence the check before any use.
    const ResetProbe reset { openResetDialog(login) };
    QVERIFY(reset.dialog);
    QVERIFY(reset.dialog->isVisible());
    QCOMPARE(reset.email()->text(), kSecondAgent);
    QCOMPARE(reset.title()->text(), QStringLiteral("Reset Employee Password"));
    QCOMPARE(reset.description()->text(),
        QStringLiteral("Enter your registered employee email to receive a 6-digit password "
                       "reset OTP."));
    QCOMPARE(shownText(reset.primary()), QStringLiteral("Send OTP"));
    QVERIFY(isShown(reset.haveOtp()));
    QVERIFY(!isShown(reset.code()));
    QVERIFY(!saveScreenshot(&app, QStringLiteral("reset_request_step")).isEmpty());

    // Send OTP; the switch to the code step waits up to 15 s for the server.
    click(reset.primary());
    QVERIFY(waitFor([&] { return reset.dialog->isCodeStep(); }, 15000));
    QCOMPARE(reset.shownMessage(),
        QStringLiteral("If an account exists for this email, a 6-digit password reset OTP has "
                       "been emailed."));
    QCOMPARE(reset.message()->kind(), NoticeBox::Kind::Success);
    QCOMPARE(reset.title()->text(), QStringLiteral("Verify OTP & New Password"));
    QCOMPARE(reset.description()->text(),
        QStringLiteral("Enter the 6-digit OTP emailed to you along with your new password."));
    QCOMPARE(shownText(reset.primary()), QStringLiteral("Update Password"));
    // The email is locked once a code was requested for it.
    QVERIFY(!reset.email()->isEnabled());
    QVERIFY(!isShown(reset.haveOtp()));
    QVERIFY(isShown(reset.code()) && isShown(reset.newPassword()) && isShown(reset.confirmation()));
    QVERIFY(!saveScreenshot(&app, QStringLiteral("reset_code_step")).isEmpty());

    // The rule is checked before anything is sent: mismatching confirmation.
    const QString code = _server.latestCode(kSecondAgent, QStringLiteral("password_reset"));
    QCOMPARE(code.size(), 6);
    // The confirmation differs only in the case of its last letter, so the mismatch alone triggers
    // the local rule.
    reset.fillCodeStep(code, QStringLiteral("N3w-secret"), QStringLiteral("N3w-secreT"));
    click(reset.primary());
    QCOMPARE(reset.shownMessage(),
        QStringLiteral("Enter valid 6-digit OTP and matching 6+ char passwords."));
    QCOMPARE(reset.message()->kind(), NoticeBox::Kind::SoftError);
    QVERIFY(!reset.dialog->isBusy());
    QVERIFY(!saveScreenshot(&app, QStringLiteral("reset_rule_message")).isEmpty());

    // A QPointer goes null if the dialog is deleted, so the wait accepts a closed or a destroyed
    // dialog without touching freed memory.
    QPointer<PasswordResetDialog> dialog = reset.dialog;
    typeInto(reset.confirmation(), QStringLiteral("N3w-secret"));
    click(reset.primary());
    QVERIFY(waitFor([&] { return !dialog || !dialog->isVisible(); }, 15000));
    // Success is reported by a toast on the app window, after the dialog is gone.
    Toast *toast = Toast::find(&app);
    QVERIFY(toast && toast->isVisible());
    QCOMPARE(toast->text(),
        QStringLiteral("Your password has been reset. Please sign in with your new password."));
    QCOMPARE(toast->colour(), theme::color(theme::toastGreen));
    // The sign-in screen stays as it was.
    QCOMPARE(app.findChild<LoginView *>(), login.view);
    QVERIFY(login.view->isVisible());
    // The sign-in email field still holds the untrimmed text typed before the dialog opened.
    QCOMPARE(login.email()->text(), QStringLiteral("  ") + kSecondAgent + QStringLiteral(" "));
    QVERIFY(!saveScreenshot(&app, QStringLiteral("reset_done_toast")).isEmpty());

    // The new password signs in.
    typeInto(login.password(), QStringLiteral("N3w-secret"));
    // The email still has its blanks; as in signInWithoutCodeOpensTheWorkspace they are dropped,
    // and the new password must reach the shell.
    click(login.submit());
    QVERIFY2(waitFor([&] { return routeIsShell(app); }, 20000),
        qPrintable(visibleTexts(&app).join(QLatin1Char('|'))));
}

// QTEST_MAIN supplies main and runs every private slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(LoginViewTest)
#include "login_view_test.moc"
