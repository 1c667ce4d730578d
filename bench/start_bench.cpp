// Start-up benchmark: time from process start to the first shown frame, and resident memory once the
// sign-in screen is up, for pc against a minimal Qt window started the same way in the same run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

struct Sample {
    double firstFrameMs = -1;
    long readyRssKb = -1;
};

Sample runOnce(const QString &program, const QString &probe, const QProcessEnvironment &env)
{
    QProcess process;
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("TAVRO_BENCH_PROBE"), probe);
    process.setProcessEnvironment(e);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    Sample sample;
    QByteArray buffer;
    while (timer.elapsed() < 20000) {
        if (!process.waitForReadyRead(50) && process.state() == QProcess::NotRunning)
            break;
        buffer += process.readAllStandardOutput();
        if (sample.firstFrameMs < 0 && buffer.contains("first-frame"))
            sample.firstFrameMs = timer.nsecsElapsed() / 1e6;
        const int at = buffer.indexOf("ready ");
        if (at >= 0 && buffer.indexOf('\n', at) > 0) {
            sample.readyRssKb = buffer.mid(at + 6, buffer.indexOf('\n', at) - at - 6).toLong();
            break;
        }
    }
    process.waitForFinished(5000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return sample;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: start_bench <pc> <minimal_window> [runs]\n");
        return 2;
    }
    const int runs = args.size() > 3 ? args[3].toInt() : 9;
    QTemporaryDir appData; // no saved session: pc goes straight to the sign-in screen
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), appData.path());
    env.insert(QStringLiteral("TAVRO_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));

    std::vector<double> pcFrames, minFrames, pcRss, minRss;
    runOnce(args[1], QStringLiteral("loginView"), env); // warm the file cache for both
    runOnce(args[2], QStringLiteral("loginView"), env);
    for (int i = 0; i < runs; ++i) {
        const Sample pc = runOnce(args[1], QStringLiteral("loginView"), env);
        const Sample min = runOnce(args[2], QStringLiteral("loginView"), env);
        if (pc.firstFrameMs < 0 || min.firstFrameMs < 0 || pc.readyRssKb < 0 || min.readyRssKb < 0) {
            std::fprintf(stderr, "start_bench: a run produced no frame\n");
            return 1;
        }
        pcFrames.push_back(pc.firstFrameMs);
        minFrames.push_back(min.firstFrameMs);
        pcRss.push_back(pc.readyRssKb);
        minRss.push_back(min.readyRssKb);
    }
    const double frameRatio = median(pcFrames) / median(minFrames);
    const double rssRatio = median(pcRss) / median(minRss);
    std::printf("first frame: pc %.1f ms, minimal window %.1f ms, ratio %.2f (target <= 3.0)\n",
                median(pcFrames), median(minFrames), frameRatio);
    std::printf("resident at sign-in: pc %.0f kB, minimal window %.0f kB, ratio %.2f (target <= 1.5)\n",
                median(pcRss), median(minRss), rssRatio);
    return frameRatio <= 3.0 && rssRatio <= 1.5 ? 0 : 1;
}
