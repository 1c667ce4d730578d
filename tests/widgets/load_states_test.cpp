// Every list page against scripted answers: a load that fails says so where the list would be
// (what failed, why, and Retry) and is tried again on the next refresh; a reload that fails keeps
// the list on screen under a strip that says so; an empty list is shown only when the server said
// it was empty.

#include "core/base/clock.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "leads_probe.h"
#include "scripted_http_server.h"
#include "views/calls/active_call_dialog.h"
#include "views/history/history_list_model.h"
#include "views/history/history_view.h"
#include "views/messages/messages_view.h"
#include "views/messages/thread_list_model.h"
#include "views/navigation/navigator.h"
#include "views/notifications/notification_center_view.h"
#include "views/notifications/notification_feed_model.h"
#include "views/queue/queue_list_model.h"
#include "views/queue/queue_view.h"
#include "views/scheduler/scheduler_list_model.h"
#include "views/scheduler/scheduler_view.h"
#include "widgets/load_failed_panel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

using namespace tavro;
using namespace tavro::test;

namespace {

QByteArray envelope(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } })
        .toJson(QJsonDocument::Compact);
}

QJsonObject oneLead()
{
    return leadJson(7, "Sam", "Lee", "+44 7700 900123", "new");
}

QJsonObject oneCallback()
{
    return QJsonObject { { "id", 5 }, { "lead_id", 7 }, { "title", "Follow-up" },
        { "scheduled_at", QDateTime::currentDateTime().addDays(1).toString("yyyy-MM-dd HH:mm:ss") },
        { "lead_name", "Sam Lee" }, { "phone", "+447700900123" } };
}

QJsonObject oneCall()
{
    return QJsonObject { { "id", 9 }, { "lead_name", "Sam Lee" }, { "lead_phone", "+447700900123" },
        { "disposition", "busy" }, { "duration_seconds", 12 },
        { "initiated_at", "2024-04-30T10:15:00.000Z" } };
}

// The answers of one page's list: the paths it reads, the answer with one item and the empty one.
struct ListSource {
    QList<QByteArray> paths;
    QList<QByteArray> oneItem;
    QList<QByteArray> none;
};

ListSource sourceOf(const QString &page)
{
    const QByteArray noLeads = leadsPage({});
    const QByteArray noSms = envelope({ { "items", QJsonArray() } });
    if (page == "leads")
        return { { "/api/v1/leads" }, { leadsPage({ oneLead() }) }, { noLeads } };
    if (page == "queue")
        return { { "/api/v1/dialer/queue" },
            { envelope({ { "items",
                QJsonArray { QJsonObject { { "id", 1 }, { "lead", oneLead() } } } } }) },
            { envelope({ { "items", QJsonArray() } }) } };
    if (page == "history")
        return { { "/api/v1/calls/history" },
            { envelope({ { "items", QJsonArray { oneCall() } }, { "total", 1 } }) },
            { envelope({ { "items", QJsonArray() }, { "total", 0 } }) } };
    if (page == "scheduler")
        return { { "/api/v1/scheduler/scheduled-calls" },
            { envelope({ { "scheduled_calls", QJsonArray { oneCallback() } } }) },
            { envelope({ { "scheduled_calls", QJsonArray() } }) } };
    if (page == "messages") // a lead with a number is a conversation of its own
        return { { "/api/v1/leads", "/api/v1/companion/sms/history" },
            { leadsPage({ oneLead() }), noSms }, { noLeads, noSms } };
    // notifications
    return { { "/api/v1/scheduler/scheduled-calls", "/api/v1/calls/history" },
        { envelope({ { "scheduled_calls", QJsonArray { oneCallback() } } }),
            envelope({ { "items", QJsonArray() }, { "total", 0 } }) },
        { envelope({ { "scheduled_calls", QJsonArray() } }),
            envelope({ { "items", QJsonArray() }, { "total", 0 } }) } };
}

// One page as the tests meet it.
struct PageUnderTest {
    std::unique_ptr<QWidget> widget;
    LoadFailedPanel *failed = nullptr;
    LoadFailedPanel *strip = nullptr;
    std::function<int()> rows; // items from the server on screen
    std::function<bool()> emptyShown; // the page's "nothing here" text
    std::function<void()> reload; // the agent's refresh (the page's refresh button)
    std::function<void()> refresh; // the periodic refresh: tries again a load that failed
};

