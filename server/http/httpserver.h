#pragma once

#include "authenticator.h"
#include "httpapi.h"
#include "metrics.h"
#include "serverlimits.h"

#include <filesystem>
#include <memory>
#include <string>

namespace brelo::server {

// The HTTP(S) side of the server: asynchronous on a few I/O threads (Boost.Beast over Asio),
// with the database work on a bounded pool of its own and password hashing on another, so
// idle, slow or hostile connections cost no worker. Limits on every request shape, a cap on
// connections in total and per client address, at most Limits::maxStatementsPerUser requests
// of one database user at work at once, one log line per request on stderr.
class HttpServer
{
public:
    // The certificate and key of HTTPS; both empty: plain HTTP.
    struct TlsFiles
    {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    // Requests, connections, failed logins and waits for a statement place are counted in
    // `metrics`.
    HttpServer(const Limits& limits, TlsFiles tls, Authenticator& authenticator, HttpApi& api,
               Metrics& metrics);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0: a free one); returns the port, or -1 with `error` set. For
    // HTTPS the certificate and key are loaded first.
    int bind(const std::string& host, int port, std::string* error);
    // Serves until stop(); open requests are answered before it returns.
    void run();
    // Safe from any thread.
    void stop();

    // The TLS cipher suites of TLS 1.2: forward secrecy (ECDHE) and AEAD only.
    static const char* tls12Ciphers();

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace brelo::server
