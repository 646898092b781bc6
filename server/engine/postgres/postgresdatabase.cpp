#include "postgresdatabase.h"

#include "asciitext.h"
#include "postgresconnection.h"
#include "postgresschema.h"
#include "queryanswer.h"
#include "requesterror.h"
#include "statementerror.h"
#include "textcheck.h"
#include "warehousetables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace brelo::server {

using namespace pgdb;

PostgresDatabase::PostgresDatabase(std::string connection, const Limits& limits)
    : m_connection(std::move(connection)), m_limits(limits), m_writers(std::make_unique<Pool>()),
      m_readers(std::make_unique<Pool>()), m_quick(std::make_unique<Pool>())
{
    m_writers->max = std::max(1, limits.threads);
    m_readers->max = std::max(1, limits.threads / 4);
    m_quick->max = std::clamp(limits.threads / 4, 1, 8);
    auto first = openConnection(false);
    loadColumns(*first);
    m_writers->idle.push_back(std::move(first));
    m_writers->open = 1;
    m_saveThread = std::thread([this] { saveLoop(); });
}

PostgresDatabase::~PostgresDatabase()
{
    m_saves.stop();
    m_saveThread.join(); // the saves queued before are written and answered
}

std::unique_ptr<Connection> PostgresDatabase::openConnection(bool readOnly, bool quick) const
{
    auto connection = std::make_unique<Connection>();
    connection->conn = connectOrThrow(m_connection);
    // A quick connection reads only, within the quick budget (see quickQuery()).
    connection->readOnly = readOnly || quick;
    connection->quick = quick;
    const int timeoutMs = quick ? m_quickBudgetMs.load() : m_limits.statementTimeoutMs;
    // A fresh session reads the catalogue entries of every table and index it plans with, and
    // the text key loads its collator: a quick connection does that before its first quick
    // run, which would otherwise give its statement back.
    std::string warmUp;
    if (quick) {
        for (const WarehouseTable& table : warehouseTables())
            warmUp += std::string("SELECT * FROM public.") + table.name + " LIMIT 0; ";
        warmUp += "SELECT brelo.textkey('Aß '); ";
        // The article search's plan loads the trigram index's library.
        warmUp += "EXPLAIN SELECT 1 FROM public.artikel WHERE "
                  "brelo.sqlserver_like(artikelnummer, '%abc%'); ";
    }
    // Texts go both ways in UTF-8; date-times as ISO; every statement within the time limit;
    // client statements see the warehouse tables only, as a role that may do no more.
    const std::string setup =
        warmUp +
        "SET client_encoding = 'UTF8'; SET datestyle = 'ISO, YMD'; "
        "SET intervalstyle = 'iso_8601'; SET extra_float_digits = 1; "
        "SET statement_timeout = " +
        std::to_string(timeoutMs) + "; SET lock_timeout = " + std::to_string(timeoutMs) +
        "; SET idle_in_transaction_session_timeout = " +
        std::to_string(std::max(m_limits.statementTimeoutMs, 1000) * 2) +
        "; SET search_path = public; " +
        (connection->readOnly ? "SET ROLE brelo_ro; SET default_transaction_read_only = on;"
                              : "SET ROLE brelo_rw;");
    Result result(PQexec(connection->conn, setup.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error("cannot prepare a connection to " + m_connection + ": " +
                                 message(result.get(), connection->conn) +
                                 " (run create-database as the database's owner, and grant the "
                                 "roles brelo_rw and brelo_ro to the server's login)");
    return connection;
}

void PostgresDatabase::loadColumns(Connection& connection)
{
    Result encoding(PQexec(connection.conn, "SHOW server_encoding"));
    if (PQresultStatus(encoding.get()) != PGRES_TUPLES_OK ||
        std::string(PQgetvalue(encoding.get(), 0, 0)) != "UTF8")
        throw std::runtime_error("the PostgreSQL database " + m_connection +
                                 " must use the encoding UTF8");
    // The derived data (engine/deriveddata.h) and its triggers: a database made by an older
    // version has neither (or a stock table without its keys or its exact sums), and the
    // statements would read what is not there.
    Result derived(PQexec(connection.conn,
                          "SELECT to_regclass('brelo.stock') IS NOT NULL AND (SELECT count(*) FROM "
                          "pg_trigger WHERE tgname IN ('brelo_movement_heading', "
                          "'brelo_movements_inserted', 'brelo_movements_updated', "
                          "'brelo_movements_deleted', 'brelo_article_changed')) = 5 AND "
                          "(SELECT count(*) FROM pg_attribute WHERE attrelid = "
                          "to_regclass('brelo.stock') AND attname IN ('key_artikelnummer', "
                          "'key_artikelueberschrift', 'key_lager', 'key_regalplatz', 'exact') "
                          "AND NOT attisdropped) = 5"));
    if (PQresultStatus(derived.get()) != PGRES_TUPLES_OK ||
        std::string(PQgetvalue(derived.get(), 0, 0)) != "t")
        throw std::runtime_error("the PostgreSQL database " + m_connection +
                                 " was made by an older version of brelolager-server; run "
                                 "brelolager-server create-database on it (as its owner) to bring "
                                 "it up to date");
    Result result(PQexec(connection.conn,
                         "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
                         "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "JOIN pg_attribute a ON a.attrelid = c.oid "
                         "WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0 "
                         "AND NOT a.attisdropped ORDER BY c.relname, a.attnum"));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error("cannot read the tables of " + m_connection + ": " +
                                 message(result.get(), connection.conn));
    // Every column in its table's order (a * stands for all of them): the warehouse's under their
    // names and kinds, a site's own by their PostgreSQL type.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> found;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        found[PQgetvalue(result.get(), row, 0)].emplace_back(PQgetvalue(result.get(), row, 1),
                                                             PQgetvalue(result.get(), row, 2));
    for (const WarehouseTable& table : warehouseTables()) {
        const auto columns = found.find(asciiLower(table.name));
        if (columns == found.end())
            throw std::runtime_error("the PostgreSQL database " + m_connection +
                                     " holds no warehouse table " + table.name +
                                     "; run brelolager-server create-database on it first");
        const KnownTable& warehouse = warehouseCatalogue().at(asciiUpper(table.name));
        KnownTable& entry = m_tables[asciiUpper(table.name)];
        entry.name = table.name;
        for (const auto& [name, type] : columns->second) {
            const auto known =
                std::find_if(warehouse.columns.begin(), warehouse.columns.end(),
                             [&](const KnownColumn& c) { return asciiLower(c.name) == name; });
            entry.columns.push_back(known != warehouse.columns.end()
                                        ? *known
                                        : KnownColumn{name, kindOfPostgresType(type)});
        }
        for (const KnownColumn& column : warehouse.columns)
            if (std::none_of(entry.columns.begin(), entry.columns.end(),
                             [&](const KnownColumn& c) { return c.name == column.name; }))
                throw std::runtime_error("the warehouse table " + std::string(table.name) +
                                         " lacks the column " + column.name);
    }
    // Without the ledger's index in SQL Server's order of the IDs the newest movements are
    // sorted from the whole ledger: slow, but right.
    Result order(PQexec(connection.conn, "SELECT to_regclass('public.bewegungen_id') IS NOT NULL"));
    if (PQresultStatus(order.get()) == PGRES_TUPLES_OK && PQgetvalue(order.get(), 0, 0)[0] != 't')
        std::fprintf(stderr,
                     "%s: the ledger has no index in the order of its IDs, so every list of the "
                     "newest movements sorts the whole ledger; run brelolager-server "
                     "create-database on it (as its owner) to add it\n",
                     m_connection.c_str());
    // A database made by an earlier version searches with the regular expression alone.
    Result plain(PQexec(connection.conn, "SELECT to_regprocedure('brelo.sqlserver_like_plain(text, "
                                         "text)') IS NOT NULL"));
    m_plainLike =
        PQresultStatus(plain.get()) == PGRES_TUPLES_OK && PQgetvalue(plain.get(), 0, 0)[0] == 't';
    if (!m_plainLike)
        std::fprintf(stderr,
                     "%s: the database has an earlier form of the search's functions, which "
                     "search for digits more slowly; run brelolager-server create-database on it "
                     "(as its owner) to bring them up to date\n",
                     m_connection.c_str());
    // A database made by an earlier version keeps no booking keys until create-database has
    // brought it up to date.
    Result keys(PQexec(connection.conn, "SELECT to_regclass('brelo.bookingkeys') IS NOT NULL"));
    if (PQresultStatus(keys.get()) != PGRES_TUPLES_OK || PQgetvalue(keys.get(), 0, 0)[0] != 't')
        throw std::runtime_error("the PostgreSQL database " + m_connection +
                                 " holds an earlier form of the warehouse schema (no booking "
                                 "keys); run brelolager-server create-database on it");
    // Nor the digest of what a key booked, without which a key would answer other rows.
    Result digests(PQexec(connection.conn, "SELECT count(*) FROM pg_attribute WHERE attrelid = "
                                           "to_regclass('brelo.bookingkeys') AND attname = "
                                           "'digest' AND NOT attisdropped"));
    if (PQresultStatus(digests.get()) != PGRES_TUPLES_OK ||
        std::string(PQgetvalue(digests.get(), 0, 0)) != "1")
        throw std::runtime_error("the PostgreSQL database " + m_connection +
                                 " holds an earlier form of the warehouse schema (booking keys "
                                 "without the digest of their rows); run brelolager-server "
                                 "create-database on it");
}

std::string PostgresDatabase::query(const TranslatedSql& sql, const Params& params, bool mayWrite,
                                    const AnswerOptions& options)
{
    std::string answer;
    {
        Lease connection(*this, mayWrite ? *m_writers : *m_readers, !mayWrite);
        answer = runQuery(*connection, sql, params, options);
    }
    // A quick run found no connection of its own: open one here, off the event loop.
    if (m_quickWanted.exchange(false)) {
        try {
            auto quick = openConnection(false, true);
            std::lock_guard lock(m_quick->mutex);
            if (m_quick->open < m_quick->max) {
                ++m_quick->open;
                m_quick->idle.push_back(std::move(quick));
            }
        } catch (const std::exception&) {
            // the next quick run asks again
        }
    }
    return answer;
}

std::optional<std::string> PostgresDatabase::runQuickly(const TranslatedSql& sql,
                                                        const Params& params,
                                                        std::chrono::microseconds budget,
                                                        AnswerForm form)
{
    m_quickBudgetMs =
        std::max<int>(1, std::chrono::ceil<std::chrono::milliseconds>(budget).count());
    std::unique_ptr<Connection> connection;
    while (!connection) {
        {
            std::lock_guard lock(m_quick->mutex);
            if (m_quick->idle.empty()) {
                if (m_quick->open < m_quick->max)
                    m_quickWanted = true;
                return std::nullopt;
            }
            connection = std::move(m_quick->idle.back());
            m_quick->idle.pop_back();
        }
        if (!stillOpen(connection->conn)) {
            connection.reset();
            std::lock_guard lock(m_quick->mutex);
            --m_quick->open;
        }
    }
    // The server stops the statement after the budget; the wait for its answer ends a little
    // later, for a network that does not answer at all.
    connection->deadline = Clock::now() + budget + std::chrono::milliseconds(20);
    std::optional<std::string> answer;
    std::exception_ptr failure;
    try {
        AnswerOptions options;
        options.form = form;
        answer = runQuery(*connection, sql, params, options);
    } catch (const QuickRunGaveBack&) {
        if (connection->gaveBack.size() >= 256)
            connection->gaveBack.clear();
        if (!connection->gaveBack.insert(sql.text).second)
            notQuick().add(sql.text);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(m_quick->mutex);
        if (connection->broken || PQstatus(connection->conn) != CONNECTION_OK ||
            PQtransactionStatus(connection->conn) != PQTRANS_IDLE)
            --m_quick->open;
        else
            m_quick->idle.push_back(std::move(connection));
    }
    if (failure)
        std::rethrow_exception(failure);
    return answer;
}

namespace {

// A report's rows come through a cursor, this many at a time. The database process reads a batch
// at its own priority even while the report gives way, so a batch is kept to about a
// millisecond of its work (a stock report's rows); a smaller one costs the long reports more
// round trips (at 250, "Bewegungen (Alle)" took 12 % longer).
constexpr int kReportBatchRows = 500;

bool startsWithSelect(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t\r\n(");
    return start != std::string::npos && text.size() - start >= 6 &&
           asciiUpper(text.substr(start, 6)) == "SELECT";
}

} // namespace

std::string PostgresDatabase::runQuery(Connection& connection, const TranslatedSql& sql,
                                       const Params& params, const AnswerOptions& options) const
{
    const std::vector<const char*> pointers = parameterTexts(sql, params);
    const std::string& text = m_plainLike ? sql.postgresText(params) : sql.text;
    PGconn* conn = connection.conn;

    // A report reads through a cursor, a batch of rows at a time: PostgreSQL works on it only
    // while the server asks for rows, so when the report gives way to the bookings at work
    // (AnswerStream::giveWay), its database process stops too. Otherwise it would go on into
    // the connection's buffers, some megabytes, a whole stock report.
    const bool inBatches =
        options.stream && !connection.quick && isReport(text) && startsWithSelect(text);
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_limits.statementTimeoutMs);
    bool batchesDone = false;
    if (inBatches) {
        Result begun(PQexec(conn, "BEGIN"));
        if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
            throwStatementError(begun.get(), connection, m_limits, &sql.writtenNames);
        const std::string declare = "DECLARE brelo_report NO SCROLL CURSOR FOR " + text;
        Result declared(PQexecParams(conn, declare.c_str(), static_cast<int>(pointers.size()),
                                     nullptr, pointers.data(), nullptr, nullptr, 0));
        if (PQresultStatus(declared.get()) != PGRES_COMMAND_OK) {
            Result ended(PQexec(conn, "ROLLBACK"));
            throwStatementError(declared.get(), connection, m_limits, &sql.writtenNames);
        }
    }

    bool sent = false;
    if (inBatches) {
        sent = true;
    } else if (sql.planWithValues) {
        // Planned for these values (TranslatedSql::planWithValues); errors come as results.
        sent = PQsendQueryParams(conn, text.c_str(), static_cast<int>(pointers.size()), nullptr,
                                 pointers.data(), nullptr, nullptr, 0);
    } else {
        const std::string& statement =
            preparedStatement(connection, text, m_limits, &sql.writtenNames);
        sent = PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(pointers.size()),
                                   pointers.data(), nullptr, nullptr, 0);
    }
    if (!sent || (!inBatches && !PQsetSingleRowMode(conn))) {
        connection.broken = true;
        throw statementerror::unreachable(trimmed(PQerrorMessage(conn)));
    }

    // Rows come one at a time (or a batch), so the result limit holds before the result is in
    // memory.
    QueryAnswer answer(m_limits.maxResultBytes, options);
    bool described = false;
    std::optional<RequestError> failure;
    const auto describe = [&](const PGresult* result) {
        answer.addColumns(sql.columns, static_cast<size_t>(PQnfields(result)));
        described = true;
    };
    bool gaveBack = false;
    const auto cancelStatement = [&] {
        // A quick one is stopped after its budget anyway; a cursor's next batch is not asked
        // for.
        if (connection.quick || inBatches)
            return;
        PGcancel* cancel = PQgetCancel(conn);
        char ignored[256];
        PQcancel(cancel, ignored, sizeof ignored);
        PQfreeCancel(cancel);
    };
    // The next result: of the statement, or the next batch of the report's cursor. One batch
    // is asked for ahead, so that PostgreSQL reads it while the server writes the one before.
    const std::string fetch = "FETCH " + std::to_string(kReportBatchRows) + " FROM brelo_report";
    bool fetching = false; // a FETCH is sent and its result not taken yet
    const auto sendFetch = [&] {
        if (!PQsendQuery(conn, fetch.c_str())) {
            connection.broken = true;
            throw statementerror::unreachable(trimmed(PQerrorMessage(conn)));
        }
        fetching = true;
    };
    const auto takeFetch = [&] {
        Result batch(PQgetResult(conn));
        while (Result(PQgetResult(conn))) {
        }
        fetching = false;
        return batch;
    };
    const auto next = [&]() -> Result {
        if (!inBatches)
            return nextResult(connection);
        if (!failure && !batchesDone && Clock::now() > deadline)
            failure = RequestError(503, "the statement ran past its time limit of " +
                                            std::to_string(m_limits.statementTimeoutMs) + " ms");
        if (failure || batchesDone) {
            if (fetching)
                takeFetch();
            return Result(nullptr);
        }
        if (!fetching)
            sendFetch();
        Result batch = takeFetch();
        if (PQresultStatus(batch.get()) != PGRES_TUPLES_OK ||
            PQntuples(batch.get()) < kReportBatchRows)
            batchesDone = true;
        else
            sendFetch();
        return batch;
    };
    std::vector<ValueReading> readings;
    std::vector<size_t> lengths;
    for (;;) {
        Result result = next();
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (failure || gaveBack)
            continue; // drain what is left
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            if (!described)
                describe(result.get());
            const size_t count = answer.columnCount();
            // Each column's type once a result, each value's length once.
            readings.resize(count);
            lengths.resize(count);
            for (size_t i = 0; i < count; ++i)
                readings[i] = valueReading(PQftype(result.get(), static_cast<int>(i)));
            const int rows = PQntuples(result.get());
            for (int row = 0; row < rows; ++row) {
                size_t rowBytes = 0;
                for (size_t i = 0; i < count; ++i) {
                    lengths[i] = static_cast<size_t>(PQgetlength(result.get(), row, int(i)));
                    rowBytes += lengths[i];
                }
                if (answer.wouldPassLimit(rowBytes)) {
                    failure = answer.tooLarge();
                    cancelStatement();
                    break;
                }
                answer.beginRow();
                for (size_t i = 0; i < count; ++i) {
                    const int column = static_cast<int>(i);
                    const EngineValue value = PQgetisnull(result.get(), row, column)
                                                  ? EngineValue()
                                                  : readValue(PQgetvalue(result.get(), row, column),
                                                              lengths[i], readings[i]);
                    if (value.type == EngineValue::Text && !isValidUtf8(value.text)) {
                        failure = answer.notUtf8(i);
                        break;
                    }
                    answer.value(i, value);
                }
                if (failure)
                    break;
                try {
                    answer.endRow(); // may send a piece; the connection may be gone
                } catch (const RequestError& error) {
                    failure = error;
                    cancelStatement();
                    break;
                }
            }
        } else if (status == PGRES_COMMAND_OK) {
            // a statement without result (the user may write)
        } else {
            try {
                throwStatementError(result.get(), connection, m_limits, &sql.writtenNames);
            } catch (const RequestError& error) {
                failure = error;
            } catch (const QuickRunGaveBack&) {
                gaveBack = true;
            }
        }
    }
    if (inBatches && PQstatus(conn) == CONNECTION_OK) {
        // The cursor goes with the transaction; a failed one is rolled back.
        Result ended(PQexec(conn, failure || !batchesDone ? "ROLLBACK" : "COMMIT"));
        if (!failure && PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
            try {
                throwStatementError(ended.get(), connection, m_limits, &sql.writtenNames);
            } catch (const RequestError& error) {
                failure = error;
            }
        }
    }
    if (gaveBack)
        throw QuickRunGaveBack();
    if (failure)
        throw *failure;
    return answer.finish();
}

