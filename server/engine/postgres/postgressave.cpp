#include "postgresdatabase.h"

#include "asciitext.h"
#include "bookingdigest.h"
#include "postgresconnection.h"
#include "requesterror.h"
#include "statementerror.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

namespace brelo::server {

using namespace pgdb;

namespace {

// The SQLSTATE of a unique violation: the claim of a key that is stored already.
constexpr const char* kUniqueViolationState = "23505";

// A booking key as the database keeps it: the IDs of its save and the digest of its rows (empty
// for a key stored before digests were kept).
struct StoredKey
{
    std::vector<int64_t> ids;
    std::string digest;
};

// The key as stored, read on a connection outside a transaction; none when the key is not
// stored (then the save is to be sent again).
std::optional<StoredKey> storedKey(PGconn* conn, const std::string& key)
{
    const char* values[] = {key.c_str()};
    Result result(PQexecParams(conn,
                               "SELECT array_to_string(ids, ','), digest FROM brelo.bookingkeys "
                               "WHERE key = $1",
                               1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return std::nullopt;
    StoredKey stored;
    stored.ids = idsFromText(PQgetvalue(result.get(), 0, 0));
    if (!PQgetisnull(result.get(), 0, 1))
        stored.digest = PQgetvalue(result.get(), 0, 1);
    return stored;
}

using Clock = std::chrono::steady_clock;

// Waits until the connection has its next result without blocking (or is broken: PQgetResult
// then tells); false when the deadline passed first.
bool resultBefore(PGconn* conn, Clock::time_point deadline)
{
    for (;;) {
        if (!PQconsumeInput(conn) || !PQisBusy(conn))
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd socket{PQsocket(conn), POLLIN, 0};
        if (poll(&socket, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return true;
    }
}

// Asks PostgreSQL to stop the statement the connection runs now. Returns once it has the request.
void cancelStatement(PGconn* conn)
{
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
}

} // namespace

SaveOutcome PostgresDatabase::save(const std::vector<EntityInsert>& inserts,
                                   const std::vector<StockRequirement>& requirements,
                                   const std::string& bookingKey)
{
    const std::vector<CheckedInsert> checked = checkInserts(inserts, m_tables);
    const std::string digest = bookingKey.empty() ? std::string() : bookingDigest(checked);
    std::vector<SaveStatement> statements;
    // The key first: a save whose key is stored stops there, before any stock is checked.
    if (!bookingKey.empty())
        statements.push_back(
            {"INSERT INTO brelo.bookingkeys (key, digest) VALUES ($1, $2)", {bookingKey, digest}});
    // The stock checks first, in one order on every server, so two saves never wait for each
    // other crosswise.
    std::vector<StockRequirement> ordered = requirements;
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return std::tie(a.artikelnummer, a.lager, a.regalplatz) <
               std::tie(b.artikelnummer, b.lager, b.regalplatz);
    });
    for (const StockRequirement& requirement : ordered) {
        char quantity[40];
        std::snprintf(quantity, sizeof quantity, "%.17g", requirement.quantity);
        statements.push_back({"SELECT brelo.require_stock($1, $2, $3, $4)",
                              {requirement.artikelnummer, requirement.lager, requirement.regalplatz,
                               std::string(quantity)}});
    }
    for (const CheckedInsert& insert : checked) {
        SaveStatement statement;
        std::string columns;
        std::string placeholders;
        for (size_t k = 0; k < insert.columns.size(); ++k) {
            columns += (columns.empty() ? "" : ", ") + asciiLower(insert.columns[k]->name);
            statement.values.push_back(parameterText(insert.values[k]));
            placeholders +=
                (placeholders.empty() ? "$" : ", $") + std::to_string(statement.values.size());
        }
        // The ledger's trigger gives a movement its article's heading.
        statement.sql = "INSERT INTO public." + asciiLower(insert.table->name) +
                        (columns.empty() ? " DEFAULT VALUES"
                                         : " (" + columns + ") VALUES (" + placeholders + ")");
        statement.sql += insert.ledger ? " RETURNING id" : " RETURNING 0 AS id";
        // The key keeps the IDs of its save, in the order of the inserts.
        if (!bookingKey.empty()) {
            statement.values.push_back(bookingKey);
            statement.sql = "WITH saved AS (" + statement.sql +
                            ") UPDATE brelo.bookingkeys k SET ids = k.ids || saved.id FROM saved "
                            "WHERE k.key = $" +
                            std::to_string(statement.values.size()) + " RETURNING saved.id";
        }
        statements.push_back(std::move(statement));
    }

    SaveJob job;
    job.statements = std::move(statements);
    job.checks = ordered.size() + (bookingKey.empty() ? 0 : 1);
    job.bookingKey = bookingKey;
    job.digest = digest;
    return m_saves.submit(job);
}

void PostgresDatabase::pruneBookingKeys()
{
    try {
        Lease connection(*this, *m_writers, false);
        const std::string sql = "DELETE FROM brelo.bookingkeys WHERE created < now() - interval '" +
                                std::to_string(kBookingKeysKept.count()) + " hours'";
        Result result(PQexec(connection->conn, sql.c_str()));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !stillOpen(connection->conn))
            connection->broken = true;
    } catch (const RequestError&) {
        // the database cannot be reached now; the next prune is in an hour
    }
}

// The saves that queued meanwhile go to PostgreSQL together: one pipeline, one implicit
// transaction, one commit (and one flush of the WAL) for all of them. A save that fails is
// answered its error and the others go again without it; a deadlock with another server's
// saves sends the whole batch again.
void PostgresDatabase::saveLoop()
{
    constexpr size_t kMaxBatch = 256;
    std::vector<SaveJob*> batch;
    int attempt = 0;
    for (;;) {
        if (batch.empty()) {
            attempt = 0;
            batch = m_saves.take(kMaxBatch);
            if (batch.empty())
                return;
            // Two saves with one key must not share a transaction: the second would find the
            // first's key before it is committed. It waits for the next batch.
            std::set<std::string> keys;
            std::vector<SaveJob*> later;
            for (size_t j = 0; j < batch.size();) {
                if (!batch[j]->bookingKey.empty() && !keys.insert(batch[j]->bookingKey).second) {
                    later.push_back(batch[j]);
                    batch.erase(batch.begin() + static_cast<long>(j));
                } else {
                    ++j;
                }
            }
            if (!later.empty())
                m_saves.putBack(later);
            if (m_keyPruning.due())
                pruneBookingKeys();
        }
        ++attempt;
        try {
            Lease connection(*this, *m_writers, false);
            PGconn* conn = connection->conn;
            // The statements are prepared once per connection: parsing and planning the same
            // INSERT for every save would cost more than the insert. One that cannot be
            // prepared fails its save only.
            std::vector<std::vector<std::string>> names(batch.size());
            for (size_t j = 0; j < batch.size();) {
                try {
                    for (const SaveStatement& statement : batch[j]->statements)
                        names[j].push_back(preparedStatement(*connection, statement.sql, m_limits));
                    ++j;
                } catch (const RequestError& error) {
                    if (connection->broken)
                        throw;
                    batch[j]->done.set_exception(std::make_exception_ptr(error));
                    batch.erase(batch.begin() + static_cast<long>(j));
                    names.erase(names.begin() + static_cast<long>(j));
                }
            }
            if (batch.empty())
                continue;
            if (!PQenterPipelineMode(conn)) {
                connection->broken = true;
                throw RequestError::ofDatabase(503, "the database cannot be reached");
            }
            bool sent = true;
            for (size_t j = 0; j < batch.size(); ++j) {
                for (size_t i = 0; i < batch[j]->statements.size(); ++i) {
                    const std::vector<const char*> pointers =
                        parameterTexts(batch[j]->statements[i].values);
                    sent = sent && PQsendQueryPrepared(conn, names[j][i].c_str(),
                                                       static_cast<int>(pointers.size()),
                                                       pointers.data(), nullptr, nullptr, 0);
                }
            }
            sent = sent && PQpipelineSync(conn);
            if (!sent) {
                connection->broken = true;
                throw statementerror::unreachable(trimmed(PQerrorMessage(conn)));
            }
            std::vector<std::vector<int64_t>> ids(batch.size());
            std::optional<RequestError> failure;
            std::optional<size_t> failedJob;
            std::string failedState;
            // A save whose key is stored already (its claim was a unique violation).
            std::optional<size_t> repeatedJob;
            // Each save of the pipeline as a whole has the time of one statement, from the end
            // of the save before it (PostgreSQL's statement_timeout holds for each statement
            // alone): one that runs past it is stopped, and the pipeline's transaction with it.
            const auto saveTimeout = std::chrono::milliseconds(m_limits.statementTimeoutMs);
            auto saveStart = Clock::now();
            std::optional<size_t> stoppedJob;
            for (size_t j = 0; j < batch.size(); ++j) {
                const SaveJob& job = *batch[j];
                for (size_t i = 0; i < job.statements.size(); ++i) {
                    for (;;) {
                        if (!stoppedJob && !resultBefore(conn, saveStart + saveTimeout)) {
                            cancelStatement(conn);
                            stoppedJob = j;
                        }
                        Result result(PQgetResult(conn));
                        if (!result)
                            break;
                        const ExecStatusType status = PQresultStatus(result.get());
                        // libpq may keep the single-row mode of the connection's last query
                        // for the first statement here: its row then comes alone.
                        if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
                            if (i >= job.checks && PQntuples(result.get()) == 1)
                                ids[j].push_back(
                                    std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10));
                        } else if (status == PGRES_FATAL_ERROR && !failure && !repeatedJob) {
                            failedState = state(result.get());
                            failedJob = j;
                            if (i == 0 && !job.bookingKey.empty() &&
                                failedState == kUniqueViolationState) {
                                repeatedJob = j;
                                continue;
                            }
                            try {
                                throwStatementError(result.get(), *connection, m_limits);
                            } catch (const RequestError& error) {
                                const bool insert = i >= job.checks && error.status() == 422;
                                failure =
                                    RequestError(error.status(),
                                                 insert ? "insert " +
                                                              std::to_string(i - job.checks + 1) +
                                                              ": " + error.what()
                                                        : error.what(),
                                                 error.code())
                                        .withDetail(error.detail());
                            }
                        } else if (status != PGRES_PIPELINE_ABORTED &&
                                   status != PGRES_FATAL_ERROR && status != PGRES_COMMAND_OK) {
                            connection->broken = true;
                        }
                    }
                }
                saveStart = Clock::now();
            }
            // The sync, then out of the pipeline.
            Result sync(PQgetResult(conn));
            if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
                connection->broken = true;
            if (!PQexitPipelineMode(conn))
                connection->broken = true;
            if (repeatedJob) {
                // Another transaction committed that key (the claim waited for it): its IDs are
                // the answer when it booked the same rows. The others were undone with it and go
                // again.
                SaveJob* repeated = batch[*repeatedJob];
                batch.erase(batch.begin() + static_cast<long>(*repeatedJob));
                attempt = 0;
                std::optional<StoredKey> stored;
                if (!connection->broken)
                    stored = storedKey(conn, repeated->bookingKey);
                if (stored && !sameBooking(stored->digest, repeated->digest))
                    repeated->done.set_exception(std::make_exception_ptr(keyOfAnotherBooking()));
                else if (stored)
                    repeated->done.set_value(SaveOutcome{std::move(stored->ids), true});
                else
                    repeated->done.set_exception(std::make_exception_ptr(RequestError(
                        503, "the save's key could not be read; nothing was written")));
                if (connection->broken)
                    failJobs(batch, RequestError(503, "the database connection broke during the "
                                                      "save; nothing was written"));
                continue;
            }
            // The save that ran past its time is the one stopped, wherever the cancel met the
            // pipeline (a moment later it may meet the next save); had it met nothing, all was
            // committed and is answered so.
            if (stoppedJob && failure && failedState == "57014") {
                failure = statementerror::saveTooLong(m_limits.statementTimeoutMs);
                failedJob = stoppedJob;
                failedState.clear();
            }
            if (failure) {
                if ((failedState == "40P01" || failedState == "40001") && attempt < 5)
                    continue; // the whole batch again
                if (connection->broken) {
                    failJobs(batch, *failure);
                    continue;
                }
                // That save gets its error; the others were undone with it and go again.
                batch[*failedJob]->done.set_exception(std::make_exception_ptr(*failure));
                batch.erase(batch.begin() + static_cast<long>(*failedJob));
                attempt = 0;
                continue;
            }
            if (connection->broken)
                throw RequestError::ofDatabase(
                    503, "the database connection broke during the save; it may "
                         "or may not have been written");
            for (size_t j = 0; j < batch.size(); ++j)
                batch[j]->done.set_value(SaveOutcome{std::move(ids[j]), false});
            batch.clear();
        } catch (const RequestError& error) {
            failJobs(batch, error);
        } catch (const std::exception& error) {
            failJobs(batch, RequestError::ofDatabase(500, error.what()));
        }
    }
}

} // namespace brelo::server
