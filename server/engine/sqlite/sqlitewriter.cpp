#include "sqlitedatabase.h"

#include "asciitext.h"
#include "bookingdigest.h"
#include "requesterror.h"
#include "sqliteconnection.h"
#include "statementerror.h"
#include "walcheckpointer.h"

#include <chrono>
#include <future>
#include <optional>

namespace brelo::server {

using namespace sqlitedb;

// The work runs on the writer thread with the writer's connection. The promise gets its value
// after the commit, or the exception that undid the job.
struct SqliteDatabase::WriteJob
{
    std::function<void(Connection&)> work;
    std::promise<void> done;
};

namespace {

// A booking key as the file keeps it: the IDs of its save and the digest of its rows (empty for
// a key stored before digests were kept).
struct StoredKey
{
    std::vector<int64_t> ids;
    std::string digest;
};

std::optional<StoredKey> storedKey(Connection& connection, const std::string& key)
{
    ClientStatement lookup(
        prepareInternal(connection, "SELECT Ids, Digest FROM brelo_BookingKeys WHERE Key = ?1"));
    sqlite3_bind_text(lookup.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(lookup.get());
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        throw RequestError(500, std::string("database: ") + sqlite3_errmsg(connection.db));
    StoredKey stored;
    stored.ids = idsFromText(reinterpret_cast<const char*>(sqlite3_column_text(lookup.get(), 0)));
    if (const auto* digest = sqlite3_column_text(lookup.get(), 1))
        stored.digest = reinterpret_cast<const char*>(digest);
    return stored;
}

void storeKey(Connection& connection, const std::string& key, const std::vector<int64_t>& ids,
              const std::string& digest)
{
    ClientStatement store(prepareInternal(connection, "INSERT INTO brelo_BookingKeys (Key, Ids, "
                                                      "Created, Digest) VALUES (?1, ?2, ?3, ?4)"));
    const std::string text = idsText(ids);
    sqlite3_bind_text(store.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(store.get(), 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_int64(store.get(), 3,
                       std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    sqlite3_bind_text(store.get(), 4, digest.data(), static_cast<int>(digest.size()),
                      SQLITE_STATIC);
    if (sqlite3_step(store.get()) != SQLITE_DONE)
        throw RequestError(500, std::string("database: ") + sqlite3_errmsg(connection.db));
}

} // namespace

SaveOutcome SqliteDatabase::save(const std::vector<EntityInsert>& inserts,
                                 const std::vector<StockRequirement>& requirements,
                                 const std::string& bookingKey)
{
    const bool articles = m_tables.count("ARTIKEL") > 0;
    std::vector<CheckedInsert> checked = checkInserts(inserts, m_tables);
    const std::string digest = bookingKey.empty() ? std::string() : bookingDigest(checked);
    std::vector<PreparedInsert> prepared;
    for (CheckedInsert& insert : checked) {
        PreparedInsert statement;
        std::string columns;
        std::string placeholders;
        for (const KnownColumn* column : insert.columns) {
            if (!columns.empty()) {
                columns += ", ";
                placeholders += ", ";
            }
            columns += sqlQuoted(column->name, '"');
            placeholders += '?';
        }
        // A movement saved without its article's heading gets it at once (the ledger's trigger
        // would set it as well, with more work).
        if (articles && insert.ledger && !insert.headingGiven && insert.articleColumn) {
            columns += ", \"Artikelueberschrift\"";
            placeholders += ", (SELECT min(Artikelueberschrift COLLATE BINARY) FROM Artikel WHERE "
                            "Artikelnummer = ?" +
                            std::to_string(*insert.articleColumn + 1) + ")";
        }
        statement.values = std::move(insert.values);
        statement.sql = "INSERT INTO " + sqlQuoted(insert.table->name, '"') +
                        (columns.empty() ? " DEFAULT VALUES"
                                         : " (" + columns + ") VALUES (" + placeholders + ")");
        prepared.push_back(std::move(statement));
    }

    if (!requirements.empty() && m_tables.find("ARTIKELREGALPLATZBEWEGUNGEN") == m_tables.end())
        throw RequestError(422, "no such table: ArtikelRegalplatzBewegungen");

    SaveOutcome outcome;
    std::vector<int64_t>& ids = outcome.ids;
    runWrite([&](Connection& connection) {
        outcome = SaveOutcome();
        // One writer, one transaction for the saves it takes at once: a key stored by an
        // earlier save, also of this transaction, is found here.
        if (!bookingKey.empty()) {
            if (std::optional<StoredKey> stored = storedKey(connection, bookingKey)) {
                if (!sameBooking(stored->digest, digest))
                    throw keyOfAnotherBooking();
                outcome.ids = std::move(stored->ids);
                outcome.repeated = true;
                return;
            }
        }
        // The save as a whole, its checks and inserts with the triggers they fire, has the time
        // of one statement: the writer and the saves queued behind it wait no longer for it.
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_limits.statementTimeoutMs);
        try {
            writeSave(connection, requirements, prepared, deadline, ids);
        } catch (const RequestError&) {
            if (connection.timedOut)
                throw statementerror::saveTooLong(m_limits.statementTimeoutMs);
            throw;
        }
        if (!bookingKey.empty())
            storeKey(connection, bookingKey, ids, digest);
    });
    return outcome;
}

void SqliteDatabase::writeSave(Connection& connection,
                               const std::vector<StockRequirement>& requirements,
                               const std::vector<PreparedInsert>& prepared,
                               std::chrono::steady_clock::time_point deadline,
                               std::vector<int64_t>& ids)
{
    // The writer holds the write lock from here to the commit, so no other save can take
    // the stock between this check and the inserts.
    for (const StockRequirement& requirement : requirements) {
        ClientScope scope(connection, deadline);
        ClientStatement statement(prepareClient(
            connection,
            // The stock table, kept in step by the ledger's triggers, instead of the
            // article's movements.
            "SELECT TOTAL(Menge) FROM brelo_stock WHERE Artikelnummer = ?1 AND Lager = ?2 "
            "AND Regalplatz = ?3",
            m_limits.statementTimeoutMs));
        bindValue(statement.get(), 1, SqlValue(std::string_view(requirement.artikelnummer)));
        bindValue(statement.get(), 2, SqlValue(std::string_view(requirement.lager)));
        bindValue(statement.get(), 3, SqlValue(std::string_view(requirement.regalplatz)));
        const int rc = sqlite3_step(statement.get());
        if (rc != SQLITE_ROW)
            throwStatementError(connection, rc, m_limits.statementTimeoutMs);
        if (!stockCovers(sqlite3_column_double(statement.get(), 0), requirement.quantity))
            throw insufficientStock();
    }
    for (size_t number = 0; number < prepared.size(); ++number) {
        const PreparedInsert& insert = prepared[number];
        ClientScope scope(connection, deadline);
        ClientStatement statement(
            prepareClient(connection, insert.sql, m_limits.statementTimeoutMs));
        for (size_t k = 0; k < insert.values.size(); ++k)
            bindValue(statement.get(), static_cast<int>(k + 1), insert.values[k]);
        const int rc = sqlite3_step(statement.get());
        if (rc != SQLITE_DONE) {
            try {
                throwStatementError(connection, rc, m_limits.statementTimeoutMs);
            } catch (const RequestError& error) {
                if (error.status() != 422)
                    throw;
                // Which insert of the save, as the other engine says it.
                throw RequestError(
                    422, "insert " + std::to_string(number + 1) + ": " + error.what(), error.code())
                    .withDetail(error.detail());
            }
        }
        ids.push_back(sqlite3_last_insert_rowid(connection.db));
    }
}

// The job lives on this stack frame and the writer works with a pointer to it, so submit() must
// not return before the job is answered. A failure of the work reaches the caller through the
// job's promise.
void SqliteDatabase::runWrite(std::function<void(Connection&)> work)
{
    WriteJob job;
    job.work = std::move(work);
    m_writes.submit(job);
}

void SqliteDatabase::pruneBookingKeys(Connection& connection)
{
    // With keys kept for 604800 seconds, a clock at 1000000 gives 395200; a key created exactly
    // then stays, as the comparison is strict.
    const int64_t before =
        std::chrono::duration_cast<std::chrono::seconds>(
            (std::chrono::system_clock::now() - kBookingKeysKept).time_since_epoch())
            .count();
    ClientStatement prune(
        prepareInternal(connection, "DELETE FROM brelo_BookingKeys WHERE Created < ?1"));
    sqlite3_bind_int64(prune.get(), 1, before);
    // A prune that finds the file busy is tried again in an hour; the keys only grow meanwhile.
    sqlite3_step(prune.get());
}

void SqliteDatabase::writerLoop()
{
    // Bounds how many jobs share one commit, and so how long the first of them waits for its
    // answer.
    constexpr size_t kMaxBatch = 256;
    Connection& connection = *m_writer;
    for (;;) {
        std::vector<WriteJob*> batch = m_writes.take(kMaxBatch);
        // An empty batch is the signal to stop, and the thread ends.
        if (batch.empty())
            return;
        // While the checkpointer holds the writer, so that the log starts afresh, this waits.
        const WalCheckpointer::Writing writing(*m_checkpointer);
        // Done before BEGIN, so the deletion commits by itself and cannot undo or delay a job's
        // savepoint.
        if (m_keyPruning.due())
            pruneBookingKeys(connection);

        // Jobs whose work is done but whose commit is still to come.
        std::vector<WriteJob*> pending;
        bool inTransaction = false;
        // Reports failure by its result instead of throwing, since the caller then has to answer
        // all the jobs that are left.
        auto begin = [&]() {
            try {
                execInternal(connection, "BEGIN IMMEDIATE");
                inTransaction = true;
            } catch (const RequestError&) {
                inTransaction = false;
            }
            return inTransaction;
        };

        for (size_t i = 0; i < batch.size(); ++i) {
            WriteJob* job = batch[i];
            // Checked for each job, not once per batch: after SQLite has dropped the transaction,
            // the next job starts a new one. If that fails, this job and those after it get a 503.
            if (!inTransaction && !begin()) {
                std::vector<WriteJob*> rest(batch.begin() + static_cast<long>(i), batch.end());
                failJobs(rest, RequestError::ofDatabase(503, "the database is busy"));
                break;
            }
            try {
                // The name can be used again for each job because the savepoint is released or
                // gone by then. The search index is brought up to date inside it, so an error
                // there undoes the job as well.
                execInternal(connection, "SAVEPOINT job");
                job->work(connection);
                updateArticleSearch(connection);
                execInternal(connection, "RELEASE job");
                pending.push_back(job);
            } catch (...) {
                // Autocommit is on when no transaction is open. If the third of four jobs fills
                // the disk, jobs one and two get the 503, the third gets its own error and the
                // fourth runs in a new transaction.
                if (sqlite3_get_autocommit(connection.db)) {
                    // SQLite rolled the whole transaction back (an interrupt, a full disk):
                    // the jobs before this one are gone too.
                    inTransaction = false;
                    failJobs(pending,
                             RequestError::ofDatabase(503, "the transaction was rolled back by the "
                                                           "database; nothing was written"));
                } else {
                    try {
                        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE
                        // removes it, so that the next job does not nest inside it.
                        execInternal(connection, "ROLLBACK TO job; RELEASE job");
                    } catch (...) {
                    }
                }
                // The inner handlers have ended here, so the current exception is again the one
                // the job failed with.
                job->done.set_exception(std::current_exception());
            }
        }
        if (inTransaction) {
            try {
                execInternal(connection, "COMMIT");
            } catch (const RequestError& e) {
                // A failed COMMIT can leave the transaction open, and the next batch could not
                // begin its own. If it is already gone, the error of ROLLBACK means nothing.
                try {
                    execInternal(connection, "ROLLBACK");
                } catch (...) {
                }
                // The loop below answers what is left in pending, so this relies on failJobs()
                // emptying the list; a promise can be fulfilled once.
                failJobs(pending,
                         RequestError::ofDatabase(503, std::string("commit failed: ") + e.what()));
            }
        }
        // A caller that hears of success has its rows committed. Its job may vanish as soon as it
        // is answered, so the pointer is not used again.
        for (WriteJob* job : pending)
            job->done.set_value();
    }
}

} // namespace brelo::server
