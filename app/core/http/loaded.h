#pragma once

#include "core/http/direct_http_client.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <optional>

namespace tavro {

// What a read of the server gave: the value, or why there is none, in words an agent can read.
// A screen tells an empty answer (a value holding nothing) from a failed one by this alone.
template<typename T> struct Loaded {
    std::optional<T> value;
    QString failure; // set when value is absent

    bool ok() const { return value.has_value(); }

    static Loaded of(T value) { return { std::move(value), {} }; }
    static Loaded failed(QString why) { return { std::nullopt, std::move(why) }; }
};

namespace api {

// Shown when the answer arrived but is not what was asked for (not JSON, the wrong shape).
inline const QString kUnreadableAnswer = QStringLiteral("The server's answer could not be read.");

// What a read gives when there is no session to read with.
template<typename T> Loaded<T> notSignedIn()
{
    return Loaded<T>::failed(QStringLiteral("You are not signed in."));
}

// Why an answer gives nothing to show: the connection, the time limit, the HTTP status, or an
// unreadable body. Never the body itself, an address or an exception's text.
QString failureText(const HttpResponse &response);

// Starts `read` on the answer on a worker thread; await the future to resume with its result on
// the awaiting thread: decoding a list of ten thousand records, or a megabyte of JSON, takes long
// enough to stall the window. `read` must touch nothing but its argument (no service state);
// anything it throws gives `failure`. A plain function, not a coroutine: the future is awaited by
// the caller from a named variable (this compiler mishandles a lambda built inside co_await).
template<typename T>
QFuture<T> readOffThread(
    HttpResponse response, std::function<T(const HttpResponse &)> read, T failure)
{
    return QtConcurrent::run(
        [response = std::move(response), read = std::move(read), failure]() -> T {
            try {
                return read(response);
            } catch (...) {
                return failure;
            }
        });
}

} // namespace api

} // namespace tavro
