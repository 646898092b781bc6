#include "postgresconnection.h"

#include "asciitext.h"
#include "requesterror.h"
#include "statementerror.h"
#include "warehousetables.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <poll.h>

namespace brelo::server {

// pool.open counts the connections that are idle, lent or just being opened, and stays within
// pool.max. Taking an idle one leaves the count as it is. With none idle and no place free, the
// caller waits here without a time limit.
PostgresDatabase::Lease::Lease(const PostgresDatabase& database, Pool& pool, bool readOnly)
    : m_pool(pool)
{
    for (;;) {
        {
            // The lock ends with this block, so neither the check of the connection nor the
            // opening of a new one holds up other threads.
            std::unique_lock lock(pool.mutex);
            pool.released.wait(lock, [&] { return !pool.idle.empty() || pool.open < pool.max; });
            if (pool.idle.empty()) {
                // The place is reserved before connecting; otherwise several threads could open
                // connections at once and pass the maximum.
                ++pool.open;
                break;
            }
            m_connection = std::move(pool.idle.back());
            pool.idle.pop_back();
        }
        if (pgdb::stillOpen(m_connection->conn))
            return;
        // Closed by the database meanwhile: the next one, or a new one.
        m_connection.reset();
        std::lock_guard lock(pool.mutex);
        --pool.open;
    }
    try {
        m_connection = database.openConnection(readOnly);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the reserved place is given back
        // here. Without this, each failed attempt would shrink the pool for good. A waiting thread
        // is woken to make its own attempt.
        std::lock_guard lock(pool.mutex);
        --pool.open;
        pool.released.notify_one();
        throw RequestError::ofDatabase(503, "the database cannot be reached");
    }
}

PostgresDatabase::Lease::~Lease()
{
    std::lock_guard lock(m_pool.mutex);
    // A connection goes back only when it is healthy and outside a transaction; one left in the
    // middle of a transaction or a command would pass that state to its next user.
    if (m_connection->broken || PQstatus(m_connection->conn) != CONNECTION_OK ||
        PQtransactionStatus(m_connection->conn) != PQTRANS_IDLE)
        --m_pool.open;
    else
        m_pool.idle.push_back(std::move(m_connection));
    // Both outcomes help a waiting thread: there is an idle connection or a free place.
    m_pool.released.notify_one();
}

namespace pgdb {

namespace {

// The SQLSTATE of PostgreSQL's refusal of a save whose stock requirement does not hold (raised
// by brelo.require_stock).
constexpr const char* kInsufficientStockState = "BR001";

} // namespace

// Reads what has already arrived, without a round trip to the database. A close that has reached
// this host is noticed; one still on its way is not.
bool stillOpen(PGconn* conn)
{
    return PQconsumeInput(conn) == 1 && PQstatus(conn) == CONNECTION_OK;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Empty when there is no result or it carries no SQLSTATE; throwStatementError takes that as a
// lost connection.
std::string state(const PGresult* result)
{
    const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return code ? code : "";
}

// Prefers the result's own text; a failure without a result has its text on the connection, where
// libpq ends it with a newline.
std::string message(const PGresult* result, PGconn* conn)
{
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary)
        return primary;
    return trimmed(PQerrorMessage(conn));
}

namespace {

std::string field(const PGresult* result, int code)
{
    const char* value = result ? PQresultErrorField(result, code) : nullptr;
    return value ? value : "";
}

// The text between the first pair of double quotes, or after `prefix` up to `until`.
std::string quoted(const std::string& message)
{
    const size_t open = message.find('"');
    // Without a first quote `close` is npos as well, so one test covers both missing quotes. From
    // 'relation "artikel" does not exist' this takes artikel.
    const size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    return close == std::string::npos ? std::string() : message.substr(open + 1, close - open - 1);
}

// A name PostgreSQL folded to lower case as the client wrote it.
std::string writtenName(const std::string& name, const std::map<std::string, std::string>* names)
{
    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        // Each part between dots is looked up by itself, so in q.artikelnummer the column can be
        // restored while an unknown q stays as it is. At the last part `dot` is npos, and substr
        // takes the rest.
        const std::string part = name.substr(start, dot - start);
        const auto found = names ? names->find(part) : names->end();
        result += names && found != names->end() ? found->second : part;
        if (dot == std::string::npos)
            return result;
        result += '.';
        start = dot + 1;
    }
}

// The name of a warehouse table or column as the server spells it.
std::string warehouseName(const std::string& lower)
{
    // Searches the whole catalogue, not one table, and compares a table's name before its columns.
    // A name found nowhere is returned unchanged.
    for (const auto& [upper, table] : warehouseCatalogue()) {
        if (asciiLower(table.name) == lower)
            return table.name;
        for (const KnownColumn& column : table.columns)
            if (asciiLower(column.name) == lower)
                return column.name;
    }
    return lower;
}

// What the client reads of a conversion error: the kind of value the text was read as.
std::string conversionTarget(const std::string& type)
{
    if (type == "integer" || type == "bigint" || type == "smallint")
        return "INT";
    if (type == "double precision" || type == "real" || type == "numeric")
        return "FLOAT";
    // Compared as a prefix, because PostgreSQL writes the type out, as in "timestamp without time
    // zone".
    if (type.rfind("timestamp", 0) == 0 || type == "date" || type == "time")
        return "a date and time";
    if (type == "boolean")
        return "BIT";
    return type;
}

// PostgreSQL's refusal of a client statement (SQLSTATE class 0A, 21, 22, 23, 42 or 54) in the
// server's words (statementerror.h).
RequestError refusalOf(const PGresult* result, const std::string& code, const std::string& text,
                       const std::map<std::string, std::string>* names)
{
    namespace se = statementerror;
    // The server's own functions raise their errors in SQL Server's words.
    if (field(result, PG_DIAG_CONTEXT).find(" at RAISE") != std::string::npos)
        return RequestError(422, text);
    // For a missing value PostgreSQL names table and column in fields of their own, so the message
    // need not be taken apart.
    if (code == "23502")
        return se::requiredColumn(warehouseName(field(result, PG_DIAG_TABLE_NAME)),
                                  warehouseName(field(result, PG_DIAG_COLUMN_NAME)), text);
    if (code == "23514") // its name says what is wrong ("Lager longer than 50 characters")
        return se::checkFailed(field(result, PG_DIAG_CONSTRAINT_NAME), text);
    if (code == "23505")
        return se::duplicateKey(text);
    if (code == "42P01")
        return se::unknownTable(writtenName(quoted(text), names), text);
    if (code == "42703") {
        // column "x" does not exist, column q.x does not exist
        std::string name = quoted(text);
        // A qualified name comes without quotes. In "column q.x does not exist" the name starts at
        // 7 and the tail at 10, which leaves the 3 characters q.x.
        if (name.empty() && text.rfind("column ", 0) == 0)
            name = text.substr(7, text.find(" does not exist") - 7);
        return se::unknownColumn(writtenName(name, names), text);
    }
    if (code == "42702")
        return se::ambiguousColumn(writtenName(quoted(text), names), text);
    // The code also covers unknown operators, whose text starts differently; they fall through to
    // the general refusal, as TEXTKEY does. The name lies between "function " (9 characters) and
    // the bracket.
    if (code == "42883" && text.rfind("function ", 0) == 0) {
        // The text keys of the collation are the server's own, no function the client named.
        const std::string function = se::functionName(text.substr(9, text.find('(') - 9));
        if (function != "TEXTKEY")
            return se::wrongArguments(function, text);
    }
    if (code == "42803")
        return se::misusedAggregate(text);
    if (code == "42P10")
        return se::orderByColumn(text);
    if (code == "21000")
        return se::subqueryRows(text);
    // One code covers several mistakes, so the two recognised by their text are tested before the
    // general syntax error.
    if (code == "42601") {
        if (text.rfind("INSERT has more", 0) == 0)
            return se::valueCount(text);
        if (text.find("subquery must return only one column") != std::string::npos)
            return se::subqueryColumns(text);
        return se::syntaxError(text);
    }
    // In 'invalid input syntax for type integer: "abc"', "for type " starts at 21 and the colon
    // stands at 37, so the type is the 7 characters from 30: integer, reported as INT. A text that
    // names no type counts as a timestamp for the two date codes; for 22P02 it ends as a general
    // refusal.
    if (code == "22P02" || code == "22007" || code == "22008") {
        // invalid input syntax for type integer: "abc"
        const size_t typeAt = text.find("for type ");
        const size_t colon = text.find(": ", typeAt);
        const std::string type = typeAt == std::string::npos || colon == std::string::npos
                                     ? (code == "22P02" ? std::string() : "timestamp")
                                     : text.substr(typeAt + 9, colon - typeAt - 9);
        if (!type.empty())
            return se::conversion(quoted(text), conversionTarget(type), text);
    }
    if (code == "22012")
        return se::divideByZero(text);
    if (code == "22003")
        return se::overflow(text);
    return se::refused(text);
}

} // namespace

// The order of the tests matters. A lost connection is recognised first, even on a quick one, so
// that it is dropped and reported as unreachable. Next come the codes that merely end a quick run,
// and after them the meanings for an ordinary run. `result` may be null.
[[noreturn]] void throwStatementError(const PGresult* result, Connection& connection,
                                      const Limits& limits,
                                      const std::map<std::string, std::string>* names)
{
    std::string code = state(result);
    const std::string text = message(result, connection.conn);
    // pg_trgm reports a regular expression that the time limit stopped while it took it apart
    // as an invalid one.
    if (code == "2201B" && text.find("operation cancelled") != std::string::npos)
        code = "57014";
    // The connection is gone, or the database ends it (a restart: class 57P0), or the host no
    // longer takes writes (a failover made it a standby): a new connection finds the database
    // again, possibly on another host of the connection string.
    if (PQstatus(connection.conn) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.empty() ||
        code.rfind("57P0", 0) == 0 || (code == "25006" && !connection.readOnly)) {
        connection.broken = true;
        throw statementerror::unreachable(text);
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
    // Reached for read-only connections: on a writable one the same code was taken above as a
    // failover.
    if (code == "25006")
        throw RequestError::refused(403, "this database user may only read");
    if (code == "42501")
        throw RequestError::refused(403, "this database user may not do this").withDetail(text);
    // Serialization failure, deadlock, lock not available and too many connections: states that
    // pass, so the same statement may succeed later.
    if (code == "40001" || code == "40P01" || code == "55P03" || code == "53300")
        throw statementerror::busy(text);
    // The first two characters of a SQLSTATE are its class. These classes blame the statement or
    // its data; a code left over after this is reported as a failure of the database.
    if (code.rfind("0A", 0) == 0 || code.rfind("21", 0) == 0 || code.rfind("22", 0) == 0 ||
        code.rfind("23", 0) == 0 || code.rfind("42", 0) == 0 || code.rfind("54", 0) == 0)
        throw refusalOf(result, code, text, names);
    throw RequestError::ofDatabase(500, "the database failed").withDetail(text);
}

void runOrThrow(PGconn* conn, const std::string& sql, const std::string& what)
{
    Result result(PQexec(conn, sql.c_str()));
    // Commands end with COMMAND_OK, statements that return rows with TUPLES_OK; anything else, an
    // empty statement included, throws.
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(what + ": " + message(result.get(), conn));
}

// On success the caller owns the handle and has to end it with PQfinish.
PGconn* connectOrThrow(const std::string& connection)
{
    PGconn* conn = PQconnectdb(connection.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the connection together with its message. libpq
        // wants that call after a failed attempt too.
        const std::string text = trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the PostgreSQL database " + connection + ": " +
                                 text);
    }
    return conn;
}

std::optional<std::string> parameterText(const SqlValue& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.isInteger())
        return std::to_string(value.integer());
    if (value.isReal()) {
        char buffer[40];
        // 17 significant digits bring back exactly the same double: 0.1 is sent as
        // 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.17g", value.real());
        return std::string(buffer);
    }
    return value.text();
}

