// The leads screen with many leads: a keystroke in the search (re-filter and repaint), the first
// screen after the list arrives, and the frames of a scroll through the list. Leads come from a
// loopback responder through the screen's own load, as from the server.
//
// The first screen is the screen's own work: built, shown, the arrived list put on it and painted.
// Transfer and JSON reading grow with the answer wherever it is shown, so the time through the
// loopback server is printed beside it for the report but not held to the limit.
//
// Floors measured in the same run: the first screen with 100 leads, and a repaint of the shown
// list with nothing changed. Prints one line per measure and exits 1 when a limit is missed.

#include "canned_responder.h"
#include "core/api/api_service.h"
#include "core/session/platform/secret_service_key.h"
#include "main/tavro_desktop_crm_app.h"
#include "views/leads/leads_list_model.h"
#include "views/leads/leads_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include <utility>
#include <vector>

namespace {

const char *kCampaigns[]
    = { "Spring Solar Rebate", "Home Broadband Upgrade", "Premium Insurance", "SME Payroll" };
const char *kStages[] = { "new", "contacted", "in_progress", "qualified", "converted", "dnc" };
const char *kFirst[] = { "Oliver", "Sofia", "Daniel", "Hannah", "Marcus", "Aisha", "George",
    "Emily", "Tomasz", "Grace", "Liam", "Chloe" };
const char *kLast[] = { "Bennett", "Rahman", "Okafor", "Schmidt", "Lee", "Patel", "Wilson",
    "Clarke", "Nowak", "Adeyemi" };

QByteArray leadsAnswer(int count)
{
    QJsonArray leads;
    for (int i = 0; i < count; ++i) {
        QJsonObject lead { { "id", i + 1 }, { "first_name", kFirst[i % 12] },
            { "last_name", QString::fromLatin1(kLast[i % 10]) + QString::number(i) },
            { "phone", QStringLiteral("+44 7700 %1").arg(900000 + i, 6, 10, QLatin1Char('0')) },
            { "status", kStages[i % 6] }, { "lead_score", i % 100 },
            { "campaign_name", kCampaigns[i % 4] },
            { "category", QStringLiteral("Tag %1").arg(i % 7) } };
        if (i % 3)
            lead.insert("company", QStringLiteral("Company %1 Ltd").arg(i));
        if (i % 2)
            lead.insert("email", QStringLiteral("lead%1@example.com").arg(i));
        leads.append(lead);
    }
    const QJsonObject body { { "status", "success" },
        { "data", QJsonObject { { "data", leads } } } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Builds and shows a new screen, puts the arrived `records` on it and returns the milliseconds
// until it is painted. No session token: the screen's own load answers empty at once.
double firstScreen(const QList<tavro::LeadModel> &records, std::unique_ptr<tavro::LeadsView> &view)
{
    tavro::ApiService *api = tavro::ApiService::instance();
    const std::optional<QString> token = std::exchange(api->token, std::nullopt);
    QElapsedTimer timer;
    timer.start();
    view = std::make_unique<tavro::LeadsView>();
    view->resize(1280, 800);
    view->show();
    view->showLoadedLeads(records);
    view->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    api->token = token;
    return ms;
}

// Shows a new screen and returns the milliseconds until its list has arrived from the responder
// and been painted.
double firstScreenOverServer(
    CannedResponder &responder, int count, std::unique_ptr<tavro::LeadsView> &view)
{
    responder.fallback = leadsAnswer(count);
    view = std::make_unique<tavro::LeadsView>();
    view->resize(1280, 800);
    bool loaded = false;
    QObject::connect(view.get(), &tavro::LeadsView::leadsLoaded, [&] { loaded = true; });
    QElapsedTimer timer;
    timer.start();
    view->show();
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    view->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// What the screen would show next: every pending update painted into the window.
void flushFrame()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int rounds = std::max(3, qEnvironmentVariableIntValue("BENCH_ROUNDS"));
    tavro::SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    tavro::TavroDesktopCrmApp::applyTheme();
    CannedResponder responder;
    if (!responder.listen(QHostAddress::LocalHost, 0))
        return 2;
    tavro::ApiService *api = tavro::ApiService::instance();
    api->baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(responder.serverPort());
    api->token = QStringLiteral("bench");
    api->currentUser = QJsonObject { { "name", "Bench Agent" } };

    // What reading the answer alone costs (transfer, JSON, records), for the report.
    responder.fallback = leadsAnswer(10000);
    const double fetchMs = timed([&] { QCoro::waitFor(api->fetchLeads()); });
    std::printf("fetchLeads of 10000 leads alone: %.1f ms\n", fetchMs);

    const QList<tavro::LeadModel> records = QCoro::waitFor(api->fetchLeads());
    const QList<tavro::LeadModel> fewRecords = records.mid(0, 100);

    // First screen through the loopback server, for the report.
    double smallServer = 1e300, largeServer = 1e300;
    std::unique_ptr<tavro::LeadsView> view;
    for (int round = 0; round < rounds; ++round) {
        smallServer = std::min(smallServer, firstScreenOverServer(responder, 100, view));
        view.reset();
        largeServer = std::min(largeServer, firstScreenOverServer(responder, 10000, view));
        view.reset();
    }

    // First screen: 10,000 leads against 100, alternating rounds, each keeping its best.
    double small = 1e300, large = 1e300;
    for (int round = 0; round < rounds; ++round) {
        small = std::min(small, firstScreen(fewRecords, view));
        view.reset();
        large = std::min(large, firstScreen(records, view));
        if (round + 1 < rounds)
            view.reset();
    }
    spin(200);

    // One keystroke: typing a query letter by letter, each key timed from the text change through
    // the filter to the painted frame. The floor is a repaint of the whole window alone.
    QLineEdit *search = view->searchField();
    search->setFocus();
    double repaintFloor = 1e300;
    for (int i = 0; i < 20; ++i)
        repaintFloor = std::min(repaintFloor, timed([&] { view->repaint(); }));
    double worstKey = 0;
    double totalKey = 0;
    int keys = 0;
    const QString queries[] = { QStringLiteral("oliver"), QStringLiteral("900098"),
        QStringLiteral("solar"), QStringLiteral("company 12") };
    for (int round = 0; round <= rounds; ++round) {
        for (const QString &query : queries) {
            for (int n = 1; n <= query.size(); ++n) {
                const double ms = timed([&] {
                    search->setText(query.left(n));
                    flushFrame();
                });
                // The first pass draws every glyph for the first time; frames after it are timed.
                if (round == 0)
                    continue;
                worstKey = std::max(worstKey, ms);
                totalKey += ms;
                ++keys;
            }
            search->clear();
            flushFrame();
        }
    }
    search->clear();

    // Scrolling: a wheel-sized step per frame through the first 2,000 rows and back.
    QScrollBar *bar = view->listView()->verticalScrollBar();
    double worstFrame = 0;
    int frames = 0;
    std::vector<double> frameTimes;
    const int step = 3 * 24;
    for (int round = 0; round <= rounds; ++round) {
        for (int value = 0; value < 2000 * 76; value += step * 9) {
            const double ms = timed([&] {
                bar->setValue(value);
                flushFrame();
            });
            if (round == 0)
                continue;
            worstFrame = std::max(worstFrame, ms);
            frameTimes.push_back(ms);
            ++frames;
        }
    }

    // The list's share of the first screen: the loaded records into the list and painted.
    double ownLarge = 1e300, ownSmall = 1e300;
    for (int round = 0; round < rounds; ++round) {
        ownSmall = std::min(ownSmall, timed([&] {
            view->listModel()->setLeads(records.mid(0, 100));
            view->repaint();
        }));
        ownLarge = std::min(ownLarge, timed([&] {
            view->listModel()->setLeads(records);
            view->repaint();
        }));
    }
    // The filter alone over 10,000 leads, for the report: how much of a keystroke is the search.
    view->listModel()->setLeads(records);
    double filterWorst = 0;
    for (const QString &query : queries) {
        for (int n = 1; n <= query.size(); ++n) {
            tavro::LeadsFilter filter;
            filter.query = query.left(n);
            filterWorst
                = std::max(filterWorst, timed([&] { view->listModel()->setFilter(filter); }));
        }
    }
    std::printf("filter alone over 10000 leads: worst %.2f ms\n", filterWorst);
    if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
        QList<tavro::LeadRow> rows;
        std::printf("rows %.2f ms\n", timed([&] {
            QHash<QString, QString> lowered;
            rows.reserve(records.size());
            for (const auto &lead : records)
                rows.append(tavro::LeadRow::from(lead, &lowered));
        }));
        std::printf("filter %.2f ms\n", timed([&] { tavro::filterLeadRows(rows, {}); }));
        std::printf("groups %.2f ms\n", timed([&] {
            tavro::distinctGroups(rows);
            tavro::distinctTagCategories(rows);
        }));
        std::printf("showLoaded %.2f ms\n", timed([&] { view->showLoadedLeads(records); }));
        std::printf(
            "showLoaded100 %.2f ms\n", timed([&] { view->showLoadedLeads(records.mid(0, 100)); }));
        std::printf("showLoaded %.2f ms\n", timed([&] { view->showLoadedLeads(records); }));
        std::printf("repaint %.2f ms\n", timed([&] { view->repaint(); }));
    }
    std::sort(frameTimes.begin(), frameTimes.end());
    const double p95 = frameTimes.empty() ? 0 : frameTimes[size_t(frameTimes.size() * 0.95)];
    std::printf("list's share (records into the list, painted): 10000 leads %.1f ms, 100 leads "
                "%.1f ms, ratio %.2f\n",
        ownLarge, ownSmall, ownLarge / ownSmall);
    std::printf("scroll frames p95 %.2f ms\n", p95);
    std::printf("first screen through the loopback server (transfer and JSON included): 10000 "
                "leads %.1f ms, 100 leads %.1f ms, ratio %.2f\n",
        largeServer, smallServer, largeServer / smallServer);
    const double firstRatio = large / small;
    const double keyRatio = worstKey / repaintFloor;
    const double frameRatio = worstFrame / repaintFloor;
    std::printf("first screen: 10000 leads %.1f ms, 100 leads %.1f ms, ratio %.2f (limit < 2)\n",
        large, small, firstRatio);
    std::printf(
        "keystroke with 10000 leads: worst %.2f ms, mean %.2f ms over %d keys (limit 16 ms); "
        "repaint floor %.2f ms, ratio %.2f\n",
        worstKey, totalKey / keys, keys, repaintFloor, keyRatio);
    std::printf("scroll frames: worst %.2f ms over %d frames (limit 16 ms); ratio to repaint floor "
                "%.2f\n",
        worstFrame, frames, frameRatio);
    const bool ok = firstRatio < 2.0 && worstKey <= 16.0 && worstFrame <= 16.0;
    std::printf("leads_bench: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
