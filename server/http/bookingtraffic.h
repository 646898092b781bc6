#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brelo::server {

class Metrics;

// The requests at work that a report gives way to: lookups, saves, whatever is not a report. A
// large answer's worker waits between its rows while any of them is at work, so a booking finds
// the processors free rather than shared with the report's encoding, and (since the worker then
// reads no rows) with the database process that produces them. The processor priority of the
// report workers does the same on SQLite, but not for a PostgreSQL process, and not for the
// scheduler's time slices on a machine where every core is taken.
class BookingTraffic
{
public:
    // The time reports wait goes to `metrics`.
    explicit BookingTraffic(Metrics& metrics) : m_metrics(metrics) {}

    // A request at work, from its head to its answer, or until it turns out to be a report.
    class AtWork
    {
    public:
        explicit AtWork(BookingTraffic& traffic);
        ~AtWork() { end(); }
        AtWork(const AtWork&) = delete;
        AtWork& operator=(const AtWork&) = delete;

        // No longer counted; once, from any thread.
        void end();
        bool ended() const { return m_ended.load(); }

    private:
        BookingTraffic& m_traffic;
        std::atomic<bool> m_ended{false};
    };

    // Waits while any request is at work, at most `most`.
    void giveWay(std::chrono::milliseconds most);

    int atWork() const { return m_atWork.load(); }

private:
    Metrics& m_metrics;
    std::atomic<int> m_atWork{0};
    std::atomic<int> m_waiting{0};
    std::mutex m_mutex;
    std::condition_variable m_quiet;
};

} // namespace brelo::server
