#include "auth/secrets.h"
#include "base/server_clock.h"
#include "base/server_options.h"
#include "core/crm_server.h"
#include "core/shutdown_signals.h"

#include <QCoreApplication>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace tavro::server;

int main(int argc, char *argv[])
{
#ifdef Q_OS_UNIX
    // The database, recordings and attachments hold customers' data: everything the server
    // creates is for its own account only (folders 0700, files 0600).
    umask(077);
#endif
    // Every answer carries local times. Without TZ the C library looks at /etc/localtime again on
    // each conversion; naming the zone file once lets it keep what it read.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("crm-server"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const ParsedServerOptions parsed
        = parseServerOptions(app.arguments(), qEnvironmentVariable("CRM_SEED_PASSWORD"));
    if (!parsed.helpText.isEmpty()) {
        out << parsed.helpText;
        return 0;
    }
    if (!parsed.options) {
        err << "crm-server: " << parsed.error << Qt::endl;
        return 2;
    }
    if (!initialiseSecrets()) {
        err << "crm-server: libsodium could not start" << Qt::endl;
        return 1;
    }
    ServerClock::startAt(parsed.options->clockStart);
    quitOnTerminationSignals();

    CrmServer server(*parsed.options);
    QString error;
    if (!server.prepare(&error) || !server.listen(&error)) {
        err << "crm-server: " << error << Qt::endl;
        return 1;
    }
    if (!server.generatedDemoPassword().isEmpty())
        out << "demo password: " << server.generatedDemoPassword() << Qt::endl;
    out << "crm-server listening on " << server.baseUrl() << Qt::endl;
    return app.exec();
}
