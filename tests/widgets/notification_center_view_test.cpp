// The notification centre against the real crm-server with its demo callbacks and call records,
// and against scripted answers whose records lack fields.

#include "crm_server_process.h"
#include "scripted_http_server.h"
#include "shell_probe.h"
#include "widgets/lazy_row_view.h"
#include "views/notifications/notification_card.h"
#include "views/notifications/notification_center_view.h"
#include "views/notifications/notification_feed_model.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

// Agent account every case signs in as; init uses it against the crm-server, and the
// missing-fields case uses it again against the scripted server.
const QString kAgent = QStringLiteral("agent@tavro.test");

// Reads the service's list afresh on each call, so a case compares the view with the feed as it
// stands after a dismiss, clear or reload rather than with an earlier copy.
QList<PhoneNotificationModel> feed()
{
    return NotificationService::instance()->notifications();
}

// Every text a card shows.
QStringList cardTexts(NotificationCard *card)
{
    return card->shownTexts();
}

} // namespace

// Each case builds its own view through openView, and cleanup destroys it, so no card or model
// carries over from one case to the next.
class NotificationCenterViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardsFollowTheColourRuleAndMaskNumbers();
    void filtersCountTheWholeFeed_data();
    void filtersCountTheWholeFeed();
    void dismissAndClearAll();
    void consentOffKeepsTheFeed();
    void recordsWithMissingFieldsRenderDefaults();

private:
    NotificationCenterView *openView();
    NotificationCard *card(int row);

    // App-data directory handed to prepareWidgetTestProcess once; it lives as long as the test
    // object, so every case in the run shares it.
    QTemporaryDir _appData;
    // Started once in initTestCase and shared by all cases; init signs in afresh before each one.
    CrmServerProcess _server;
    // Listens from initTestCase, but only the missing-fields case resets and routes it and signs
    // in against it.
    ScriptedHttpServer _scripted;
    // Owned here so cleanup can destroy the view between cases, before the clock is unpinned.
    std::unique_ptr<NotificationCenterView> _view;
};

void NotificationCenterViewTest::initTestCase()
{
    // QVERIFY2 prints the server's captured output if it fails to start.
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY2(_server.start(), _server.output().constData());
    QVERIFY(_scripted.listen());
}

void NotificationCenterViewTest::init()
{
    // Pins the program clock to the moment the case starts; cleanup unpins it by passing an empty
    // QDateTime.
    Clock::setFixed(QDateTime::currentDateTime());
    QVERIFY(signInFresh(_server.baseUrl(), kAgent, CrmServerProcess::demoPassword()));
    // Sync is switched back on before each case because consentOffKeepsTheFeed turns it off
    // through the switch; cleanup sets it again in case a failing check left it off.
    NotificationService::instance()->syncEnabled = true;
}

void NotificationCenterViewTest::cleanup()
{
    _view.reset();
    Clock::setFixed({});
    NotificationService::instance()->syncEnabled = true;
}

NotificationCenterView *NotificationCenterViewTest::openView()
{
    // Replaces any earlier view, waits up to 10 s for the model to hold at least one row, then
    // syncs the list so its row widgets exist for card().
    _view = std::make_unique<NotificationCenterView>();
    showActive(_view.get(), QSize(1180, 780));
    waitFor([&] { return _view->feedModel()->rowCount() > 0; }, 10000);
    _view->feedList()->syncRows();
    return _view.get();
}

NotificationCard *NotificationCenterViewTest::card(int row)
{
    // Scrolls the row into view and syncs the list before asking for its widget; qobject_cast
    // gives null if that row has no card, which callers check with QVERIFY.
    _view->feedList()->scrollTo(_view->feedModel()->index(row));
    _view->feedList()->syncRows();
    return qobject_cast<NotificationCard *>(_view->feedList()->rowWidget(row));
}