// The pointers lead into `values`, which must stay alive and unchanged until libpq has used them.
// A null pointer stands for SQL null, while an empty text stays an empty text.
std::vector<const char*> parameterTexts(const std::vector<std::optional<std::string>>& values)
{
    std::vector<const char*> texts;
    texts.reserve(values.size());
    for (const auto& value : values)
        texts.push_back(value ? value->c_str() : nullptr);
    return texts;
}

// Follows the order of sql.paramNames, not that of the map. A name missing from `params` is sent
// as null, just like one without a value. The pointers are good for as long as `params` is
// unchanged.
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

ValueReading valueReading(Oid type)
{
    switch (type) {
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
        return ValueReading::Integer;
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return ValueReading::Real;
    case 16: // bool
        return ValueReading::Truth;
    default:
        return ValueReading::Text;
    }
}

EngineValue readValue(const char* text, size_t length, ValueReading reading)
{
    switch (reading) {
    case ValueReading::Integer: {
        // from_chars reads what PostgreSQL writes (digits, a minus) without strtoll's locale.
        int64_t whole = 0;
        const auto read = std::from_chars(text, text + length, whole);
        if (read.ec != std::errc() || read.ptr != text + length)
            whole = static_cast<int64_t>(std::strtoll(text, nullptr, 10));
        return EngineValue::ofInteger(whole);
    }
    case ValueReading::Real: {
        // Both round to the nearest double; what from_chars leaves to strtod (out of range, a
        // form it does not read) keeps strtod's answer.
        double real = 0;
        const auto read = std::from_chars(text, text + length, real);
        if (read.ec != std::errc() || read.ptr != text + length)
            real = std::strtod(text, nullptr);
        return EngineValue::ofReal(real);
    }
    case ValueReading::Truth:
        return EngineValue::ofInteger(text[0] == 't' ? 1 : 0);
    case ValueReading::Text:
        break;
    }
    return EngineValue::ofText(std::string_view(text, length));
}

