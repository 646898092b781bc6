#include "reportworkers.h"

#include <cstddef>
#include <latch>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace brelo::server {

namespace {

void lowerThisThread(int nice, bool idle)
{
#if defined(__linux__)
    // On Linux the nice value and the scheduling class belong to the thread: this lowers this
    // worker only. A thread needs no privilege for either.
    if (nice > 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
    if (idle) {
        const sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
    }
#else
    (void)nice;
    (void)idle;
#endif
}

} // namespace

ReportWorkers::ReportWorkers(size_t threads, int nice, bool idle)
    : m_readByServer(static_cast<int>(threads)), m_readElsewhere(static_cast<int>(threads)),
      m_keepByServer(boost::asio::make_work_guard(m_readByServer)),
      m_keepElsewhere(boost::asio::make_work_guard(m_readElsewhere))
{
    start(m_readByServer, threads, nice, idle);
    start(m_readElsewhere, threads, nice, false);
}

ReportWorkers::~ReportWorkers()
{
    join();
}

void ReportWorkers::start(boost::asio::io_context& context, size_t threads, int nice, bool idle)
{
    // Ready once every thread has its priority: nothing posted runs at the priority of the rest.
    std::latch lowered(static_cast<std::ptrdiff_t>(threads));
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([&context, nice, idle, &lowered] {
            lowerThisThread(nice, idle);
            lowered.count_down();
            context.run();
        });
    lowered.wait();
}

void ReportWorkers::join()
{
    m_keepByServer.reset();
    m_keepElsewhere.reset();
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

} // namespace brelo::server
