#pragma once

#include "answerstream.h"
#include "bookingtraffic.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brelo::server {

// The pieces of a streamed answer on their way from the database worker to its connection's
// event loop. The worker waits while more than `maxQueued` bytes are unsent; the loop never
// waits: it takes what is there and is woken for the rest. A report's request (one known to
// answer large, or one whose answer turns out to go in pieces, from its first piece on) no longer
// counts among the bookings at work, and its worker gives way to them.
class AnswerPipe final : public AnswerStream
{
public:
    // `wake` is called (on the worker) after each piece; it must only post to the loop.
    // `atWork`: the request's place among the bookings at work.
    AnswerPipe(std::function<void()> wake, size_t maxQueued, BookingTraffic& traffic,
               std::shared_ptr<BookingTraffic::AtWork> atWork)
        : m_wake(std::move(wake)), m_maxQueued(maxQueued), m_traffic(traffic),
          m_atWork(std::move(atWork))
    {
    }

    bool push(std::string piece) override;
    void giveWay() override;

    // Whether a piece was pushed: the answer's head is then committed.
    bool started() const;
    // The next piece, if there is one; frees its room for the worker.
    std::optional<std::string> take();
    // The connection is gone: what is queued is dropped, and the worker's pushes fail.
    void close();

private:
    std::function<void()> m_wake;
    const size_t m_maxQueued;
    BookingTraffic& m_traffic;
    std::shared_ptr<BookingTraffic::AtWork> m_atWork;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<std::string> m_pieces;
    size_t m_queued = 0;
    bool m_started = false;
    bool m_closed = false;
};

} // namespace brelo::server