// Returns the next result of the command that was sent, or null once there are no more. An
// ordinary connection skips the loop and waits in PQgetResult; a quick one waits in poll, until
// its deadline at the latest.
Result nextResult(Connection& connection)
{
    PGconn* conn = connection.conn;
    while (connection.quick && PQisBusy(conn)) {
        // Rounded up, so that 0.4 ms left still waits 1 ms; rounded down it would be 0 and count
        // as run out. It is worked out anew each round, so an interrupted poll does not extend the
        // deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - Clock::now());
        pollfd ready{PQsocket(conn), POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled == 0 || (polled < 0 && errno != EINTR) ||
            (polled > 0 && !PQconsumeInput(conn))) {
            // The statement may still be running and its results are unread, so the connection
            // cannot serve another caller.
            connection.broken = true;
            throw QuickRunGaveBack();
        }
    }
    return Result(PQgetResult(conn));
}

// Prepares each text once per connection and returns the name it has there. The reference leads
// into connection.prepared and ends when that map is cleared.
const std::string& preparedStatement(Connection& connection, const std::string& text,
                                     const Limits& limits,
                                     const std::map<std::string, std::string>* names)
{
    constexpr size_t kMostPrepared = 256;
    const auto found = connection.prepared.find(text);
    if (found != connection.prepared.end())
        return found->second;
    if (connection.prepared.size() >= kMostPrepared) {
        // PQexec waits for its answer without regard to the deadline, so a quick connection is
        // given up rather than cleaned.
        if (connection.quick) {
            connection.broken = true; // a fresh one starts with no statements
            throw QuickRunGaveBack();
        }
        Result result(PQexec(connection.conn, "DEALLOCATE ALL"));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throwStatementError(result.get(), connection, limits);
        // Cleared after the database has confirmed, so the map does not forget statements that
        // still exist there.
        connection.prepared.clear();
    }
    // The counter goes on after DEALLOCATE ALL, so a connection does not use a name twice.
    const std::string name = "brelo_" + std::to_string(++connection.named);
    // Sent without waiting, so that nextResult() can keep to the deadline. With no parameter types
    // given, PostgreSQL infers them from the statement.
    if (!PQsendPrepare(connection.conn, name.c_str(), text.c_str(), 0, nullptr)) {
        connection.broken = true;
        throw statementerror::unreachable(trimmed(PQerrorMessage(connection.conn)));
    }
    Result failed;
    bool answered = false;
    // libpq takes no new command until the results are read to the closing null, so the loop goes
    // on after an error and keeps the first one.
    while (Result result = nextResult(connection)) {
        answered = true;
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !failed)
            failed = std::move(result);
    }
    // With no answer at all a null result is passed on; its empty SQLSTATE makes it a lost
    // connection.
    if (failed || !answered)
        throwStatementError(failed.get(), connection, limits, names);
    // Stored after success only, so a refused text is prepared afresh the next time it comes.
    return connection.prepared.emplace(text, name).first->second;
}

} // namespace pgdb

} // namespace brelo::server
