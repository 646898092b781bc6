// The write-ahead log is copied back into the file beside the writer, and still starts afresh
// although the writer never pauses: the file does not grow without end.

#include "walcheckpointer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using brelo::server::WalCheckpointer;

// A checkpoint after every 50 pages, a fresh start from 400 on: small enough that a test of a
// few thousand commits sees many of both.
constexpr int kPages = 50;
constexpr int kRestartPages = 400;

sqlite3* openFile(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    // The flushes do not matter here, only which pages the log holds.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    // As the server's connections: a lock held for a moment (the checkpointer's, on the log's
    // index) is waited for, up to 5 s, not a failure.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

bool run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t countRows(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr);
    sqlite3_step(statement);
    const int64_t count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

// The pages the log holds now (a passive checkpoint that copies nothing new tells it). While the
// checkpointer's own checkpoint runs, it is busy and tells nothing (-1): it asks again.
int logPages(sqlite3* db)
{
    for (;;) {
        int pages = -1;
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages, nullptr) !=
            SQLITE_BUSY)
            return pages;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

class TestServerWal : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("wal.db");
        std::filesystem::remove(m_path.toStdString());
        std::filesystem::remove(m_path.toStdString() + "-wal");
        m_writer = openFile(m_path);
        QVERIFY(run(m_writer, "CREATE TABLE IF NOT EXISTS t (x BLOB)"));
        m_own = openFile(m_path);
        m_checkpointer = std::make_unique<WalCheckpointer>(m_own, kPages, kRestartPages);
        m_checkpointer->watch(m_writer);
    }

    void cleanup()
    {
        WalCheckpointer::unwatch(m_writer);
        m_checkpointer.reset();
        sqlite3_close(m_own);
        sqlite3_close(m_writer);
    }

    // Writes `count` transactions one after another, each under the writer's hold as the
    // server's writer does; returns the largest the log file grew.
    uintmax_t write(int count)
    {
        uintmax_t largest = 0;
        const std::string log = m_path.toStdString() + "-wal";
        for (int i = 0; i < count; ++i) {
            const WalCheckpointer::Writing writing(*m_checkpointer);
            if (!run(m_writer, "INSERT INTO t VALUES (randomblob(1500))"))
                qFatal("insert: %s", sqlite3_errmsg(m_writer));
            if (i % 100 == 0)
                largest = std::max(largest, std::filesystem::file_size(log));
        }
        return std::max(largest, std::filesystem::file_size(log));
    }

    void logStaysShortUnderAWriterThatNeverPauses()
    {
        // Some 12,000 pages are written; a log that never started afresh would hold them all.
        const uintmax_t largest = write(12000);
        const uintmax_t page = 4096 + 24;
        QVERIFY2(largest < 6 * kRestartPages * page,
                 qPrintable(QString("the log grew to %1 bytes").arg(largest)));
        sqlite3* reader = openFile(m_path);
        QCOMPARE(countRows(reader), int64_t(12000));
        sqlite3_close(reader);
    }

    void aLongReaderHoldsTheCopyBackButNotTheWriter()
    {
        write(100);
        sqlite3* reader = openFile(m_path);
        QVERIFY(run(reader, "BEGIN"));
        QCOMPARE(countRows(reader), int64_t(100));
        // The reader's snapshot keeps the log from being copied past it and from starting
        // afresh; the writer goes on all the same.
        write(3000);
        QCOMPARE(countRows(reader), int64_t(100));
        const int held = logPages(m_writer);
        QVERIFY2(held > kRestartPages * 2, qPrintable(QString("%1 pages in the log").arg(held)));
        QVERIFY(run(reader, "COMMIT"));
        // Once it is done the log is copied and starts afresh again, while the writer goes on:
        // the copy runs on its own thread, so how many writes that takes depends on the
        // machine (a busy one needed more than 3,000); within 30,000 it must have happened.
        int64_t rows = 3100;
        do {
            write(500);
            rows += 500;
        } while (logPages(m_writer) >= kRestartPages * 2 && rows < 33100);
        QVERIFY2(logPages(m_writer) < kRestartPages * 2,
                 qPrintable(QString("%1 pages in the log").arg(logPages(m_writer))));
        QCOMPARE(countRows(reader), rows);
        QCOMPARE(QString::fromUtf8(sqlite3_errmsg(reader)), QString("not an error"));
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(reader, "PRAGMA integrity_check", -1, &check, nullptr);
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))),
                 QString("ok"));
        sqlite3_finalize(check);
        sqlite3_close(reader);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    sqlite3* m_writer = nullptr;
    sqlite3* m_own = nullptr;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};

QTEST_GUILESS_MAIN(TestServerWal)
#include "test_serverwal.moc"
