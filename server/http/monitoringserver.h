#pragma once

#include "metrics.h"

#include <functional>
#include <memory>
#include <string>

namespace brelo::server {

// GET /health and GET /metrics on an address of their own (the configuration's
// "monitoring.listen"), apart from the API so they are never exposed with it: plain HTTP, no
// authentication, no data of the warehouse. One thread; every connection gets one answer and is
// closed.
class MonitoringServer
{
public:
    // `healthy` says whether every database answers; it may take a moment.
    MonitoringServer(const Metrics& metrics, std::function<bool()> healthy, std::string version);
    ~MonitoringServer(); // stops it
    MonitoringServer(const MonitoringServer&) = delete;
    MonitoringServer& operator=(const MonitoringServer&) = delete;

    // Binds host:port (port 0: a free one); returns the port, or -1 with `error` set.
    int bind(const std::string& host, int port, std::string* error);
    // Serves on a thread of its own until stop().
    void start();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace brelo::server
