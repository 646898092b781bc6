#pragma once

#include <functional>

namespace brelo::server {

// The statement place (per database user, see limits.maxStatementsPerUser) that the request on
// the calling thread holds while it is at work. A request that goes on to wait for something
// other than a statement of its own (a save queued for the writer's group commit) gives its place
// up early, so the user's next requests can start meanwhile and join the same commit.
class StatementPlace
{
public:
    // Holds the place for the calling thread; `release` gives it back, once.
    explicit StatementPlace(std::function<void()> release);
    ~StatementPlace(); // gives it back if that did not happen yet
    StatementPlace(const StatementPlace&) = delete;
    StatementPlace& operator=(const StatementPlace&) = delete;

    // Gives up the calling thread's place now, if it holds one.
    static void releaseEarly();

private:
    std::function<void()> m_release;
    StatementPlace* m_outer = nullptr;
};

} // namespace brelo::server
