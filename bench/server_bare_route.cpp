// One GET route answering a constant JSON object, on crm-server's own HTTP stack: the same
// threads, the same worker pool and lanes, the same answer headers. What a request costs the stack
// itself, the floor crm-server's routes are measured against.
// Usage: bench_server_bare_route [--threads N]
#include "base/envelope.h"
#include "base/server_options.h"
#include "http/http_server.h"
#include "work/io_threads.h"
#include "work/worker_pool.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace tavro::server;

namespace {

class BareRoute : public HttpService {
public:
    explicit BareRoute(WorkerPool &work) : _work(work) { }

    BodyPlan planBody(const RequestHead &) override
    {
        BodyPlan plan;
        plan.maxBytes = 64 * 1024;
        return plan;
    }

    void handle(const std::shared_ptr<HttpRequest> &request, Reply reply) override
    {
        _work.post(request->remoteAddress().toString().toLatin1(), [request, reply] {
            if (request->path() != "/ping")
                return reply(failure(HttpStatus::NotFound, QStringLiteral("Not found.")));
            reply(successWithData(QByteArrayLiteral("{\"ok\":true}")));
        });
    }

private:
    WorkerPool &_work;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The same thread counts crm-server would take with these flags.
    const ParsedServerOptions parsed = parseServerOptions(app.arguments());
    if (!parsed.options)
        return 2;
    IoThreads threads(parsed.options->threadCount());
    WorkerPool work(threads, threads.count() - 1);
    BareRoute route(work);
    HttpServer server(route, HttpServerLimits {}, threads);
    QString error;
    if (!server.listen(QStringLiteral("127.0.0.1"), 0, &error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    threads.start();
    QTextStream(stdout) << "listening on http://127.0.0.1:" << server.port() << Qt::endl;
    const int code = app.exec();
    threads.stop();
    work.stop();
    server.stop();
    return code;
}
