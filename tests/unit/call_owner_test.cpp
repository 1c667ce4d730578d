// The call owner against a scripted server and a stand-in adb that logs what the phone is asked
// to do: a Do Not Call lead is refused before anything reaches either; the server registers a call
// before the phone dials it, and a refusal never reaches the phone; one call at a time; answering a
// ringing call registers nothing; and a call whose dialog goes away is ended, never left running.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"
#include "core/calls/call_owner.h"
#include "core/calls/call_presenter.h"
#include "core/calls/call_session.h"
#include "scripted_http_server.h"
#include "stand_in_phone.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcorosignal.h>

using namespace tavro;
using namespace tavro::test;

namespace {

const QByteArray kInitiatePath = "/api/v1/calls/initiate";

// Builds the success body the server sends when it registers a call, carrying the given
// call_attempt_id; registered(0) is used to check that an id of zero counts as no id at all, so
// the start fails.
QByteArray registered(qint64 id)
{
    return R"({"status":"success","data":{"call_attempt_id":)" + QByteArray::number(id) + "}}";
}

// Lead 31 with a formatted number: the phone is expected to dial it as tel:+14155550123, while the
// server gets the number as written. The status parameter lets the Do Not Call cases vary its
// letter case.
LeadModel maya(const QString &status = QStringLiteral("contacted"))
{
    return LeadModel(31, QStringLiteral("Maya"), QStringLiteral("+1 (415) 555-0123"), status, 80);
}

} // namespace

// Stands for the view layer: records what it is asked to show, and closes a call's "dialog" when
// the test says so.
class RecordingPresenter : public CallPresenter {
    Q_OBJECT
public:
    // Each session passed to presentCall, in order; tests take the live call's session from here.
    QList<CallSession *> presented;
    // How many times the owner asked this presenter to bring a call's dialog back.
    int raised = 0;
    QList<CallNotice> notices;

    // Stays suspended until the test emits dialogClosed, so the call remains live for as long as a
    // case needs; the flag passed with the signal becomes the "saved" result the owner gets back.
    QCoro::Task<bool> presentCall(CallSession *session) override
    {
        presented << session;
        const bool saved = co_await qCoro(this, &RecordingPresenter::dialogClosed);
        co_return saved;
    }
    void raiseCall(CallSession *) override { ++raised; }
    void notify(const CallNotice &notice) override { notices << notice; }

signals:
    void dialogClosed(bool saved);
};

class CallOwnerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void doNotCallIsRefusedBeforeAnythingElse_data();
    void doNotCallIsRefusedBeforeAnythingElse();
    void serverRegistersBeforeThePhoneDials();
    void whatTheServerSaysDecidesTheDial_data();
    void whatTheServerSaysDecidesTheDial();
    void oneCallAtATime();
    void answeringRegistersNothingAndClosesTheRingingDialogFirst();
    void aCallIsEndedWhenItsDialogGoesAway_data();
    void aCallIsEndedWhenItsDialogGoesAway();

private:
    // Counts the recorded requests whose method and path both match; query strings don't matter
    // here, since path() is compared rather than the full target.
    int requestsTo(const QByteArray &method, const QByteArray &path) const;
    // What the phone was asked to do.
    QStringList phoneCommands() const;
    // Starts a call; its result lands in _result when it is over.
    void start(CallRequest request);
    // Waits up to 10 seconds for at least count sessions to have been presented, and returns false
    // on timeout so the caller's QVERIFY fails.
    bool waitForPresented(int count = 1);

    // Temporary folder used as APPDATA, so nothing the owner writes lands in the real user
    // profile; it is removed when the test object is destroyed.
    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    // Recreated for every case, so its command log starts empty.
    std::unique_ptr<testing::StandInPhone> _phone;
    std::unique_ptr<RecordingPresenter> _presenter;
    // Set by the callback in start() once the call task finishes; reset in init().
    std::optional<CallResult> _result;
    int _results = 0;
};

// Runs once before all cases: the scripted server listens for the whole run, and only its routes
// change between cases.
void CallOwnerTest::initTestCase()
{
    QVERIFY(_appData.isValid());
    qputenv("APPDATA", _appData.path().toUtf8());
    // Points the session bus at a path that does not exist, so no real desktop session bus is
    // reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QVERIFY(_server.listen());
    // Replaces the native key output with stubs that drop each byte and report success.
    WinNativeAudio::setKeySinkForTests([](quint8) {}, [] { return true; });
}

