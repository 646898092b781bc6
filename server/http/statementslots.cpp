/*
 * Caps how many requests of one user run at once, with a counter and a first-come queue per user
 * behind one mutex. A waiter is settled by whichever comes first, its timer or a release, and its
 * finished flag, set under the mutex, keeps `done` from running twice. Every `done(true)` must be
 * matched by one release().
 */
#include "statementslots.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace brelo::server {

namespace asio = boost::asio;

void StatementSlots::acquire(const std::string& user, const asio::any_io_executor& executor,
                             std::function<void(bool)> done)
{
    std::unique_lock lock(m_mutex);
    Entry& entry = m_users[user];
    if (entry.running < m_limit) {
        // The caller runs on `executor` already: go on at once, without another hop.
        ++entry.running;
        // Unlocked first, because `done` may lead to release(), which takes the same mutex.
        lock.unlock();
        done(true);
        return;
    }
    auto waiter = std::make_shared<Waiter>(executor, std::move(done));
    entry.waiting.push_back(waiter);
    lock.unlock();
    m_metrics.placeWaited();
    waiter->timer.expires_after(std::chrono::milliseconds(m_waitMs));
    waiter->timer.async_wait([this, user, waiter](const boost::system::error_code&) {
        {
            // Cancelling the timer runs this handler too; finished is then already set.
            std::lock_guard guard(m_mutex);
            if (waiter->finished)
                return;
            waiter->finished = true;
            auto& waiting = m_users[user].waiting;
            std::erase(waiting, waiter);
        }
        m_metrics.placeTimedOut();
        waiter->done(false);
    });
}

void StatementSlots::release(const std::string& user)
{
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_users.find(user);
        if (found == m_users.end())
            return;
        Entry& entry = found->second;
        while (!entry.waiting.empty() && !next) {
            auto candidate = entry.waiting.front();
            entry.waiting.pop_front();
            if (!candidate->finished) {
                candidate->finished = true;
                next = candidate; // the place passes on
            }
        }
        // A place handed on leaves running unchanged: with 2 running and one waiting it stays 2.
        if (!next && --entry.running <= 0 && entry.waiting.empty())
            m_users.erase(found);
    }
    if (next) {
        // Posted, because the timer and `done` belong to the waiter's executor, not the releasing
        // caller's.
        asio::post(next->timer.get_executor(), [next] {
            next->timer.cancel();
            next->done(true);
        });
    }
}

} // namespace brelo::server
