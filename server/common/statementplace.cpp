/*
 * Keeps the places held by a thread as a stack linked through m_outer, so releaseEarly finds the
 * innermost one without being handed it.
 */
#include "statementplace.h"

namespace brelo::server {

namespace {
thread_local StatementPlace* t_current = nullptr;
}

StatementPlace::StatementPlace(std::function<void()> release)
    : m_release(std::move(release)), m_outer(t_current)
{
    t_current = this;
}

StatementPlace::~StatementPlace()
{
    t_current = m_outer;
    if (m_release)
        m_release();
}

void StatementPlace::releaseEarly()
{
    if (!t_current || !t_current->m_release)
        return;
    const auto release = std::move(t_current->m_release);
    // Emptied before the call, as a moved-from std::function need not be empty and the destructor
    // would release again.
    t_current->m_release = nullptr;
    release();
}

} // namespace brelo::server
