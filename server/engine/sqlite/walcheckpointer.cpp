#include "walcheckpointer.h"

#include <sqlite3.h>

namespace brelo::server {

WalCheckpointer::WalCheckpointer(sqlite3* connection, int pages, int restartPages)
    : m_connection(connection), m_pages(pages), m_restartPages(restartPages)
{
    m_thread = std::thread([this] { loop(); });
}

WalCheckpointer::~WalCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WalCheckpointer::watch(sqlite3* writer)
{
    // Replaces SQLite's automatic checkpoint, which is a WAL hook too.
    sqlite3_wal_hook(writer, &WalCheckpointer::committed, this);
}

void WalCheckpointer::unwatch(sqlite3* writer)
{
    sqlite3_wal_hook(writer, nullptr, nullptr);
}

WalCheckpointer::Writing::Writing(WalCheckpointer& checkpointer) : m_checkpointer(checkpointer)
{
    std::unique_lock lock(m_checkpointer.m_mutex);
    m_checkpointer.m_turn.wait(lock, [&] { return !m_checkpointer.m_holding; });
    m_checkpointer.m_writing = true;
}

WalCheckpointer::Writing::~Writing()
{
    {
        std::lock_guard lock(m_checkpointer.m_mutex);
        m_checkpointer.m_writing = false;
    }
    m_checkpointer.m_turn.notify_all();
}

int WalCheckpointer::committed(void* self, sqlite3*, const char*, int pages)
{
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    {
        std::lock_guard lock(checkpointer->m_mutex);
        // A log that started afresh is shorter than what was copied of the old one.
        if (pages < checkpointer->m_copied)
            checkpointer->m_copied = 0;
        // After what a long reader held back, the next try once as much again was written.
        if (checkpointer->m_wanted || pages < checkpointer->m_copied + checkpointer->m_pages)
            return SQLITE_OK;
        checkpointer->m_wanted = true;
    }
    checkpointer->m_wake.notify_all();
    return SQLITE_OK;
}

void WalCheckpointer::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_wanted || m_stopping; });
        if (m_stopping)
            return;
        lock.unlock();
        // Passive: never waits for the writer or a reader, copies what none of them needs.
        // A failure (a full disk, say) is tried again with the next commits.
        int pages = 0;
        int copied = 0;
        int rc = sqlite3_wal_checkpoint_v2(m_connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages,
                                           &copied);
        lock.lock();
        if (rc == SQLITE_OK && pages >= m_restartPages && copied == pages) {
            // No reader held the copy back: the rest, with the writer held between two
            // transactions, so that its next one starts the log afresh.
            m_holding = true;
            m_turn.wait(lock, [&] { return !m_writing; });
            lock.unlock();
            rc = sqlite3_wal_checkpoint_v2(m_connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages,
                                           &copied);
            lock.lock();
            m_holding = false;
            m_turn.notify_all();
        }
        m_copied = rc == SQLITE_OK ? copied : 0;
        m_wanted = false;
    }
}

} // namespace brelo::server
