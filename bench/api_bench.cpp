// ApiService::ping against crm-server on loopback, against the floor of a bare
// QNetworkAccessManager GET of the same route, in the same run: the client's own cost per call
// (headers, limits, body cap, JSON into a result map) must stay within 1.3x of what Qt alone needs.
//
// usage: bench_api <crm-server program> [iterations]
#include "core/api/api_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcoronetworkreply.h>

using namespace tavro;

namespace {

// The ping's median may take at most this multiple of the bare GET's median before main fails.
constexpr double kCeiling = 1.3;

QString startServer(QProcess &server, const QString &program, const QString &dataDir)
{
    // Merges the output channels so the listening line is found whichever stream the server writes
    // it to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the server pick a free port; the real address is read back from its output.
    server.start(program,
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir,
            QStringLiteral("--quiet") });
    static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // Polls in 200 ms steps for up to 15 s, and stops early if the process exits.
    while (timer.elapsed() < 15000 && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(200);
        output += server.readAll();
        // All output gathered so far is matched each time, so a line split across reads still
        // matches.
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return match.captured(1);
    }
    std::fprintf(stderr, "api bench: crm-server did not start:\n%s\n", output.constData());
    // An empty address tells main the server never started.
    return {};
}

QCoro::Task<qint64> timeBareGet(QNetworkAccessManager *manager, QUrl url)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = manager->get(QNetworkRequest(url));
    co_await reply;
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    // The timing includes reading the body; an empty body counts as a failed request and gives -1.
    co_return body.isEmpty() ? -1 : timer.nsecsElapsed();
}

QCoro::Task<qint64> timePing()
{
    QElapsedTimer timer;
    timer.start();
    const QVariantMap result = co_await ApiService::instance()->ping();
    // Gives -1 unless the result map holds a true "success".
    co_return result.value(QStringLiteral("success")).toBool() ? timer.nsecsElapsed() : -1;
}

double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value: with four values, index 2, the third
    // smallest.
    return values.isEmpty() ? 0 : double(values[values.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_api <crm-server> [iterations]\n");
        return 2;
    }
    // At least 50 iterations; a non-numeric argument makes atoi return 0, which becomes 50.
    const int iterations = argc > 2 ? std::max(50, atoi(argv[2])) : 2000;
    QTemporaryDir data;
    QProcess server;
    const QString base = startServer(server, QString::fromLocal8Bit(argv[1]), data.path());
    if (base.isEmpty())
        return 1;
    qputenv("TAVRO_API_BASE_URL", base.toUtf8());
    ApiService::instance()->resetForTests();
    QNetworkAccessManager bare;
    const QUrl url(base + QStringLiteral("/api/v1/ping"));

    // Warm both connections and code paths first; then alternate so drift hits both alike.
    for (int i = 0; i < 100; ++i) {
        QCoro::waitFor(timeBareGet(&bare, url));
        QCoro::waitFor(timePing());
    }
    QList<qint64> bareTimes, pingTimes;
    for (int i = 0; i < iterations; ++i) {
        // Even iterations time the bare GET first and odd ones time the ping first, so neither
        // call always runs second.
        const bool bareFirst = i % 2 == 0;
        if (bareFirst)
            bareTimes << QCoro::waitFor(timeBareGet(&bare, url));
        pingTimes << QCoro::waitFor(timePing());
        if (!bareFirst)
            bareTimes << QCoro::waitFor(timeBareGet(&bare, url));
    }
    server.terminate();
    server.waitForFinished(5000);
    // Any failed request ends the run before a ratio is computed; the server is already stopped by
    // this point.
    if (bareTimes.contains(-1) || pingTimes.contains(-1)) {
        std::fprintf(stderr, "api bench: a request failed\n");
        return 1;
    }

    const double floorUs = median(bareTimes) / 1000.0;
    const double pingUs = median(pingTimes) / 1000.0;
    // For example, a 200 us floor and a 250 us ping give 1.25, which passes; a 270 us ping gives
    // 1.35, which fails.
    const double ratio = pingUs / floorUs;
    std::printf("bare QNetworkAccessManager GET /api/v1/ping: median %.1f us (%d runs)\n", floorUs,
        iterations);
    std::printf("ApiService::ping:                           median %.1f us (%d runs)\n", pingUs,
        iterations);
    std::printf("ratio %.2f (ceiling %.1f)\n", ratio, kCeiling);
    if (ratio > kCeiling) {
        std::printf("api bench: above the ceiling\n");
        return 1;
    }
    return 0;
}
