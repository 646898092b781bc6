#pragma once

#include "authenticator.h"
#include "bookingtraffic.h"
#include "connectioncount.h"
#include "httpapi.h"
#include "httpserver.h"
#include "reportworkers.h"
#include "serverlimits.h"
#include "statementslots.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace brelo::server {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// What the listener and every session share: the event loops, the pools, the counts and the
// places.
struct HttpServer::Impl
{
    Impl(const Limits& limits, HttpServer::TlsFiles tls, Authenticator& authenticator, HttpApi& api,
         Metrics& metrics);

    // One event loop per core (2 to 8): a thread of its own runs each, and serves the connections
    // given to it from their accept to their close, so a request never changes threads on the way.
    static std::vector<std::unique_ptr<asio::io_context>> makeLoops();
    void accept();

    Limits limits;
    Authenticator& authenticator;
    HttpApi& api;
    Metrics& metrics;
    std::vector<std::unique_ptr<asio::io_context>> loops;
    size_t nextLoop = 0; // the loop of the next connection; used on the acceptor's loop only
    tcp::acceptor acceptor;
    asio::thread_pool databaseWork;
    ReportWorkers reportWork; // reports: a lower CPU priority
    asio::thread_pool hashing;
    ConnectionCount connections;
    StatementSlots slots;
    BookingTraffic traffic; // the bookings and lookups at work, which reports give way to
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
    std::optional<ssl::context> tls;
    std::atomic<int> busy{0}; // requests between their head and their answer
    std::atomic<bool> stopping{false};
};

} // namespace brelo::server
