#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <thread>
#include <vector>

namespace brelo::server {

// The workers of reports: queries that gave a large answer a moment ago. Their threads run at a
// lower CPU priority (a higher nice value, and the idle scheduling class) than the rest of the
// server, so on a busy machine a booking or a lookup gets the processor first and a report
// waits, never the other way round.
class ReportWorkers
{
public:
    // `nice`: how much lower, 0 (as the rest) to 19; `idle`: in the idle scheduling class, which
    // any other thread that wakes preempts at once (with a nice value alone the scheduler may let
    // a report's thread finish its time slice first, milliseconds on a machine of few
    // processors). Where the system refuses, the threads run as the rest.
    ReportWorkers(size_t threads, int nice, bool idle);
    ~ReportWorkers();
    ReportWorkers(const ReportWorkers&) = delete;
    ReportWorkers& operator=(const ReportWorkers&) = delete;

    boost::asio::io_context::executor_type get_executor() { return m_context.get_executor(); }
    // Lets the threads end once what was posted is done, and waits for them.
    void join();

private:
    boost::asio::io_context m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_keep;
    std::vector<std::thread> m_threads;
};

} // namespace brelo::server
