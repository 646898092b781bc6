#include "postgresdatabase.h"

#include "asciitext.h"
#include "queryanswer.h"
#include "requesterror.h"
#include "textcheck.h"
#include "warehousetables.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include <poll.h>

namespace brelo::server {

// The functions of schema brelo (functions.sql, built in).
extern const char* const kPostgresFunctionsSql;

struct PostgresDatabase::Connection
{
    PGconn* conn = nullptr;
    bool readOnly = false;
    bool broken = false;
    // A connection for quick runs: short time limits, and results awaited until `deadline` only.
    bool quick = false;
    std::chrono::steady_clock::time_point deadline;
    // Statements given back once on this quick connection. The first run of a statement on a
    // connection also parses and plans it and loads what the session needs of the catalogue,
    // which may well take longer than a run; only a second give-back says it is slow.
    std::set<std::string> gaveBack;
    // Statements prepared on this connection by their text: the client sends the same few
    // texts over and over, and parsing and planning them cost more than running them.
    std::map<std::string, std::string> prepared;
    // Names are never used twice: a prepare that failed may still have left its statement in
    // the session (one stopped by the time limit after it was parsed).
    int named = 0;
    ~Connection() { PQfinish(conn); }
};

struct PostgresDatabase::Pool
{
    std::mutex mutex;
    std::condition_variable released;
    std::vector<std::unique_ptr<Connection>> idle;
    int open = 0;
    int max = 1;
};

namespace {

using Connection = PostgresDatabase::Connection;
using Clock = std::chrono::steady_clock;

// A quick run gives its statement back: it needs longer than its budget, or it writes.
struct QuickRunGaveBack
{
};

struct ResultDeleter
{
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The SQLSTATE of PostgreSQL's refusal of a save whose stock requirement does not hold (raised
// by brelo.require_stock).
constexpr const char* kInsufficientStockState = "BR001";

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string state(const PGresult* result)
{
    const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return code ? code : "";
}

std::string message(const PGresult* result, PGconn* conn)
{
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary)
        return primary;
    return trimmed(PQerrorMessage(conn));
}

// Turns PostgreSQL's refusal of a client statement into the status the client sees.
[[noreturn]] void throwStatementError(const PGresult* result, Connection& connection,
                                      const Limits& limits)
{
    const std::string code = state(result);
    const std::string text = message(result, connection.conn);
    if (PQstatus(connection.conn) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.empty()) {
        connection.broken = true;
        throw RequestError(503, "the database cannot be reached: " + text);
    }
    // On a quick connection (read-only, short limits) these only say that the statement is not
    // one for a quick run.
    if (connection.quick && (code == "57014" || code == "55P03" || code == "25006" ||
                             code == "42501" || code == "40001" || code == "40P01"))
        throw QuickRunGaveBack();
    if (code == kInsufficientStockState)
        throw insufficientStock();
    if (code == "57014")
        throw RequestError(503, "the statement ran past its time limit of " +
                                    std::to_string(limits.statementTimeoutMs) + " ms");
    if (code == "42501" || code == "25006")
        throw RequestError(403, code == "25006" ? "this database user may only read"
                                                : "not allowed: " + text);
    if (code == "40001" || code == "40P01" || code == "55P03" || code == "53300")
        throw RequestError(503, "the database is busy, please try again: " + text);
    if (code == "23514") {
        // A check constraint: its name says what is wrong ("Lager longer than 50 characters").
        const char* constraint = PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME);
        throw RequestError(422, constraint ? std::string("CHECK constraint failed: ") + constraint
                                           : text);
    }
    if (code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0 || code.rfind("42", 0) == 0)
        throw RequestError(422, text);
    throw RequestError(500, "the database failed: " + text);
}

void runOrThrow(PGconn* conn, const std::string& sql, const std::string& what)
{
    Result result(PQexec(conn, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(what + ": " + message(result.get(), conn));
}

PGconn* connectOrThrow(const std::string& connection)
{
    PGconn* conn = PQconnectdb(connection.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string text = trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the PostgreSQL database " + connection + ": " +
                                 text);
    }
    return conn;
}

ColumnKind kindOfColumn(const WarehouseColumn& column)
{
    const std::string type = column.type;
    ColumnKind kind;
    if (type.front() == 'T' && type != "TEXT") {
        kind.type = ColumnKind::Text;
        kind.size = std::stoi(type.substr(1));
    } else if (type == "TEXT") {
        kind.type = ColumnKind::Memo;
    } else if (type == "SMALLINT") {
        kind.type = ColumnKind::Int16;
    } else if (type == "INT") {
        kind.type = ColumnKind::Int32;
    } else if (type == "FLOAT") {
        kind.type = ColumnKind::Double;
    } else if (type == "DATETIME") {
        kind.type = ColumnKind::DateTime;
    } else if (type == "BIT") {
        kind.type = ColumnKind::Boolean;
    }
    return kind;
}

std::string pgColumnSql(const WarehouseColumn& column)
{
    const std::string name = asciiLower(column.name);
    const std::string type = column.type;
    std::string sql = "    " + name + ' ';
    std::string check;
    if (type.front() == 'T' && type != "TEXT") {
        const std::string length = type.substr(1);
        sql += "text";
        check = " CONSTRAINT \"" + std::string(column.name) + " longer than " + length +
                " characters\" CHECK (char_length(" + name + ") <= " + length + ")";
    } else if (type == "TEXT") {
        sql += "text";
    } else if (type == "SMALLINT") {
        sql += "smallint";
    } else if (type == "INT") {
        sql += "integer";
    } else if (type == "FLOAT") {
        sql += "double precision";
    } else if (type == "DATETIME") {
        sql += "timestamp(3) without time zone";
    } else if (type == "BIT") {
        sql += "smallint";
        check = " CONSTRAINT \"" + std::string(column.name) + " is 0 or 1\" CHECK (" + name +
                " IN (0, 1))";
    } else {
        throw std::logic_error("no PostgreSQL type for " + type);
    }
    if (column.required)
        sql += " NOT NULL";
    return sql + check;
}

std::string postgresSchemaSql()
{
    std::string sql;
    for (const WarehouseTable& table : warehouseTables()) {
        sql += "CREATE TABLE IF NOT EXISTS public." + asciiLower(table.name) + " (\n";
        if (table.withId)
            sql += "    id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n";
        for (size_t i = 0; i < table.columns.size(); ++i)
            sql += pgColumnSql(table.columns[i]) + (i + 1 < table.columns.size() ? ",\n" : "\n");
        sql += ");\n";
    }
    sql += R"sql(
CREATE INDEX IF NOT EXISTS bewegungen_artikel_lager_regalplatz ON public.artikelregalplatzbewegungen
    (brelo.textkey(artikelnummer), brelo.textkey(lager), brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS bewegungen_regalplatz ON public.artikelregalplatzbewegungen
    (brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS artikel_artikelnummer ON public.artikel (brelo.textkey(artikelnummer));
CREATE INDEX IF NOT EXISTS wareneingang_nummerkomplett ON public.wareneingang
    (brelo.textkey(nummerkomplett));
CREATE INDEX IF NOT EXISTS auftrag_nummerkomplett ON public.auftrag (brelo.textkey(nummerkomplett));
CREATE INDEX IF NOT EXISTS personal_loginname ON public.personal (brelo.textkey(loginname));
CREATE INDEX IF NOT EXISTS regalplaetze_regalplatz ON public.regalplaetze (brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS lager_lager ON public.lager (brelo.textkey(lager));

-- The stock a save relies on, checked inside its transaction. The advisory lock serialises the
-- saves that take from one article on one shelf location (on every server sharing the
-- database); each statement below sees what the previous holder committed.
CREATE OR REPLACE FUNCTION brelo.require_stock(article text, warehouse text, place text,
                                               quantity double precision)
RETURNS void LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, public AS $$
DECLARE
    stock double precision;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended(brelo.textkey(article) || chr(31) ||
        brelo.textkey(warehouse) || chr(31) || brelo.textkey(place), 7));
    SELECT COALESCE(SUM(menge), 0) INTO stock FROM public.artikelregalplatzbewegungen
     WHERE brelo.textkey(artikelnummer) = brelo.textkey(article)
       AND brelo.textkey(lager) = brelo.textkey(warehouse)
       AND brelo.textkey(regalplatz) = brelo.textkey(place);
    IF stock + 1e-9 * greatest(1.0, abs(quantity)) < quantity THEN
        RAISE EXCEPTION 'insufficient stock' USING ERRCODE = 'BR001';
    END IF;
END $$;

-- Who may do what: clients' statements run as brelo_rw or, for read-only users, brelo_ro.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brelo_rw') THEN
        CREATE ROLE brelo_rw NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brelo_ro') THEN
        CREATE ROLE brelo_ro NOLOGIN;
    END IF;
END $$;
REVOKE ALL ON SCHEMA brelo FROM PUBLIC;
GRANT USAGE ON SCHEMA public, brelo TO brelo_rw, brelo_ro;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA brelo TO brelo_rw, brelo_ro;
REVOKE EXECUTE ON FUNCTION brelo.require_stock(text, text, text, double precision) FROM brelo_ro;
)sql";
    std::string tables;
    for (const WarehouseTable& table : warehouseTables())
        tables += (tables.empty() ? "public." : ", public.") + asciiLower(table.name);
    sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON " + tables + " TO brelo_rw;\n";
    sql += "GRANT SELECT ON " + tables + " TO brelo_ro;\n";
    sql += "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO brelo_rw;\n";
    sql += "GRANT brelo_rw, brelo_ro TO CURRENT_USER;\n";
    return sql;
}

// A value of a save as the text PostgreSQL reads it.
std::optional<std::string> parameterText(const SqlValue& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.isInteger())
        return std::to_string(value.integer());
    if (value.isReal()) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value.real());
        return std::string(buffer);
    }
    return value.text();
}

