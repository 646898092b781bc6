#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace brelo::server {

// The workers of reports: queries that gave a large answer a moment ago. Their threads run at a
// lower CPU priority (a higher nice value) than the rest of the server, so on a busy machine a
// booking or a lookup gets the processor first and a report waits, never the other way round.
//
// A report whose rows the server reads itself (SQLite) runs on threads that are also in the idle
// scheduling class: a booking's or lookup's thread that wakes takes the processor from them at
// once, where with a nice value alone the scheduler may let a report's thread finish its time
// slice first, milliseconds on a machine of few processors. A report whose rows another process
// reads (PostgreSQL) runs on threads of the nice value alone: such a thread mostly waits for the
// database's rows, and in the idle class it was woken for them later (the report took half as
// long again) without a lookup gaining anything. A thread cannot leave the idle class without a
// privilege, so each kind has threads of its own.
class ReportWorkers
{
public:
    // `nice`: how much lower, 0 (as the rest) to 19; `idle`: whether reports read by the server
    // run in the idle class. Where the system refuses, the threads run as the rest.
    ReportWorkers(size_t threads, int nice, bool idle);
    ~ReportWorkers();
    ReportWorkers(const ReportWorkers&) = delete;
    ReportWorkers& operator=(const ReportWorkers&) = delete;

    // Runs `work` on a worker; `readByServer`: the server reads the report's rows itself.
    template <typename Work> void post(Work&& work, bool readByServer)
    {
        boost::asio::post(readByServer ? m_readByServer : m_readElsewhere,
                          std::forward<Work>(work));
    }
    // Lets the threads end once what was posted is done, and waits for them.
    void join();

private:
    void start(boost::asio::io_context& context, size_t threads, int nice, bool idle);

    boost::asio::io_context m_readByServer;
    boost::asio::io_context m_readElsewhere;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_keepByServer;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_keepElsewhere;
    std::vector<std::thread> m_threads;
};

} // namespace brelo::server