// Runs before each case: a fresh phone, an empty server, the API singleton reset and aimed at the
// scripted server, a new presenter, a cleared result and a fixed clock.
void CallOwnerTest::init()
{
    _phone = std::make_unique<testing::StandInPhone>();

    _server.reset();
    // Answers the status polling that a live call with attempt id 7 starts as soon as its dialog
    // is shown.
    _server.route("GET", "/api/v1/calls/7/status",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"verification_status":"pending_relay"}})"));
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-owner");
    _presenter = std::make_unique<RecordingPresenter>();
    _result.reset();
    _results = 0;
    Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(10, 0)));
}

// Runs after each case. Closing the dialog first resumes any presentCall still waiting, so the
// owner can finish; the presenter is destroyed only after that, because a suspended presentCall
// still refers to it.
void CallOwnerTest::cleanup()
{
    // Whatever a case left open is closed, so the next one starts with an idle owner.
    if (_presenter)
        emit _presenter->dialogClosed(false);
    // Fails the case if the owner is still busy after 10 seconds, rather than letting the next
    // case start against a live call.
    QVERIFY(QTest::qWaitFor([] { return !CallOwner::instance()->isBusy(); }, 10000));
    _server.waitUntilQuiet();
    _presenter.reset();
    Clock::setFixed({});
    _phone.reset();
}

int CallOwnerTest::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    int count = 0;
    for (const RecordedRequest &request : _server.requests())
        count += request.method == method && request.path() == path;
    return count;
}

QStringList CallOwnerTest::phoneCommands() const
{
    return _phone->commands();
}

// The task's result is delivered asynchronously on this object's thread, so cases poll _result
// with QTRY_* instead of reading it straight away.
void CallOwnerTest::start(CallRequest request)
{
    QCoro::connect(CallOwner::instance()->startCall(std::move(request), _presenter.get()), this,
        [this](const CallResult &result) {
            _result = result;
            ++_results;
        });
}

bool CallOwnerTest::waitForPresented(int count)
{
    return QTest::qWaitFor([&] { return _presenter->presented.size() >= count; }, 10000);
}

// Covers "dnc" in any letter case, for both a relay request and a dialled request.
void CallOwnerTest::doNotCallIsRefusedBeforeAnythingElse_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("dialled");
    QTest::newRow("dnc, relay") << "dnc" << false;
    QTest::newRow("DNC, dialled on the phone") << "DNC" << true;
    QTest::newRow("Dnc, dialled on the phone") << "Dnc" << true;
}

void CallOwnerTest::doNotCallIsRefusedBeforeAnythingElse()
{
    QFETCH(QString, status);
    QFETCH(bool, dialled);
    // Registration would succeed if it were tried, so a refusal can only come from the lead's
    // status.
    _server.route("POST", kInitiatePath, ScriptedResponse::json(200, registered(7)));
    CallRequest request = dialled
        ? CallRequest::dialled(maya(status), "bluetooth", "direct_mobile_relay", "Mobile SIM")
        : CallRequest::relay(maya(status));
    // Set on dialled rows, so that even a request allowed to go ahead without the server is
    // refused.
    request.followWithoutServer = dialled;
    QSignalSpy phases(CallOwner::instance(), &CallOwner::phaseChanged);
    start(request);
    QTRY_VERIFY(_result.has_value());
    QCOMPARE(_result->outcome, CallResult::Outcome::DoNotCall);
    QCOMPARE(_presenter->notices.size(), 1);
    QCOMPARE(_presenter->notices.first().text,
        QStringLiteral("Dialing blocked: This contact is marked Do Not Call (DNC)."));
    QCOMPARE(_presenter->notices.first().argb, CallNotice::kRefused);
    // No phase change was emitted, so the owner never left idle.
    QVERIFY(phases.isEmpty());
    // Gives any stray request 100 ms to arrive before asserting that none was made.
    _server.waitUntilQuiet(100);
    QCOMPARE(_server.requestCount(), 0);
    QCOMPARE(phoneCommands(), QStringList());
    QVERIFY(_presenter->presented.isEmpty());
}

