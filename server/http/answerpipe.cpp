#include "answerpipe.h"

namespace brelo::server {

namespace {

// The longest a report waits at once for the bookings at work; then it reads on for a moment
// even if they keep coming, so that it ends.
constexpr auto kMostGiveWay = std::chrono::milliseconds(20);

} // namespace

bool AnswerPipe::push(std::string piece)
{
    if (m_atWork)
        m_atWork->end();
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_closed || m_queued < m_maxQueued; });
        if (m_closed)
            return false;
        m_queued += piece.size();
        m_pieces.push_back(std::move(piece));
        m_started = true;
    }
    m_wake();
    return true;
}

void AnswerPipe::giveWay()
{
    // A request still counted among those at work is no report (yet): it waits for nobody.
    if (m_atWork && !m_atWork->ended())
        return;
    m_traffic.giveWay(kMostGiveWay);
}

bool AnswerPipe::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

std::optional<std::string> AnswerPipe::take()
{
    std::optional<std::string> piece;
    {
        std::lock_guard lock(m_mutex);
        if (m_pieces.empty())
            return std::nullopt;
        piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        m_queued -= piece->size();
    }
    m_room.notify_all();
    return piece;
}

void AnswerPipe::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_pieces.clear();
        m_queued = 0;
    }
    m_room.notify_all();
}

} // namespace brelo::server
