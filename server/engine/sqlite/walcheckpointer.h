#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace brelo::server {

// Copies a file's write-ahead log back into the file on a thread and a connection of its own.
// SQLite would do it in the commit that lets the log pass 1,000 pages, so that save waits for the
// copy and its flush (some 10 ms); after a long report, which keeps the log from being copied
// while it reads, the first commit would copy all that piled up meanwhile, 50 to 100 ms and more.
// Here a commit only notes the log's length, and a passive checkpoint copies what no reader still
// needs, beside the writer and the readers.
//
// The log starts afresh (and the file stops growing) only when a write begins with all of it
// copied, which a writer that never pauses would never see. So once the log is long and copied
// up to a moment ago, the checkpointer copies the few pages committed since while it holds the
// writer between two transactions (`Writing`).
class WalCheckpointer
{
public:
    // `connection`: the checkpointer's own connection to the file; it must outlive the
    // checkpointer. A checkpoint runs after every `pages` pages the log grew by; a log of
    // `restartPages` is made to start afresh.
    WalCheckpointer(sqlite3* connection, int pages = 1000, int restartPages = 16000);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Takes over the checkpoints of `writer`, the one connection that writes, until `unwatch`.
    void watch(sqlite3* writer);
    static void unwatch(sqlite3* writer);
    // Held by the writer from the start of a transaction to its commit; waits while the
    // checkpointer holds the writer.
    class Writing
    {
    public:
        explicit Writing(WalCheckpointer& checkpointer);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        WalCheckpointer& m_checkpointer;
    };

private:
    static int committed(void* self, sqlite3* db, const char* schema, int pages);
    void loop();

    sqlite3* m_connection;
    const int m_pages;
    const int m_restartPages;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the checkpointer's: a checkpoint is wanted
    std::condition_variable m_turn; // between the writer and the checkpointer's hold
    bool m_wanted = false;
    bool m_writing = false; // the writer is in a transaction
    bool m_holding = false; // the checkpointer holds the writer
    bool m_stopping = false;
    int m_copied = 0; // the log's pages copied by the last checkpoint
    std::thread m_thread;
};

} // namespace brelo::server
