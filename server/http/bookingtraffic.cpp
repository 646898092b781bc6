#include "bookingtraffic.h"

#include "metrics.h"

namespace brelo::server {

BookingTraffic::AtWork::AtWork(BookingTraffic& traffic) : m_traffic(traffic)
{
    ++m_traffic.m_atWork;
}

void BookingTraffic::AtWork::end()
{
    if (m_ended.exchange(true))
        return;
    if (--m_traffic.m_atWork == 0 && m_traffic.m_waiting.load() > 0) {
        // Under the lock: a report between its look at the count and its wait is not missed.
        std::lock_guard lock(m_traffic.m_mutex);
        m_traffic.m_quiet.notify_all();
    }
}

void BookingTraffic::giveWay(std::chrono::milliseconds most)
{
    if (m_atWork.load() == 0)
        return;
    const auto start = std::chrono::steady_clock::now();
    ++m_waiting;
    {
        std::unique_lock lock(m_mutex);
        m_quiet.wait_for(lock, most, [&] { return m_atWork.load() == 0; });
    }
    --m_waiting;
    m_metrics.reportGaveWay(std::chrono::steady_clock::now() - start);
}

} // namespace brelo::server
