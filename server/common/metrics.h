#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brelo::server {

// What the server counts for /metrics. Every count is a relaxed atomic of its own, so a request
// pays a few increments and never a lock; the text is put together only when it is asked for.
class Metrics
{
public:
    enum class Operation
    {
        Connect,
        Query,
        Execute,
        Save,
        Other // a path that is no operation
    };
    static constexpr size_t kOperations = 5;
    static Operation operationOf(std::string_view name);

    // An answered request: its operation, status and time from its head to its answer.
    void requestAnswered(Operation operation, int status, std::chrono::nanoseconds duration);
    void connectionOpened() { m_openConnections.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() { m_openConnections.fetch_sub(1, std::memory_order_relaxed); }
    // A committed save and the movements (rows) it wrote.
    void saveWritten(size_t movements);
    // A statement the confinement refused (authorizer, allowed statements and names, a write
    // of a read-only user).
    void statementRefused() { count(m_statementsRefused); }
    void loginFailed() { count(m_loginFailures); }
    // A request that found no free statement place and waited; one that gave up (503).
    void placeWaited() { count(m_placeWaits); }
    void placeTimedOut() { count(m_placeTimeouts); }
    // A request run by the workers of reports (a lower CPU priority).
    void reportRun() { count(m_reportRuns); }
    // A report that waited for the bookings and lookups at work, and how long.
    void reportGaveWay(std::chrono::nanoseconds waited)
    {
        m_reportGiveWayNs.fetch_add(static_cast<uint64_t>(waited.count()),
                                    std::memory_order_relaxed);
    }
    // An error of the database itself: it failed, was busy past its wait, or cannot be reached.
    void databaseError() { count(m_databaseErrors); }

    // The Prometheus text exposition format (version 0.0.4).
    std::string exposition(std::string_view version) const;

    // Upper bounds of the latency histogram's buckets, in seconds (+Inf follows).
    static constexpr std::array<double, 14> kBuckets = {
        0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

private:
    using Counter = std::atomic<uint64_t>;
    static void count(Counter& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

    // Statuses 100 to 599, by operation.
    static constexpr int kFirstStatus = 100;
    static constexpr int kStatuses = 500;
    std::array<std::array<Counter, kStatuses>, kOperations> m_requests{};
    // Per bucket (not cumulative; the last one is +Inf), with the sum in nanoseconds.
    std::array<std::array<Counter, kBuckets.size() + 1>, kOperations> m_latency{};
    std::array<Counter, kOperations> m_latencySumNs{};

    std::atomic<int64_t> m_openConnections{0};
    Counter m_saves{0};
    Counter m_movements{0};
    Counter m_statementsRefused{0};
    Counter m_loginFailures{0};
    Counter m_placeWaits{0};
    Counter m_placeTimeouts{0};
    Counter m_reportRuns{0};
    Counter m_reportGiveWayNs{0};
    Counter m_databaseErrors{0};
};

} // namespace brelo::server