void NotificationCenterViewTest::cardsFollowTheColourRuleAndMaskNumbers()
{
    openView();
    const QList<PhoneNotificationModel> entries = feed();
    QVERIFY(entries.size() >= 4);
    // One model row per feed entry, in feed order, since each row's card is compared with
    // entries.at(row).
    QCOMPARE(_view->feedModel()->rowCount(), entries.size());
    bool sawCallRecord = false;
    for (int row = 0; row < entries.size(); ++row) {
        const PhoneNotificationModel &entry = entries.at(row);
        NotificationCard *widget = card(row);
        QVERIFY(widget);
        QCOMPARE(widget->entry(), entry);
        // WhatsApp in the app name wins over category, then calls is red, messaging is sky,
        // anything else amber; for example a calls entry from a WhatsApp app expects the WhatsApp
        // colour because that test comes first.
        QColor expected = theme::color(theme::amber500);
        if (entry.appName().contains(QStringLiteral("WhatsApp")))
            expected = theme::color(theme::whatsApp);
        else if (entry.category() == QStringLiteral("calls"))
            expected = theme::color(theme::red500);
        else if (entry.category() == QStringLiteral("messaging"))
            expected = theme::color(theme::sky400);
        QCOMPARE(NotificationFeedModel::lookOf(entry).colour, expected);
        // Read cards draw a slate800 border in place of the accent; unread ones keep it. The
        // dismiss rect must lie wholly inside the card so clicks on it reach the card.
        QCOMPARE(widget->borderColour(), entry.isRead() ? theme::color(theme::slate800) : expected);
        QVERIFY(widget->rect().contains(widget->dismissRect()));

        // The feed's "Dialed <number>" never reaches the screen unmasked.
        const QStringList texts = cardTexts(widget);
        if (entry.body().startsWith(QStringLiteral("Dialed "))) {
            sawCallRecord = true;
            // Keeps the text before the first " • " and drops the seven characters of "Dialed ";
            // for example "Dialed 123 • 2m" yields "123".
            const QString number = entry.body().section(QStringLiteral(" • "), 0, 0).mid(7);
            QVERIFY(!number.isEmpty());
            // The raw number must appear in no shown text and not in the row's accessible text,
            // while the masked form of the whole body must be one of the card's texts.
            QVERIFY2(!texts.join('\n').contains(number), qPrintable(texts.join('\n')));
            QVERIFY(texts.contains(LeadModel::maskNumbersInText(entry.body())));
            QVERIFY(!_view->feedModel()
                         ->index(row)
                         .data(Qt::AccessibleTextRole)
                         .toString()
                         .contains(number));
        }
    }
    // Stops the loop from passing without ever reaching the masking checks: the demo feed must
    // hold at least one call record.
    QVERIFY(sawCallRecord);
    QVERIFY(isShown(findByName<QPushButton>(_view.get(), "notificationClearAllButton")));
    // The switch starts checked, matching syncEnabled set in init.
    QVERIFY(_view->findChild<QCheckBox *>("notificationConsentSwitch")->isChecked());
    _view->feedList()->scrollToTop();
    QVERIFY(!saveScreenshot(_view.get(), "notification_center_feed").isEmpty());
}

void NotificationCenterViewTest::filtersCountTheWholeFeed_data()
{
    // One row per filter tab; each name other than "all" is also the category it keeps.
    QTest::addColumn<QString>("filter");
    QTest::newRow("all") << "all";
    QTest::newRow("messaging") << "messaging";
    QTest::newRow("calls") << "calls";
    QTest::newRow("system") << "system";
}

void NotificationCenterViewTest::filtersCountTheWholeFeed()
{
    QFETCH(QString, filter);
    openView();
    const QList<PhoneNotificationModel> entries = feed();
    click(_view->filterTab(filter));
    QCOMPARE(_view->filter(), filter);
    QList<PhoneNotificationModel> expected;
    for (const PhoneNotificationModel &entry : entries) {
        // "all" keeps every entry; any other filter keeps entries whose category equals its name,
        // in feed order.
        if (filter == QStringLiteral("all") || entry.category() == filter)
            expected << entry;
    }
    QCOMPARE(_view->feedModel()->shown(), expected);
    // The All tab counts the whole feed whichever filter is active.
    QCOMPARE(shownText(_view->filterTab("all")), QStringLiteral("All (%1)").arg(entries.size()));
    const bool empty = expected.isEmpty();
    // The empty title shows exactly when the filter leaves nothing.
    QCOMPARE(isShown(findByName<QLabel>(_view.get(), "notificationEmptyTitle")), empty);
    if (filter == QStringLiteral("messaging")) {
        // No feed source produces messages.
        QVERIFY(empty);
        QCOMPARE(findByName<QLabel>(_view.get(), "notificationEmptyLine")->text(),
            QStringLiteral("No new notifications forwarded from your phone."));
    }
    // The active tab is marked by sky600 in its style sheet.
    QVERIFY(_view->filterTab(filter)->styleSheet().contains(theme::css(theme::sky600)));
    QVERIFY(!saveScreenshot(_view.get(), "notification_center_" + filter).isEmpty());
}

void NotificationCenterViewTest::dismissAndClearAll()
{
    openView();
    const QList<PhoneNotificationModel> entries = feed();
    NotificationCard *first = card(0);
    const QString id = first->entry().id();
    // Clicks the centre of the first card's dismiss rect.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->dismissRect().center());
    // Waits until the model holds one row fewer; the dismissed id must then be gone from the
    // service's feed as well.
    QVERIFY(waitFor([&] { return _view->feedModel()->rowCount() == entries.size() - 1; }));
    for (const PhoneNotificationModel &entry : feed())
        QVERIFY(entry.id() != id);
    QCOMPARE(
        shownText(_view->filterTab("all")), QStringLiteral("All (%1)").arg(entries.size() - 1));
    // From the keyboard: Delete on a focused card dismisses it.
    NotificationCard *second = card(0);
    const QString secondId = second->entry().id();
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Delete);
    QVERIFY(waitFor([&] { return _view->feedModel()->rowCount() == entries.size() - 2; }));
    for (const PhoneNotificationModel &entry : feed())
        QVERIFY(entry.id() != secondId);

    auto *clearAll = findByName<QPushButton>(_view.get(), "notificationClearAllButton");
    click(clearAll);
    // Clear all hides its own button once the feed is empty, so the wait ends on that before the
    // feed size is checked.
    QVERIFY(waitFor([&] { return !isShown(clearAll); }));
    QCOMPARE(feed().size(), 0);
    QVERIFY(isShown(findByName<QLabel>(_view.get(), "notificationEmptyTitle")));
    QCOMPARE(shownText(_view->filterTab("all")), QStringLiteral("All (0)"));
    QVERIFY(!saveScreenshot(_view.get(), "notification_center_cleared").isEmpty());

    // A reload brings back what was not dismissed, and the button with it.
    click(findByName<QPushButton>(_view.get(), "notificationSyncButton"));
    // Ends on either a filled feed or an empty model, so a reload that brings nothing back also
    // ends the wait; the 300 ms pause lets the button follow before its visibility is compared
    // with the feed.
    QVERIFY(waitFor([&] { return !feed().isEmpty() || _view->feedModel()->rowCount() == 0; }));
    QTest::qWait(300);
    QCOMPARE(isShown(clearAll), !feed().isEmpty());
}

