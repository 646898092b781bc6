#pragma once

#include <cstddef>

namespace brelo::server {

// The limits of the configuration; each layer enforces its own of them.
struct Limits
{
    size_t maxBodyBytes = 1024 * 1024;
    size_t maxResultBytes = 256 * 1024 * 1024;
    int statementTimeoutMs = 30000;
    int threads = 32; // database workers
    // How much lower the CPU priority of the workers of reports is (a nice value, 0 to 19).
    int reportNice = 10;
    // Whether those of reports that the server reads itself (SQLite) also run in the idle
    // scheduling class (Linux): any other thread that wakes takes the processor from them at
    // once, where a lower nice value only gets a larger share.
    bool reportIdle = true;
    // The connection side.
    int headerTimeoutMs = 10000;       // a request head must be complete within this
    int idleTimeoutMs = 15000;         // an idle keep-alive connection is closed after this
    int minBodyBytesPerSecond = 10000; // after a grace of headerTimeoutMs
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 500;
    // Fair database work. A connection has one request at work at a time, so each client
    // connection holds at most one place; a query that answers within the quick budget needs
    // none. The per-user count is only a last bound: all of a site's scanners usually share one
    // database user.
    int maxStatementsPerUser = 256; // at work at once per database user
    // Below this the server warns at start: a few long statements of one client would keep the
    // other clients of the same user out.
    static constexpr int kFewStatementsPerUser = 64;
    int statementQueueMs = 2000; // how long a request waits for a place before 503
};

} // namespace brelo::server