// Parameter values as libpq takes them: text, or null for NULL. They point into the values.
std::vector<const char*> parameterTexts(const std::vector<std::optional<std::string>>& values)
{
    std::vector<const char*> texts;
    texts.reserve(values.size());
    for (const auto& value : values)
        texts.push_back(value ? value->c_str() : nullptr);
    return texts;
}

// The statement's parameters in the order of its $n; a missing one is null.
std::vector<const char*> parameterTexts(const TranslatedSql& sql, const Params& params)
{
    std::vector<const char*> texts;
    texts.reserve(sql.paramNames.size());
    for (const std::string& name : sql.paramNames) {
        const auto found = params.find(name);
        texts.push_back(found == params.end() || !found->second ? nullptr : found->second->c_str());
    }
    return texts;
}

// Reads one value of a result in the form the answer needs.
SqlValue readValue(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column))
        return SqlValue();
    const char* text = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    switch (PQftype(result, column)) {
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
        return SqlValue(static_cast<int64_t>(std::strtoll(text, nullptr, 10)));
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return SqlValue(std::strtod(text, nullptr));
    case 16: // bool
        return SqlValue(static_cast<int64_t>(text[0] == 't' ? 1 : 0));
    default:
        return SqlValue(std::string_view(text, static_cast<size_t>(length)));
    }
}