void CallOwnerTest::serverRegistersBeforeThePhoneDials()
{
    // The 300 ms delay keeps the registration in flight, so the phone would have time to be asked
    // to dial if the owner did not wait for the server.
    _server.route("POST", kInitiatePath, ScriptedResponse::json(200, registered(7)).withDelay(300));
    // What the phone had been asked when the registration reached the server.
    QStringList atRegistration { QStringLiteral("unset") };
    const QMetaObject::Connection watch
        = connect(&_server, &ScriptedHttpServer::requestRecorded, this, [&] {
              if (_server.lastRequest().path() == kInitiatePath)
                  atRegistration = phoneCommands();
          });
    // Disconnects the watcher however the case returns, including the early return of a failed
    // QCOMPARE, since it captures locals by reference.
    const auto unwatch = qScopeGuard([&] { disconnect(watch); });
    CallRequest request = CallRequest::dialled(
        maya(), "usb", "car_android_usb_cable", QStringLiteral("USB Tether SIM"));
    request.followWithoutServer = true;
    start(request);
    QVERIFY(waitForPresented());
    QCOMPARE(atRegistration, QStringList());
    const QStringList commands = phoneCommands();
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.first(),
        QStringLiteral("shell am start -a android.intent.action.CALL -d tel:+14155550123"));
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
    // The registration body in its exact key order: source, sim_slot, carrier_name, lead_id and
    // the number as written on the lead.
    QCOMPARE(_server.requests().first().body,
        QByteArray(R"({"source":"car_android_usb_cable","sim_slot":1,)"
                   R"("carrier_name":"USB Tether SIM","lead_id":31,)"
                   R"("phone_number":"+1 (415) 555-0123"})"));
    CallSession *session = _presenter->presented.first();
    QCOMPARE(session->callAttemptId(), 7);
    QCOMPARE(CallOwner::instance()->liveCall(), session);
    QCOMPARE(CallOwner::instance()->phase(), CallOwner::Phase::Live);
    // The dialog's call polls the server from the start.
    QTRY_VERIFY(requestsTo("GET", "/api/v1/calls/7/status") >= 1);
}

// Example: a 403 reply with a message gives Refused and a notice with that message; a 422 reply
// with no JSON gives Refused and the default policy text. Rows that follow without the server
// still dial when it is down or failing, and present a session with attempt id 0.
void CallOwnerTest::whatTheServerSaysDecidesTheDial_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<bool>("followWithoutServer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("dialled");
    QTest::addColumn<QString>("notice");

    const QString failed
        = QStringLiteral("The call could not be started. Check the connection and try again.");
    QTest::newRow("refused with a reason")
        << 403 << QByteArray(R"({"status":"error","message":"Lead is on the DNC list."})") << false
        << true << int(CallResult::Outcome::Refused) << false << "Lead is on the DNC list.";
    QTest::newRow("refused without words")
        << 422 << QByteArray("<html>no</html>") << false << true
        << int(CallResult::Outcome::Refused) << false << "Call blocked by CRM policy.";
    QTest::newRow("server error, not placed by the phone")
        << 500 << QByteArray("{}") << false << false << int(CallResult::Outcome::Failed) << false
        << failed;
    QTest::newRow("no attempt id, not placed by the phone")
        << 200 << registered(0) << false << false << int(CallResult::Outcome::Failed) << false
        << failed;
    QTest::newRow("server down, placed by the phone: dialled, followed with id 0")
        << 0 << QByteArray() << true << true << int(CallResult::Outcome::Finished) << true
        << QString();
    QTest::newRow("server error, placed by the phone: dialled, followed with id 0")
        << 500 << QByteArray("{}") << false << true << int(CallResult::Outcome::Finished) << true
        << QString();
    QTest::newRow("server down, not placed by the phone")
        << 0 << QByteArray() << true << false << int(CallResult::Outcome::Failed) << false
        << failed;
}

