/*
 * Sets up and runs the event loops that carry the connections, and ends them again. bind() must
 * succeed before run(): it prepares TLS if a certificate is given and opens the acceptor on the
 * first loop. From then on accept() re-arms itself, gives each new socket to the next loop in turn
 * and starts a session there. stop() closes the acceptor, waits for the busy count to fall to zero
 * and stops the loops, which lets run() return.
 */
#include "httpserver.h"

#include "listening.h"
#include "serverstate.h"
#include "session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace brelo::server {

namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

// At most two passwords are hashed at once; further ones queue in this pool and take no event loop
// or database worker.
constexpr int kHashThreads = 2;

} // namespace

// Members are built in the order serverstate.h declares them: loops must stay before acceptor,
// which takes its executor from the first loop. With limits.threads at 4, databaseWork has 4
// threads and reportWork 8, four for each of its two kinds.
HttpServer::Impl::Impl(const Limits& limits, HttpServer::TlsFiles tls, Authenticator& authenticator,
                       HttpApi& api, Metrics& metrics)
    : limits(limits), authenticator(authenticator), api(api), metrics(metrics), loops(makeLoops()),
      acceptor(loops.front()->get_executor()), databaseWork(static_cast<size_t>(limits.threads)),
      reportWork(static_cast<size_t>(limits.threads), limits.reportNice, limits.reportIdle),
      hashing(kHashThreads), connections(limits.maxConnections, limits.maxConnectionsPerAddress),
      slots(limits.maxStatementsPerUser, limits.statementQueueMs, metrics), traffic(metrics),
      tlsCertificate(std::move(tls.certificate)), tlsKey(std::move(tls.key))
{
}

std::vector<std::unique_ptr<asio::io_context>> HttpServer::Impl::makeLoops()
{
    // hardware_concurrency() may return 0 when unknown, which gives 2 loops; 4 cores give 4, and
    // 16 give 8.
    const int count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
    std::vector<std::unique_ptr<asio::io_context>> made;
    for (int i = 0; i < count; ++i)
        made.push_back(std::make_unique<asio::io_context>(1)); // one thread: no locking hops
    return made;
}

void HttpServer::Impl::accept()
{
    // Round robin: with 4 loops, the fifth connection is back on the first. The socket is bound to
    // this loop, but the handler runs on the acceptor's, so nextLoop needs no lock.
    asio::io_context& loop = *loops[nextLoop++ % loops.size()];
    acceptor.async_accept(loop.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                return;
            // Out of descriptors and the like: try again shortly rather than spin.
            auto timer = std::make_shared<asio::steady_timer>(acceptor.get_executor(),
                                                              std::chrono::milliseconds(50));
            // The lambda holds the timer, as destroying it would cancel the wait.
            timer->async_wait([this, timer](beast::error_code) { accept(); });
            return;
        }
        beast::error_code endpointError;
        const auto remote = socket.remote_endpoint(endpointError);
        // The peer may be gone already; such connections share the per-address count of "?".
        const std::string address = endpointError ? std::string("?") : remote.address().to_string();
        auto ticket = connections.enter(address);
        if (!ticket || stopping) {
            // Past a cap: refused at once, not queued.
            socket.close(endpointError);
        } else {
            // Without Nagle's delay, small answers and chunks leave at once.
            socket.set_option(tcp::no_delay(true), endpointError);
            startSession(*this, std::move(socket), address, std::move(ticket));
        }
        accept();
    });
}

HttpServer::HttpServer(const Limits& limits, TlsFiles tls, Authenticator& authenticator,
                       HttpApi& api, Metrics& metrics)
    : m(std::make_unique<Impl>(limits, std::move(tls), authenticator, api, metrics))
{
}

// run() must have returned by now. The pools are joined while m still exists, because their work
// uses the loops and counts in it.
HttpServer::~HttpServer()
{
    stop();
    m->databaseWork.join();
    m->reportWork.join();
    m->hashing.join();
}

const char* HttpServer::tls12Ciphers()
{
    return "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
           "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
}

int HttpServer::bind(const std::string& host, int port, std::string* error)
{
    if (!m->tlsCertificate.empty()) {
        try {
            m->tls.emplace(ssl::context::tls_server);
            m->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
            // The order of tls12Ciphers() counts, since the server's preference wins. The list
            // does not touch the TLS 1.3 suites, which OpenSSL configures separately.
            SSL_CTX* native = m->tls->native_handle();
            SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
            SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION |
                                            SSL_OP_NO_COMPRESSION);
            if (SSL_CTX_set_cipher_list(native, tls12Ciphers()) != 1)
                throw std::runtime_error("no usable TLS 1.2 cipher suite");
            m->tls->use_certificate_chain_file(m->tlsCertificate.string());
            m->tls->use_private_key_file(m->tlsKey.string(), ssl::context::pem);
        } catch (const std::exception& e) {
            *error = "cannot use the TLS certificate " + m->tlsCertificate.string() + " and key " +
                     m->tlsKey.string() + ": " + e.what();
            return -1;
        }
    }
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) {
        *error = "cannot listen on " + host + ": not an IP address";
        return -1;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    listenOn(m->acceptor, endpoint, ec);
    if (ec) {
        *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return -1;
    }
    // Asked of the socket, so that port 0 yields the port the system chose.
    return m->acceptor.local_endpoint().port();
}

void HttpServer::run()
{
    m->accept();
    // Each loop runs until stop(), also while it has no connection.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
    for (auto& loop : m->loops)
        keep.push_back(asio::make_work_guard(*loop));
    std::vector<std::thread> threads;
    // Starts at 1: the calling thread runs loop 0 itself.
    for (size_t i = 1; i < m->loops.size(); ++i)
        threads.emplace_back([this, i] { m->loops[i]->run(); });
    m->loops.front()->run();
    for (auto& thread : threads)
        thread.join();
}

void HttpServer::stop()
{
    // The first call does the work; later ones return at once.
    if (m->stopping.exchange(true))
        return;
    // Posted because the acceptor may be used on its own loop only.
    asio::post(m->acceptor.get_executor(), [this] {
        beast::error_code ignored;
        m->acceptor.close(ignored);
        // Requests at work are answered first; then the I/O ends.
        auto timer = std::make_shared<asio::steady_timer>(m->acceptor.get_executor());
        auto deadline = Clock::now() + std::chrono::seconds(60);
        auto wait = std::make_shared<std::function<void()>>();
        *wait = [this, timer, deadline, wait] {
            // Looks every 20 ms, for about 60 seconds at most. Idle connections are not in busy
            // and hold nothing up. Stopping a loop ends its run() in spite of the work guard.
            if (m->busy == 0 || Clock::now() > deadline) {
                for (auto& loop : m->loops)
                    loop->stop();
                return;
            }
            timer->expires_after(std::chrono::milliseconds(20));
            timer->async_wait([wait](beast::error_code) { (*wait)(); });
        };
        (*wait)();
    });
}

} // namespace brelo::server
