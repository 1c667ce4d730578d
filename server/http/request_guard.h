#pragma once

#include "http/connection_limits.h"

#include <QHostAddress>
#include <QObject>
#include <memory>

class QTcpSocket;

namespace tavro::server {

class ConnectionBook;

// Watches one connection. It is connected to readyRead before the HTTP server is, so it sees each
// chunk (by peeking) before the server's parser swallows it: it follows requests through their
// head and body, refuses a body by its announced length, route and token before any of it is
// buffered, and closes connections that are over their time. Work per request is a few
// comparisons and one short copy of the header block: this runs on every poll of every desktop.
class RequestGuard : public QObject {
public:
    RequestGuard(
        QTcpSocket *socket, const QHostAddress &address, std::shared_ptr<ConnectionBook> book);
    ~RequestGuard() override;

    // Called about once a second (more often with short limits) by the listener.
    void checkTime(qint64 nowMs);

private:
    enum class State { Idle, Head, Body, ChunkedBody, Answering, Refused };

    void onReadyRead();
    void onBytesWritten();
    void readHead(qint64 &offset, qint64 available);
    void admit(const RequestHead &head);
    void refuse(const RequestHead &head, int status, const QString &message);
    void startRequest();
    void enter(State state, qint64 budgetMs);

    QTcpSocket *_socket;
    std::shared_ptr<ConnectionBook> _book;
    QHostAddress _address; // counted in the book while this connection is open
    State _state = State::Idle;
    qint64 _sinceMs = 0; // when the current state began (the book's clock)
    qint64 _budgetMs = 0; // how long the current state may last
    QByteArray _head; // the header block so far, at most maxHeadBytes + 1
    qint64 _bodyLeft = 0;
    qint64 _bodyLimit = 0;
    qint64 _discarded = 0; // bytes dropped after a refusal
    bool _halfClosed = false;
};

} // namespace tavro::server
