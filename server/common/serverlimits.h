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
    // The connection side.
    int headerTimeoutMs = 10000;       // a request head must be complete within this
    int idleTimeoutMs = 15000;         // an idle keep-alive connection is closed after this
    int minBodyBytesPerSecond = 10000; // after a grace of headerTimeoutMs
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 500;
    // Fair database work.
    int maxStatementsPerUser = 4; // running at once per database user
    int statementQueueMs = 2000;  // how long a request waits for one of them before 503
};

} // namespace brelo::server
