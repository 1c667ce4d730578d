#pragma once

#include "core/crm_server.h"

#include <QTemporaryDir>

namespace tavro::test {

// The route table of a server built in-process on an in-memory database (empty on failure).
inline QList<server::RouteInfo> inProcessRoutes()
{
    QTemporaryDir dir;
    server::ServerOptions options;
    options.dataDir = dir.path();
    options.dbPath = QStringLiteral(":memory:");
    options.outboxDir = dir.filePath(QStringLiteral("outbox"));
    server::CrmServer server(options);
    QString error;
    return server.prepare(&error) ? server.routes() : QList<server::RouteInfo> {};
}

} // namespace tavro::test