void CallOwnerTest::whatTheServerSaysDecidesTheDial()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, serverDown);
    QFETCH(bool, followWithoutServer);
    QFETCH(int, outcome);
    QFETCH(bool, dialled);
    QFETCH(QString, notice);
    // Sends the request to a local port where the scripted server is not listening, so it cannot
    // reach it.
    if (serverDown)
        ApiService::instance()->baseUrl = QStringLiteral("http://127.0.0.1:9");
    else
        _server.route("POST", kInitiatePath, ScriptedResponse::json(status, answer));
    // Answers the polling of a call followed with attempt id 0.
    _server.route("GET", "/api/v1/calls/0/status",
        ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    CallRequest request
        = CallRequest::dialled(maya(), "bluetooth", "car_android_bluetooth", "Mobile SIM");
    request.followWithoutServer = followWithoutServer;
    start(request);
    // A Finished call completes only once its dialog closes, so this case has to close it itself.
    if (outcome == int(CallResult::Outcome::Finished)) {
        QVERIFY(waitForPresented());
        QCOMPARE(_presenter->presented.first()->callAttemptId(), 0);
        emit _presenter->dialogClosed(false);
    }
    // The longer timeout covers a connection failure that may take some time to be reported.
    QTRY_VERIFY_WITH_TIMEOUT(_result.has_value(), 10000);
    QCOMPARE(int(_result->outcome), outcome);
    const QStringList commands = phoneCommands();
    // A row counts as dialled only when the phone's first command is a CALL intent.
    const bool dialledNow = !commands.isEmpty()
        && commands.first().contains(QLatin1String("android.intent.action.CALL"));
    QCOMPARE(dialledNow, dialled);
    if (!dialled)
        QCOMPARE(commands, QStringList());
    QCOMPARE(_presenter->notices.isEmpty() ? QString() : _presenter->notices.first().text, notice);
    // A refusal uses the refused colour, and every other notice uses the warning colour.
    if (!notice.isEmpty())
        QCOMPARE(_presenter->notices.first().argb,
            outcome == int(CallResult::Outcome::Refused) ? CallNotice::kRefused
                                                         : CallNotice::kWarning);
}

void CallOwnerTest::oneCallAtATime()
{
    _server.route("POST", kInitiatePath, ScriptedResponse::json(200, registered(7)).withDelay(300));
    RecordingPresenter elsewhere;
    start(CallRequest::dialled(maya(), "bluetooth", "direct_mobile_relay", "Mobile SIM"));
    // The owner is already setting up when startCall returns, while the delayed registration is
    // still in flight.
    QCOMPARE(CallOwner::instance()->phase(), CallOwner::Phase::SettingUp);

    // While the first is being set up: nothing starts, and there is no dialog yet to bring back.
    std::optional<CallResult> second;
    // A second start with a different presenter while the first is being set up.
    QCoro::connect(
        CallOwner::instance()->startCall(
            CallRequest::relay(LeadModel(32, "Leo", "+441632960961", "new", 50)), &elsewhere),
        this, [&](const CallResult &result) { second = result; });
    QTRY_VERIFY(second.has_value());
    QCOMPARE(second->outcome, CallResult::Outcome::Busy);
    QCOMPARE(elsewhere.notices.size(), 1);
    QCOMPARE(elsewhere.notices.first().text,
        QStringLiteral("A call is already being started. Please wait for it."));
    // Nothing is raised, because there is no dialog yet.
    QCOMPARE(elsewhere.raised, 0);

    QVERIFY(waitForPresented());
    const QStringList dialledOnce = phoneCommands();
    QCOMPARE(dialledOnce.size(), 1);

    // While it is live: a start from anywhere brings its dialog back and starts nothing, an
    // answer of a ringing call included.
    int beforeDialog = 0;
    // Three starts while the call is live: two dialled calls, then the answering of a ringing call
    // when i is 2.
    for (int i = 0; i < 3; ++i) {
        CallRequest request = i == 2
            ? CallRequest::answering({ "Ravi", "+919876543210", "", "SIM 1" })
            : CallRequest::dialled(LeadModel(40 + i, "Zed", "+15550001", "new", 50), "usb",
                "car_android_usb_cable", "USB Tether SIM");
        // Counts any ringing-dialog close; a start refused as Busy must never run it.
        request.beforeDialog = [&beforeDialog] {
            ++beforeDialog;
        };
        second.reset();
        QCoro::connect(CallOwner::instance()->startCall(request, &elsewhere), this,
            [&](const CallResult &result) { second = result; });
        QTRY_VERIFY(second.has_value());
        QCOMPARE(second->outcome, CallResult::Outcome::Busy);
    }
    QCOMPARE(beforeDialog, 0);
    // The live call's dialog was brought back where it is shown, whoever asked, and the asker
    // was told why nothing started.
    QCOMPARE(_presenter->raised, 3);
    QCOMPARE(elsewhere.raised, 0);
    QCOMPARE(elsewhere.notices.size(), 4);
    QCOMPARE(elsewhere.notices.last().text,
        QStringLiteral("A call is already live. Finish it before starting another."));
    _server.waitUntilQuiet(100);
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
    QCOMPARE(phoneCommands(), dialledOnce);
    QCOMPARE(_presenter->presented.size(), 1);

    // Once it is over, the next one starts.
    emit _presenter->dialogClosed(true);
    QTRY_VERIFY(!CallOwner::instance()->isBusy());
    QVERIFY(_result && _result->finished() && _result->saved);
    // A relay start now goes through, registering a second time on the server.
    start(CallRequest::relay(LeadModel(32, "Leo", "+441632960961", "new", 50)));
    QVERIFY(waitForPresented(2));
    QCOMPARE(requestsTo("POST", kInitiatePath), 2);
}