// The next result of the connection (null after the last), like PQgetResult. A quick
// connection waits only until its deadline; then it is given up, as its answer is still on the
// way, and the run given back.
Result nextResult(Connection& connection)
{
    PGconn* conn = connection.conn;
    while (connection.quick && PQisBusy(conn)) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - Clock::now());
        pollfd ready{PQsocket(conn), POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled == 0 || (polled < 0 && errno != EINTR) ||
            (polled > 0 && !PQconsumeInput(conn))) {
            connection.broken = true;
            throw QuickRunGaveBack();
        }
    }
    return Result(PQgetResult(conn));
}

// The name of `text` prepared on the connection, preparing it on first use. Throws what
// running it would have thrown.
const std::string& preparedStatement(Connection& connection, const std::string& text,
                                     const Limits& limits)
{
    constexpr size_t kMostPrepared = 256;
    const auto found = connection.prepared.find(text);
    if (found != connection.prepared.end())
        return found->second;
    if (connection.prepared.size() >= kMostPrepared) {
        if (connection.quick) {
            connection.broken = true; // a fresh one starts with no statements
            throw QuickRunGaveBack();
        }
        Result result(PQexec(connection.conn, "DEALLOCATE ALL"));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throwStatementError(result.get(), connection, limits);
        connection.prepared.clear();
    }
    const std::string name = "brelo_" + std::to_string(++connection.named);
    if (!PQsendPrepare(connection.conn, name.c_str(), text.c_str(), 0, nullptr)) {
        connection.broken = true;
        throw RequestError(503, "the database cannot be reached: " +
                                    trimmed(PQerrorMessage(connection.conn)));
    }
    Result failed;
    bool answered = false;
    while (Result result = nextResult(connection)) {
        answered = true;
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !failed)
            failed = std::move(result);
    }
    if (failed || !answered)
        throwStatementError(failed.get(), connection, limits);
    return connection.prepared.emplace(text, name).first->second;
}

} // namespace

