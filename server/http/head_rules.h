#pragma once

// The server's rules for a header block beyond what Boost.Beast's parser checks itself; shared by
// the connection and readRequestHead(). Includes Beast: for the server's own .cpp files only.
#include "http/request_head.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <optional>

namespace tavro::server {

struct RequestFields {
    boost::beast::http::fields fields;
};

struct HeadRefusal {
    int status = 400;
    QString message;
};

// rawHead: the header block's bytes exactly as received.
std::optional<HeadRefusal> checkHeadRules(
    const boost::beast::http::request_header<> &header, QByteArrayView rawHead);

// What the parser's error means for the client.
HeadRefusal refusalFor(const boost::beast::error_code &error);

// The head's fields the server decides from, once the rules passed.
RequestHead describeHead(const boost::beast::http::request_header<> &header, bool chunked,
    const boost::optional<std::uint64_t> &contentLength, bool keepAlive, bool upgrade,
    qsizetype size);

} // namespace tavro::server
