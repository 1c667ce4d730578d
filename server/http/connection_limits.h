#pragma once

#include "http/request_head.h"

#include <functional>

namespace tavro::server {

// How much a client may send and for how long, enforced per connection before the HTTP server's
// parser (which keeps a whole body in memory) sees the bytes.
struct ConnectionLimits {
    qsizetype maxHeadBytes = 16 * 1024;
    // Every route's body but the uploads': the largest JSON body a route takes (a 100,000-character
    // message, escaped) fits well inside.
    qint64 smallBodyBytes = 1024 * 1024;
    // A whole request, head and body, from its first byte: a client dripping a byte now and then
    // no longer keeps a connection (and its buffers) for ever.
    int requestMs = 30000;
    // An upload earns this much more time per byte it announces, on top of requestMs.
    qint64 uploadBytesPerSecond = 64 * 1024;
    // Between requests on a kept-alive connection, and while a request's answer is being worked on.
    int idleMs = 120000;
    int maxConnectionsPerAddress = 64;
};

// What a request whose body may be larger than smallBodyBytes (announced so, or chunked) is allowed
// to send. Decided from the head alone, before any of the body is read.
struct LargeBodyVerdict {
    qint64 maxBytes = 0; // 0: the route takes no large body
    bool unauthenticated = false; // the route takes large bodies only from a signed-in agent
};
using LargeBodyPolicy = std::function<LargeBodyVerdict(const RequestHead &)>;

// One line per request the guard refused itself (the routes log their own).
using RefusalLog = std::function<void(const RequestHead &, int status)>;

} // namespace tavro::server
