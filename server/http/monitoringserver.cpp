/*
 * Answers health and metrics probes from a single thread running one event loop. bind() opens the
 * port, start() queues the first accept and launches the thread, and stop() halts the loop and
 * joins it. An accepted socket becomes an Exchange, which reads one request, has Impl::answer()
 * build the response and writes it. Exchanges may overlap while they wait for the network, but
 * answers are built one after another on that thread.
 */
#include "monitoringserver.h"

#include "listening.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <thread>

namespace brelo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A probe's request is a line and a few headers; anything slower or larger is dropped.
constexpr auto kTimeout = std::chrono::seconds(5);
constexpr size_t kMaxHeadBytes = 8 * 1024;

} // namespace

struct MonitoringServer::Impl
{
    Impl(const Metrics& counts, std::function<bool()> check, std::string text)
        : metrics(counts), healthy(std::move(check)), version(std::move(text))
    {
    }

    const Metrics& metrics;
    std::function<bool()> healthy;
    std::string version;
    // Declared before the acceptor, which is built on it and has to be destroyed first.
    asio::io_context loop{1};
    tcp::acceptor acceptor{loop};
    std::thread thread;

    void accept()
    {
        acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
            // An aborted accept ends the chain; after other errors the next accept is still
            // queued.
            if (ec == asio::error::operation_aborted)
                return;
            if (!ec)
                std::make_shared<Exchange>(*this, std::move(socket))->read();
            accept();
        });
    }

    http::response<http::string_body> answer(const http::request<http::empty_body>& request)
    {
        http::response<http::string_body> response;
        response.version(request.version());
        response.keep_alive(false);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        const auto target = request.target();
        // Without a '?' find() gives npos and the whole target is kept; "/health?x=1" becomes
        // "/health".
        const auto path = target.substr(0, target.find('?'));
        if (path != "/health" && path != "/metrics") {
            response.result(http::status::not_found);
            response.body() = "unknown path; this address serves /health and /metrics\n";
        } else if (request.method() != http::verb::get && request.method() != http::verb::head) {
            response.result(http::status::method_not_allowed);
            response.set(http::field::allow, "GET, HEAD");
        } else if (path == "/health") {
            // Runs on the loop's thread, so a slow check holds up the other probes until it
            // returns.
            const bool up = healthy();
            response.result(up ? http::status::ok : http::status::service_unavailable);
            response.body() = up ? "ok\n" : "a database does not answer\n";
        } else {
            response.result(http::status::ok);
            response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
            response.body() = metrics.exposition(version);
        }
        // Sets Content-Length from the body, so it must come before the clearing: a HEAD of
        // /health then announces the 3 bytes of "ok\n" but sends none.
        response.prepare_payload();
        if (request.method() == http::verb::head)
            response.body().clear();
        return response;
    }

    // Owned by the handlers of its own pending reads and writes: once the last one has run, the
    // Exchange is destroyed and its socket closes.
    struct Exchange : std::enable_shared_from_this<Exchange>
    {
        Impl& server;
        beast::tcp_stream stream;
        beast::flat_buffer buffer;
        // With empty_body, a request that carries body bytes fails the read and is dropped
        // unanswered.
        http::request_parser<http::empty_body> parser;
        http::response<http::string_body> response;

        Exchange(Impl& owner, tcp::socket socket) : server(owner), stream(std::move(socket))
        {
            parser.header_limit(kMaxHeadBytes);
        }

        void read()
        {
            stream.expires_after(kTimeout);
            http::async_read(stream, buffer, parser,
                             [self = shared_from_this()](beast::error_code ec, size_t) {
                                 if (!ec)
                                     self->write();
                             });
        }

        void write()
        {
            // Kept as a member because async_write refers to the response until its handler runs.
            // The deadline is renewed after the answer is built, so time spent in healthy() does
            // not shorten the time for sending.
            response = server.answer(parser.get());
            stream.expires_after(kTimeout);
            http::async_write(
                stream, response, [self = shared_from_this()](beast::error_code, size_t) {
                    beast::error_code ignored;
                    self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                });
        }
    };
};

MonitoringServer::MonitoringServer(const Metrics& metrics, std::function<bool()> healthy,
                                   std::string version)
    : m(std::make_unique<Impl>(metrics, std::move(healthy), std::move(version)))
{
}

MonitoringServer::~MonitoringServer()
{
    stop();
}

int MonitoringServer::bind(const std::string& host, int port, std::string* error)
{
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) {
        *error = "monitoring: " + host + " is not an IP address";
        return -1;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    listenOn(m->acceptor, endpoint, ec);
    if (ec) {
        *error = "monitoring: cannot listen on " + host + ":" + std::to_string(port) + ": " +
                 ec.message();
        return -1;
    }
    return m->acceptor.local_endpoint().port();
}

// Needs a successful bind(). The accept is queued before the thread starts, because run() returns
// at once on a loop without work.
void MonitoringServer::start()
{
    m->accept();
    m->thread = std::thread([this] { m->loop.run(); });
}

// Does nothing if the thread was never started or has been joined already, so the destructor may
// call it again. Exchanges under way are abandoned, not finished. It must not be called from
// healthy(), which runs on the very thread joined here.
void MonitoringServer::stop()
{
    if (!m->thread.joinable())
        return;
    m->loop.stop();
    m->thread.join();
}

} // namespace brelo::server