void NotificationCenterViewTest::consentOffKeepsTheFeed()
{
    openView();
    const int before = _view->feedModel()->rowCount();
    auto *consent = _view->findChild<QCheckBox *>("notificationConsentSwitch");
    // Clicks 20 px from the switch's left edge at half its height rather than its centre.
    QTest::mouseClick(consent, Qt::LeftButton, {}, QPoint(20, consent->height() / 2));
    QVERIFY(!consent->isChecked());
    QCOMPARE(NotificationService::instance()->syncEnabled, false);
    // Turning consent off sets syncEnabled false but keeps the rows already loaded.
    QCOMPARE(_view->feedModel()->rowCount(), before);
    click(findByName<QPushButton>(_view.get(), "notificationSyncButton"));
    QTest::qWait(300);
    // After a sync press with consent off, the model still matches the service feed and is not
    // empty.
    QCOMPARE(_view->feedModel()->rowCount(), int(feed().size()));
    QVERIFY(_view->feedModel()->rowCount() > 0);
    QVERIFY(!saveScreenshot(_view.get(), "notification_center_consent_off").isEmpty());
    // Turns consent back on; cleanup also sets syncEnabled in case this check fails.
    QTest::mouseClick(consent, Qt::LeftButton, {}, QPoint(20, consent->height() / 2));
    QVERIFY(NotificationService::instance()->syncEnabled);
}

void NotificationCenterViewTest::recordsWithMissingFieldsRenderDefaults()
{
    _scripted.reset();
    // Login, one scheduled call with only an id and a title, and a history of two records: one
    // with only an id, one with a phone and an unparsable initiated_at.
    _scripted.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"token":"tok","user":{"name":"A"}}})"));
    _scripted.route("GET", "/api/v1/scheduler/scheduled-calls",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"scheduled_calls":[{"id":4,"title":"No lead here"}]}})"));
    _scripted.route("GET", "/api/v1/calls/history",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"items":[{"id":9},{"lead_phone":"+919876543210","initiated_at":"garbage"}],)"
            R"("total":2,"current_page":1,"last_page":1}})"));
    // From here this case talks only to the scripted server.
    QVERIFY(signInFresh(_scripted.baseUrl(), kAgent, QStringLiteral("secret-pass")));
    openView();
    // One row for the scheduled call and one for each history record gives at least three.
    QVERIFY(waitFor([&] { return _view->feedModel()->rowCount() >= 3; }));
    QStringList all;
    for (int row = 0; row < _view->feedModel()->rowCount(); ++row)
        all << cardTexts(card(row));
    const QString joined = all.join('\n');
    // Missing names and status fall back to "Scheduled Contact", "Call Record: Contact" and
    // "Status: Pending".
    QVERIFY2(joined.contains(QStringLiteral("Scheduled Contact")), qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("Call Record: Contact")), qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("Status: Pending")), qPrintable(joined));
    // Checks the digits without the country code, so any shown text that keeps them, with or
    // without it, fails.
    QVERIFY(!joined.contains(QStringLiteral("9876543210")));
    QVERIFY(!saveScreenshot(_view.get(), "notification_center_defaults").isEmpty());

    // A call record of the wrong shape leaves the feed as it was.
    const int before = _view->feedModel()->rowCount();
    // Replaces the history route with a record whose lead_name is a number rather than text.
    _scripted.route("GET", "/api/v1/calls/history",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"items":[{"id":9,"lead_name":42}],"total":1,"current_page":1,"last_page":1}})"));
    click(findByName<QPushButton>(_view.get(), "notificationSyncButton"));
    // Waits for the scripted server to go quiet, then 100 ms more so the reply is handled before
    // the row count is compared.
    QVERIFY(_scripted.waitUntilQuiet());
    QTest::qWait(100);
    QCOMPARE(_view->feedModel()->rowCount(), before);
}

QTEST_MAIN(NotificationCenterViewTest)
#include "notification_center_view_test.moc"
