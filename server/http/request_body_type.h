#pragma once

// The Boost.Beast body type that hands a request's bytes to a RequestBody (memory or a temporary
// file) as they are parsed. For the server's own .cpp files only.
#include "http/http_message.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <boost/system/errc.hpp>

namespace tavro::server {

struct RequestBodyType {
    using value_type = std::shared_ptr<RequestBody>;

    class reader {
    public:
        template<bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields> &, value_type &body) : _body(body)
        { }

        void init(const boost::optional<std::uint64_t> &, boost::beast::error_code &error)
        {
            if (!_body)
                _body = std::make_shared<RequestBody>();
            error = {};
        }

        template<class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence &buffers, boost::beast::error_code &error)
        {
            std::size_t taken = 0;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                if (!_body->append(
                        static_cast<const char *>(buffer.data()), qint64(buffer.size()))) {
                    error = boost::system::errc::make_error_code(boost::system::errc::io_error);
                    return taken;
                }
                taken += buffer.size();
            }
            error = {};
            return taken;
        }

        void finish(boost::beast::error_code &error)
        {
            // A request without a body finishes without one.
            if (!_body || _body->finish())
                error = {};
            else
                error = boost::system::errc::make_error_code(boost::system::errc::io_error);
        }

    private:
        value_type &_body;
    };
};

} // namespace tavro::server