class PostgresDatabase::Lease
{
public:
    Lease(const PostgresDatabase& database, Pool& pool, bool readOnly) : m_pool(pool)
    {
        {
            std::unique_lock lock(pool.mutex);
            pool.released.wait(lock, [&] { return !pool.idle.empty() || pool.open < pool.max; });
            if (!pool.idle.empty()) {
                m_connection = std::move(pool.idle.back());
                pool.idle.pop_back();
                return;
            }
            ++pool.open;
        }
        try {
            m_connection = database.openConnection(readOnly);
        } catch (...) {
            std::lock_guard lock(pool.mutex);
            --pool.open;
            pool.released.notify_one();
            throw RequestError(503, "the database cannot be reached");
        }
    }
    ~Lease()
    {
        std::lock_guard lock(m_pool.mutex);
        if (m_connection->broken || PQstatus(m_connection->conn) != CONNECTION_OK ||
            PQtransactionStatus(m_connection->conn) != PQTRANS_IDLE)
            --m_pool.open;
        else
            m_pool.idle.push_back(std::move(m_connection));
        m_pool.released.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *m_connection; }
    Connection* operator->() const { return m_connection.get(); }

private:
    Pool& m_pool;
    std::unique_ptr<Connection> m_connection;
};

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
    Result result(PQexec(connection.conn,
                         "SELECT c.oid, a.attnum, c.relname, a.attname FROM pg_class c "
                         "JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "JOIN pg_attribute a ON a.attrelid = c.oid "
                         "WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0 "
                         "AND NOT a.attisdropped"));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error("cannot read the tables of " + m_connection + ": " +
                                 message(result.get(), connection.conn));
    std::map<std::string, std::map<std::string, std::pair<unsigned, int>>> found;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        found[PQgetvalue(result.get(), row, 2)][PQgetvalue(result.get(), row, 3)] = {
            static_cast<unsigned>(std::strtoul(PQgetvalue(result.get(), row, 0), nullptr, 10)),
            std::atoi(PQgetvalue(result.get(), row, 1))};
    for (const WarehouseTable& table : warehouseTables()) {
        const auto columns = found.find(asciiLower(table.name));
        if (columns == found.end())
            throw std::runtime_error("the PostgreSQL database " + m_connection +
                                     " holds no warehouse table " + table.name +
                                     "; run brelolager-server create-database on it first");
        KnownTable& entry = m_tables[asciiUpper(table.name)];
        entry.name = table.name;
        const auto add = [&](const std::string& name, ColumnKind kind) {
            const auto place = columns->second.find(asciiLower(name));
            if (place == columns->second.end())
                throw std::runtime_error("the warehouse table " + std::string(table.name) +
                                         " lacks the column " + name);
            m_columns[place->second] = KnownColumn{name, kind};
            m_kindsByName.emplace(asciiUpper(name), kind);
            entry.columns.push_back(KnownColumn{name, kind});
        };
        if (table.withId)
            add("ID", ColumnKind{ColumnKind::Identity, 0});
        for (const WarehouseColumn& column : table.columns)
            add(column.name, kindOfColumn(column));
    }
}