bool PostgresDatabase::answers(std::chrono::milliseconds budget)
{
    // A connection of its own: the pools may all be at work, which is no illness.
    const std::string seconds = std::to_string(std::max<int64_t>(2, (budget.count() + 999) / 1000));
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {m_connection.c_str(), seconds.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        const std::string sql =
            "SET statement_timeout = " + std::to_string(budget.count()) + "; SELECT 1";
        Result result(PQexec(conn, sql.c_str()));
        ok = PQresultStatus(result.get()) == PGRES_TUPLES_OK;
    }
    PQfinish(conn);
    return ok;
}

int64_t PostgresDatabase::execute(const TranslatedSql& sql, const Params& params)
{
    Lease connection(*this, *m_writers, false);
    const std::vector<const char*> pointers = parameterTexts(sql, params);
    const std::string& text = m_plainLike ? sql.postgresText(params) : sql.text;
    Result result(PQexecParams(connection->conn, text.c_str(), static_cast<int>(pointers.size()),
                               nullptr, pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK)
        return 0;
    if (status != PGRES_COMMAND_OK)
        throwStatementError(result.get(), *connection, m_limits, &sql.writtenNames);
    const char* affected = PQcmdTuples(result.get());
    return affected && *affected ? std::strtoll(affected, nullptr, 10) : 0;
}

} // namespace brelo::server