// A page as the tests meet it: its failure panel and strip, its rows, its empty text (by object
// name), its refresh button (by object name) and what its periodic refresh does.
template<class View>
PageUnderTest adapt(View *view, std::function<int()> rows, const char *emptyName,
    const char *reloadName, std::function<void()> refresh)
{
    PageUnderTest page;
    page.widget.reset(view);
    page.failed = view->failedPanel();
    page.strip = view->failedStrip();
    page.rows = std::move(rows);
    page.emptyShown = [view, emptyName] {
        return isShown(findByName(view, emptyName));
    };
    page.reload = [view, reloadName] {
        click(findByName<QAbstractButton>(view, QString::fromLatin1(reloadName)));
    };
    page.refresh = std::move(refresh);
    return page;
}

// The shell's refresh, as the page hears it.
std::function<void()> workspaceRefresh(QWidget *view)
{
    return [view] {
        emit Navigator::of(view)->workspaceRefreshed();
    };
}

PageUnderTest openPage(const QString &name)
{
    if (name == "leads") {
        auto *view = new LeadsView;
        return adapt(
            view, [view] { return view->listModel()->rowCount(); }, "leadsEmptyText",
            "leadsRefreshButton", workspaceRefresh(view));
    }
    if (name == "queue") {
        auto *view = new QueueView;
        // The queue's own twelve-second refresh: the program clock moved past it.
        return adapt(
            view, [view] { return findByName<QListView>(view, "queueList")->model()->rowCount(); },
            "queueEmptyTitle", "queueRefreshButton",
            [] {
                Clock::setFixed(Clock::now());
                Clock::advance(12000);
                Clock::setFixed({});
            });
    }
    if (name == "history") {
        auto *view = new HistoryView;
        return adapt(
            view, [view] { return view->model()->rowCount(); }, "historyEmptyText",
            "historyRefreshButton", workspaceRefresh(view));
    }
    if (name == "scheduler") {
        auto *view = new SchedulerView;
        return adapt(
            view, [view] { return view->listModel()->rowCount(); }, "schedulerEmptyTitle",
            "schedulerRefreshButton", workspaceRefresh(view));
    }
    if (name == "messages") {
        auto *view = new MessagesView;
        return adapt(
            view, [view] { return view->threadModel()->rowCount(); }, "messagesNoThreads",
            "messagesSyncButton", [] { MessagingService::instance()->loadRealConversations(); });
    }
    auto *view = new NotificationCenterView;
    // The callbacks only: the phone links of the bridge in test mode are not server items.
    PageUnderTest page = adapt(
        view,
        [] {
            int callbacks = 0;
            for (const PhoneNotificationModel &entry :
                NotificationService::instance()->notifications())
                callbacks += entry.id().startsWith(QLatin1String("sched_")) ? 1 : 0;
            return callbacks;
        },
        "notificationEmptyTitle", nullptr,
        [] { NotificationService::instance()->loadRealNotifications(); });
    page.reload = page.refresh;
    return page;
}

} // namespace

class LoadStatesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failedLoadSaysSoAndRetries_data();
    void failedLoadSaysSoAndRetries();
    void failedReloadKeepsTheListUnderAStrip_data();
    void failedReloadKeepsTheListUnderAStrip();
    void emptyAnswerShowsTheEmptyText_data();
    void emptyAnswerShowsTheEmptyText();

private:
    void _serve(const ListSource &source, const QList<QByteArray> &bodies);
    void _fail(const ListSource &source, const ScriptedResponse &failure);
    static void pages();

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    PageUnderTest _page;
};

void LoadStatesTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
}

void LoadStatesTest::init()
{
    _server.reset();
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-load-states");
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
    MessagingService::instance()->reset();
    NotificationService::instance()->reset();
}

void LoadStatesTest::cleanup()
{
    _page = {};
    _server.waitUntilQuiet(100, 3000);
}

void LoadStatesTest::_serve(const ListSource &source, const QList<QByteArray> &bodies)
{
    for (int i = 0; i < source.paths.size(); ++i)
        _server.route("GET", source.paths.at(i), ScriptedResponse::json(200, bodies.at(i)));
}

void LoadStatesTest::_fail(const ListSource &source, const ScriptedResponse &failure)
{
    for (const QByteArray &path : source.paths)
        _server.route("GET", path, failure);
}

void LoadStatesTest::pages()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("failure"); // 0: HTML 502 page, 1: unreadable JSON, 2: cut
    QTest::addColumn<QString>("reason");
    int i = 0;
    for (const QString page :
        { "leads", "queue", "history", "scheduler", "messages", "notifications" }) {
        // Each page meets two of the three failures, and every failure several pages.
        const int first = i % 3;
        const int second = (i + 1) % 3;
        for (int failure : { first, second }) {
            const QString reason = failure == 0 ? "The server had a problem (HTTP 502)."
                : failure == 1                  ? "The server's answer could not be read."
                                                : "The connection to the server failed.";
            QTest::addRow("%s, %s", qPrintable(page),
                failure == 0       ? "html 502"
                    : failure == 1 ? "unreadable"
                                   : "cut")
                << page << failure << reason;
        }
        ++i;
    }
}

