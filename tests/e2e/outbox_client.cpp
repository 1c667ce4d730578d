// A client process for the outage test to kill: it opens an agent's outbox, optionally fills it
// with quick notes, and sends until it is empty. It prints "STORED" once its notes are in the
// file and "EMPTY" when nothing waits any more.
//
//   outbox_client <base url> <token> <folder> <stem> <lead id> [<count> <note prefix>]
#include "core/http/direct_http_client.h"
#include "core/outbox/outbox.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <vector>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 && args.size() != 8)
        return 64;
    const QString base = args.at(1), token = args.at(2), folder = args.at(3), stem = args.at(4);
    const qint64 leadId = args.at(5).toLongLong();

    DirectHttpClient client;
    Outbox outbox(&client);
    outbox.setServer([base] { return base; }, [token] { return std::optional<QString>(token); });
    outbox.setRetryDelays(20ms, 150ms);
    QString error;
    if (!outbox.open(folder, stem, &error))
        return 2;

    std::vector<QCoro::Task<Outbox::Outcome>> submitted;
    if (args.size() == 8) {
        const int count = args.at(6).toInt();
        for (int n = 0; n < count; ++n) {
            OutboxWrite write;
            write.path = QStringLiteral("/api/v1/calls/quick-note");
            write.headers = { { "Content-Type", "application/json; charset=utf-8" },
                { "Accept", "application/json" } };
            write.body = QJsonDocument(QJsonObject { { "lead_id", leadId },
                                           { "note",
                                               QStringLiteral("%1 #%2")
                                                   .arg(args.at(7))
                                                   .arg(n, 3, 10, QLatin1Char('0')) } })
                             .toJson(QJsonDocument::Compact);
            write.deadline = 8s;
            write.label = QStringLiteral("Note %1").arg(n);
            submitted.push_back(outbox.submit(write, 30s));
        }
    }
    say("STORED");
    if (outbox.pendingCount() == 0) {
        say("EMPTY");
        return 0;
    }
    QObject::connect(&outbox, &Outbox::stateChanged, &app, [&app](int pending) {
        if (pending == 0) {
            say("EMPTY");
            app.quit();
        }
    });
    return app.exec();
}