// Needs a status route for attempt 0, because an answered call is followed without being
// registered.
void CallOwnerTest::answeringRegistersNothingAndClosesTheRingingDialogFirst()
{
    _server.route("GET", "/api/v1/calls/0/status",
        ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    int closedRinging = 0;
    int presentedWhenClosed = -1;
    CallRequest request = CallRequest::answering(
        { "Maya Patel", "+14155550123", "Acme Foods • Score 80", "SIM 1" });
    // Records how many dialogs had been presented when the ringing dialog was closed; 0 shows it
    // closed before the call's dialog appeared.
    request.beforeDialog = [&] {
        ++closedRinging;
        presentedWhenClosed = int(_presenter->presented.size());
    };
    start(request);
    QVERIFY(waitForPresented());
    QCOMPARE(closedRinging, 1);
    QCOMPARE(presentedWhenClosed, 0);
    CallSession *session = _presenter->presented.first();
    QCOMPARE(session->callAttemptId(), 0);
    QCOMPARE(session->lead().firstName(), QStringLiteral("Maya Patel"));
    QCOMPARE(session->lead().company(), QStringLiteral("Acme Foods • Score 80"));
    // The lead built from the ringing call uses the caller's name as its first name and the third
    // field as its company; its score is 60 even though the text says 80.
    QCOMPARE(session->lead().leadScore(), 60);
    QVERIFY(phoneCommands().contains(QStringLiteral("shell telecom accept-ringing-call")));
    _server.waitUntilQuiet(100);
    QCOMPARE(requestsTo("POST", kInitiatePath), 0);
}

void CallOwnerTest::aCallIsEndedWhenItsDialogGoesAway_data()
{
    QTest::addColumn<bool>("endedFirst");
    QTest::addColumn<bool>("saved");
    QTest::newRow("closed while the call runs") << false << false;
    QTest::newRow("ended, then closed") << true << false;
    QTest::newRow("saved (the save ended it)") << true << true;
}

void CallOwnerTest::aCallIsEndedWhenItsDialogGoesAway()
{
    QFETCH(bool, endedFirst);
    QFETCH(bool, saved);
    _server.route("POST", kInitiatePath, ScriptedResponse::json(200, registered(7)));
    _server.route("POST", "/api/v1/calls/7/end", ScriptedResponse::json(200, R"({})"));
    start(CallRequest::relay(maya()));
    QVERIFY(waitForPresented());
    CallSession *session = _presenter->presented.first();
    // Two advances of 1000 on the fixed clock give the duration_seconds of 2 that the end request
    // must carry.
    Clock::advance(1000);
    Clock::advance(1000);
    if (endedFirst) {
        bool ended = false;
        // Ends the call from the session before the dialog closes, so exactly one end request goes
        // out before closing.
        QCoro::connect(session->endCall(), this, [&] { ended = true; });
        QTRY_VERIFY(ended);
    }
    const int endsBefore = requestsTo("POST", "/api/v1/calls/7/end");
    QCOMPARE(endsBefore, endedFirst ? 1 : 0);
    // Closing must end a still-running call, and must not end one a second time.
    emit _presenter->dialogClosed(saved);
    QTRY_VERIFY_WITH_TIMEOUT(_result.has_value(), 10000);
    QCOMPARE(_result->saved, saved);
    QVERIFY(!CallOwner::instance()->isBusy());
    QVERIFY(!CallOwner::instance()->liveCall());
    _server.waitUntilQuiet(100);
    // Ended once, on the server with its length and on the phone, whichever way it went.
    QCOMPARE(requestsTo("POST", "/api/v1/calls/7/end"), 1);
    const QList<RecordedRequest> requests = _server.requests();
    for (const RecordedRequest &r : requests)
        if (r.path() == "/api/v1/calls/7/end")
            QCOMPARE(QJsonDocument::fromJson(r.body).object().value("duration_seconds").toInt(), 2);
    // The phone was also asked to hang up.
    QVERIFY(phoneCommands().contains(QStringLiteral("shell cmd telecom end-call")));
}

// Runs the cases under a core application without a GUI.
QTEST_GUILESS_MAIN(CallOwnerTest)
#include "call_owner_test.moc"