ScriptedResponse failureOf(int kind)
{
    if (kind == 0)
        return ScriptedResponse::raw(502, "text/html",
            "<html><body><h1>502 Bad Gateway</h1><p>{\"status\":\"error\"}</p></body></html>");
    if (kind == 1)
        return ScriptedResponse::json(200, R"({"status":"success","data":{"data":[)");
    return ScriptedResponse::cut();
}

void LoadStatesTest::failedLoadSaysSoAndRetries_data()
{
    pages();
}

void LoadStatesTest::failedLoadSaysSoAndRetries()
{
    QFETCH(QString, page);
    QFETCH(int, failure);
    QFETCH(QString, reason);
    const ListSource source = sourceOf(page);
    _fail(source, failureOf(failure));
    _page = openPage(page);
    QVERIFY(showActive(_page.widget.get(), QSize(1100, 760)));

    // Where the list would be: what failed and why, never an empty list nor the answer's text.
    // (The notification centre always lists the phone links, so its failure is the strip above.)
    LoadFailedPanel *shownFailure = page == "notifications" ? _page.strip : _page.failed;
    QTRY_VERIFY_WITH_TIMEOUT(isShown(shownFailure), 10000);
    QCOMPARE(shownFailure->reason(), reason);
    QVERIFY(isShown(shownFailure->retryButton()));
    QCOMPARE(shownFailure->retryButton()->accessibleName(), QStringLiteral("Retry"));
    QVERIFY(!_page.emptyShown());
    QCOMPARE(_page.rows(), 0);
    const QString texts = visibleTexts(_page.widget.get()).join('\n');
    QVERIFY2(!texts.contains("Bad Gateway") && !texts.contains("status"), qPrintable(texts));
    saveScreenshot(_page.widget.get(), QStringLiteral("load_failed_%1").arg(page));

    // Retry asks again.
    _serve(source, source.oneItem);
    click(shownFailure->retryButton());
    QTRY_COMPARE_WITH_TIMEOUT(_page.rows(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!isShown(_page.failed) && !isShown(_page.strip), 10000);

    // A reload that fails later is tried again by itself on the page's next refresh.
    _fail(source, failureOf(failure));
    _page.reload();
    QTRY_VERIFY_WITH_TIMEOUT(isShown(_page.strip), 10000);
    _serve(source, source.oneItem);
    _page.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!isShown(_page.strip), 10000);
    QCOMPARE(_page.rows(), 1);
}

void LoadStatesTest::failedReloadKeepsTheListUnderAStrip_data()
{
    QTest::addColumn<QString>("page");
    for (const char *page :
        { "leads", "queue", "history", "scheduler", "messages", "notifications" })
        QTest::newRow(page) << QString::fromLatin1(page);
}

void LoadStatesTest::failedReloadKeepsTheListUnderAStrip()
{
    QFETCH(QString, page);
    const ListSource source = sourceOf(page);
    _serve(source, source.oneItem);
    _page = openPage(page);
    QVERIFY(showActive(_page.widget.get(), QSize(1100, 760)));
    QTRY_COMPARE_WITH_TIMEOUT(_page.rows(), 1, 10000);

    _fail(source, failureOf(0));
    _page.reload();
    QTRY_VERIFY_WITH_TIMEOUT(isShown(_page.strip), 10000);
    QCOMPARE(_page.strip->reason(), QStringLiteral("The server had a problem (HTTP 502)."));
    QCOMPARE(_page.rows(), 1);
    QVERIFY(!isShown(_page.failed));
    saveScreenshot(_page.widget.get(), QStringLiteral("load_failed_strip_%1").arg(page));
}

void LoadStatesTest::emptyAnswerShowsTheEmptyText_data()
{
    failedReloadKeepsTheListUnderAStrip_data();
}

void LoadStatesTest::emptyAnswerShowsTheEmptyText()
{
    QFETCH(QString, page);
    const ListSource source = sourceOf(page);
    _serve(source, source.none);
    _page = openPage(page);
    QVERIFY(showActive(_page.widget.get(), QSize(1100, 760)));
    if (page == "notifications") {
        // The links of the bridge in test mode fill the feed; the server's part is what is empty.
        QTRY_VERIFY_WITH_TIMEOUT(NotificationService::instance()->hasLoaded(), 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(_page.emptyShown(), 10000);
    }
    QCOMPARE(_page.rows(), 0);
    QVERIFY(!isShown(_page.failed));
    QVERIFY(!isShown(_page.strip));
}

QTEST_MAIN(LoadStatesTest)
#include "load_states_test.moc"
