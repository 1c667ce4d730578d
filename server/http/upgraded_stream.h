#pragma once

// A connection handed over by the HTTP server after a request to switch protocols was accepted
// (see UpgradeAnswer). Includes Asio and Beast: for the server's own .cpp files only.
#include "http/http_message.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <memory>
#include <variant>

namespace tavro::server {

class UpgradedStream {
public:
    using Socket = boost::asio::ip::tcp::socket;
    using TlsStream = boost::asio::ssl::stream<Socket>;

    UpgradedStream(std::variant<Socket, TlsStream> stream,
        boost::beast::http::request<boost::beast::http::empty_body> head,
        boost::beast::flat_buffer leftover, std::shared_ptr<HttpRequest> request,
        std::shared_ptr<void> addressSlot)
        : stream(std::move(stream)),
          head(std::move(head)),
          leftover(std::move(leftover)),
          request(std::move(request)),
          addressSlot(std::move(addressSlot))
    { }

    std::variant<Socket, TlsStream> stream;
    // The upgrade request as parsed (what a WebSocket handshake answers) and what was read past it.
    boost::beast::http::request<boost::beast::http::empty_body> head;
    boost::beast::flat_buffer leftover;
    std::shared_ptr<HttpRequest> request;
    // The connection still counts against its client address's limit while this is held: keep
    // it as long as the connection is open.
    std::shared_ptr<void> addressSlot;
};

} // namespace tavro::server
