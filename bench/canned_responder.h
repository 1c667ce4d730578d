#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <utility>

// A loopback HTTP server for the benchmarks: every request is answered 200 with the body of the
// first route whose path part its head contains, else with `fallback`, and its connection closed.
// The bodies are read when a request arrives, so a benchmark changes them between rounds.
class CannedResponder : public QTcpServer {
public:
    QByteArray fallback = "{\"status\":\"success\",\"data\":{}}";
    QList<std::pair<QByteArray, QByteArray>> routes; // path part, body

    CannedResponder()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                auto head = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    head->append(socket->readAll());
                    if (!head->contains("\r\n\r\n"))
                        return;
                    const QByteArray body = bodyFor(*head);
                    head->clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Connection: close\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // The body of the route `part` names, added when there is none yet.
    QByteArray &route(const QByteArray &part)
    {
        for (auto &route : routes) {
            if (route.first == part)
                return route.second;
        }
        routes.append({ part, QByteArray() });
        return routes.last().second;
    }

private:
    QByteArray bodyFor(const QByteArray &head) const
    {
        // Only the request line names the path.
        const QByteArray requestLine = head.left(head.indexOf("\r\n"));
        for (const auto &route : routes) {
            if (requestLine.contains(route.first))
                return route.second;
        }
        return fallback;
    }
};
