// One GET route answering a constant JSON object on a random loopback port: what a request costs
// Qt HTTP Server itself, the floor crm-server is measured against.
#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QHttpServer server;
    const QJsonObject constant { { QStringLiteral("status"), QStringLiteral("success") },
        { QStringLiteral("data"), QJsonObject { { QStringLiteral("ok"), true } } } };
    server.route(QStringLiteral("/ping"), QHttpServerRequest::Method::Get,
        [constant] { return QHttpServerResponse(constant); });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    if (port == 0)
        return 1;
    QTextStream(stdout) << "listening on http://127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
