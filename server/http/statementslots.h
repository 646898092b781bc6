#pragma once

#include "metrics.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brelo::server {

// At most `limit` requests of one database user at work at once; more wait up to `waitMs` for a
// place, on a timer of their connection, then are refused.
class StatementSlots
{
public:
    // Waits and requests that waited in vain are counted in `metrics`.
    StatementSlots(int limit, int waitMs, Metrics& metrics)
        : m_limit(limit), m_waitMs(waitMs), m_metrics(metrics)
    {
    }

    // Calls `done(true)` once a place is held (release it with release()), or `done(false)`
    // when none came free in time. Must be called on `executor`; `done` runs there (at once
    // when a place is free).
    void acquire(const std::string& user, const boost::asio::any_io_executor& executor,
                 std::function<void(bool)> done);

    // Gives a place back: to the request that waited longest, if any.
    void release(const std::string& user);

private:
    struct Waiter
    {
        Waiter(const boost::asio::any_io_executor& executor, std::function<void(bool)> callback)
            : timer(executor), done(std::move(callback))
        {
        }
        boost::asio::steady_timer timer;
        std::function<void(bool)> done;
        bool finished = false; // guarded by m_mutex
    };
    struct Entry
    {
        int running = 0;
        std::deque<std::shared_ptr<Waiter>> waiting;
    };

    std::mutex m_mutex;
    int m_limit;
    int m_waitMs;
    Metrics& m_metrics;
    std::map<std::string, Entry> m_users;
};

} // namespace brelo::server