void PostgresDatabase::create(const std::string& connection)
{
    PGconn* conn = connectOrThrow(connection);
    try {
        runOrThrow(conn, "SET client_min_messages = warning", "cannot prepare the connection");
        Result encoding(PQexec(conn, "SHOW server_encoding"));
        if (PQresultStatus(encoding.get()) != PGRES_TUPLES_OK ||
            std::string(PQgetvalue(encoding.get(), 0, 0)) != "UTF8")
            throw std::runtime_error("the PostgreSQL database must use the encoding UTF8");
        runOrThrow(conn, "BEGIN", "cannot begin");
        runOrThrow(conn, kPostgresFunctionsSql, "cannot create the functions of schema brelo");
        runOrThrow(conn, postgresSchemaSql(), "cannot create the warehouse tables");
        runOrThrow(conn, "COMMIT", "cannot commit the warehouse tables");
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    PQfinish(conn);
}

std::string PostgresDatabase::query(const TranslatedSql& sql, const Params& params, bool mayWrite)
{
    std::string answer;
    {
        Lease connection(*this, mayWrite ? *m_writers : *m_readers, !mayWrite);
        answer = runQuery(*connection, sql, params);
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
                                                        std::chrono::microseconds budget)
{
    m_quickBudgetMs =
        std::max<int>(1, std::chrono::ceil<std::chrono::milliseconds>(budget).count());
    std::unique_ptr<Connection> connection;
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
    // The server stops the statement after the budget; the wait for its answer ends a little
    // later, for a network that does not answer at all.
    connection->deadline = Clock::now() + budget + std::chrono::milliseconds(20);
    std::optional<std::string> answer;
    std::exception_ptr failure;
    try {
        answer = runQuery(*connection, sql, params);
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

std::string PostgresDatabase::runQuery(Connection& connection, const TranslatedSql& sql,
                                       const Params& params) const
{
    const std::vector<const char*> pointers = parameterTexts(sql, params);

    PGconn* conn = connection.conn;
    const std::string& statement = preparedStatement(connection, sql.text, m_limits);
    if (!PQsendQueryPrepared(conn, statement.c_str(), static_cast<int>(pointers.size()),
                             pointers.data(), nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(conn)) {
        connection.broken = true;
        throw RequestError(503, "the database cannot be reached: " + trimmed(PQerrorMessage(conn)));
    }

    // Rows come one at a time, so the result limit holds before the result is in memory.
    QueryAnswer answer(m_limits.maxResultBytes);
    bool described = false;
    std::optional<RequestError> failure;
    const auto describe = [&](const PGresult* result) {
        const int count = PQnfields(result);
        for (int i = 0; i < count; ++i) {
            const unsigned table = PQftable(result, i);
            const int column = PQftablecol(result, i);
            const auto known = table ? m_columns.find({table, column}) : m_columns.end();
            const std::string name = PQfname(result, i);
            const auto written = sql.writtenNames.find(name);
            ColumnKind kind;
            if (known != m_columns.end()) {
                kind = known->second.kind;
            } else if (const auto shown = sql.columnOf.find(name); shown != sql.columnOf.end()) {
                const auto byName = m_kindsByName.find(asciiUpper(shown->second));
                if (byName != m_kindsByName.end())
                    kind = byName->second;
            }
            answer.addColumn(written != sql.writtenNames.end() ? written->second
                             : known != m_columns.end()        ? known->second.name
                                                               : name,
                             kind);
        }
        described = true;
    };
    bool gaveBack = false;
    for (;;) {
        Result result = nextResult(connection);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (failure || gaveBack)
            continue; // drain what is left
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            if (!described)
                describe(result.get());
            const size_t count = answer.columnCount();
            for (int row = 0; row < PQntuples(result.get()); ++row) {
                size_t rowBytes = 0;
                for (size_t i = 0; i < count; ++i)
                    rowBytes += static_cast<size_t>(PQgetlength(result.get(), row, int(i)));
                if (answer.wouldPassLimit(rowBytes)) {
                    failure = answer.tooLarge();
                    if (!connection.quick) { // a quick one is stopped after its budget anyway
                        PGcancel* cancel = PQgetCancel(conn);
                        char ignored[256];
                        PQcancel(cancel, ignored, sizeof ignored);
                        PQfreeCancel(cancel);
                    }
                    break;
                }
                answer.beginRow();
                for (size_t i = 0; i < count; ++i) {
                    const SqlValue value = readValue(result.get(), row, static_cast<int>(i));
                    if (value.isText() && !isValidUtf8(value.text())) {
                        failure = RequestError(422, "a text in the result is not valid UTF-8");
                        break;
                    }
                    answer.value(i, value);
                }
                if (failure)
                    break;
                answer.endRow();
            }
        } else if (status == PGRES_COMMAND_OK) {
            // a statement without result (the user may write)
        } else {
            try {
                throwStatementError(result.get(), connection, m_limits);
            } catch (const RequestError& error) {
                failure = error;
            } catch (const QuickRunGaveBack&) {
                gaveBack = true;
            }
        }
    }
    if (gaveBack)
        throw QuickRunGaveBack();
    if (failure)
        throw *failure;
    return answer.finish();
}

int64_t PostgresDatabase::execute(const TranslatedSql& sql, const Params& params)
{
    Lease connection(*this, *m_writers, false);
    const std::vector<const char*> pointers = parameterTexts(sql, params);
    Result result(PQexecParams(connection->conn, sql.text.c_str(),
                               static_cast<int>(pointers.size()), nullptr, pointers.data(), nullptr,
                               nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK)
        return 0;
    if (status != PGRES_COMMAND_OK)
        throwStatementError(result.get(), *connection, m_limits);
    const char* affected = PQcmdTuples(result.get());
    return affected && *affected ? std::strtoll(affected, nullptr, 10) : 0;
}

std::vector<int64_t> PostgresDatabase::save(const std::vector<EntityInsert>& inserts,
                                            const std::vector<StockRequirement>& requirements)
{
    std::vector<SaveStatement> statements;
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
    for (const CheckedInsert& insert : checkInserts(inserts, m_tables)) {
        SaveStatement statement;
        std::string columns;
        std::string placeholders;
        for (size_t k = 0; k < insert.columns.size(); ++k) {
            columns += (columns.empty() ? "" : ", ") + asciiLower(insert.columns[k]->name);
            statement.values.push_back(parameterText(insert.values[k]));
            placeholders +=
                (placeholders.empty() ? "$" : ", $") + std::to_string(statement.values.size());
        }
        // A movement saved without its article's heading gets it from Artikel at once.
        if (insert.ledger && !insert.headingGiven && insert.articleColumn) {
            columns += ", artikelueberschrift";
            placeholders += ", (SELECT artikelueberschrift FROM public.artikel WHERE "
                            "brelo.textkey(artikelnummer) = brelo.textkey($" +
                            std::to_string(*insert.articleColumn + 1) + "::text) LIMIT 1)";
        }
        statement.sql = "INSERT INTO public." + asciiLower(insert.table->name) +
                        (columns.empty() ? " DEFAULT VALUES"
                                         : " (" + columns + ") VALUES (" + placeholders + ")");
        if (insert.ledger)
            statement.sql += " RETURNING id";
        else
            statement.sql += " RETURNING 0";
        statements.push_back(std::move(statement));
    }

    SaveJob job;
    job.statements = std::move(statements);
    job.checks = ordered.size();
    return m_saves.submit(job);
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
                throw RequestError(503, "the database cannot be reached");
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
                throw RequestError(503, "the database cannot be reached: " +
                                            trimmed(PQerrorMessage(conn)));
            }
            std::vector<std::vector<int64_t>> ids(batch.size());
            std::optional<RequestError> failure;
            std::optional<size_t> failedJob;
            std::string failedState;
            for (size_t j = 0; j < batch.size(); ++j) {
                const SaveJob& job = *batch[j];
                for (size_t i = 0; i < job.statements.size(); ++i) {
                    for (;;) {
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
                        } else if (status == PGRES_FATAL_ERROR && !failure) {
                            failedState = state(result.get());
                            failedJob = j;
                            try {
                                throwStatementError(result.get(), *connection, m_limits);
                            } catch (const RequestError& error) {
                                const bool insert = i >= job.checks && error.status() == 422;
                                failure = RequestError(
                                    error.status(),
                                    insert ? "insert " + std::to_string(i - job.checks + 1) + ": " +
                                                 error.what()
                                           : error.what(),
                                    error.code());
                            }
                        } else if (status != PGRES_PIPELINE_ABORTED &&
                                   status != PGRES_FATAL_ERROR && status != PGRES_COMMAND_OK) {
                            connection->broken = true;
                        }
                    }
                }
            }
            // The sync, then out of the pipeline.
            Result sync(PQgetResult(conn));
            if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
                connection->broken = true;
            if (!PQexitPipelineMode(conn))
                connection->broken = true;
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
                throw RequestError(503, "the database connection broke during the save; it may "
                                        "or may not have been written");
            for (size_t j = 0; j < batch.size(); ++j)
                batch[j]->done.set_value(std::move(ids[j]));
            batch.clear();
        } catch (const RequestError& error) {
            failJobs(batch, error);
        } catch (const std::exception& error) {
            failJobs(batch, RequestError(500, error.what()));
        }
    }
}

} // namespace brelo::server
