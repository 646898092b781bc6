#pragma once

#include "database.h"
#include "postgresdatabase.h"
#include "valueformat.h"

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brelo::server {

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

class PostgresDatabase::Lease
{
public:
    // Waits for a connection of the pool, or opens one while the pool has room.
    Lease(const PostgresDatabase& database, Pool& pool, bool readOnly);
    // Gives the connection back; one that broke or is left in a transaction is closed.
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *m_connection; }
    Connection* operator->() const { return m_connection.get(); }

private:
    Pool& m_pool;
    std::unique_ptr<Connection> m_connection;
};

// How a statement runs on a connection: prepared once per connection, its rows read one at a
// time, its failures turned into the status the client sees.
namespace pgdb {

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

// The error text of a connection, without its trailing line break.
std::string trimmed(std::string text);
// Whether an idle connection is still open: after a restart or failover of the database its
// end was closed meanwhile (a read that does not wait finds it).
bool stillOpen(PGconn* conn);
// The SQLSTATE and the primary message of a failed result.
std::string state(const PGresult* result);
std::string message(const PGresult* result, PGconn* conn);

// Turns PostgreSQL's refusal of a client statement into the status and words the client sees;
// `names` are the statement's names as the client wrote them (TranslatedSql::writtenNames).
[[noreturn]] void throwStatementError(const PGresult* result, Connection& connection,
                                      const Limits& limits,
                                      const std::map<std::string, std::string>* names = nullptr);

// For the server's own statements: std::runtime_error "what: message" when they fail.
void runOrThrow(PGconn* conn, const std::string& sql, const std::string& what);
PGconn* connectOrThrow(const std::string& connection);

// A value of a save as the text PostgreSQL reads it.
std::optional<std::string> parameterText(const SqlValue& value);
// Parameter values as libpq takes them: text, or null for NULL. They point into the values.
std::vector<const char*> parameterTexts(const std::vector<std::optional<std::string>>& values);
// The statement's parameters in the order of its $n; a missing one is null.
std::vector<const char*> parameterTexts(const TranslatedSql& sql, const Params& params);

// How the values of a column of a given type are read into the form the answer needs.
enum class ValueReading
{
    Integer,
    Real,
    Truth,
    Text
};
ValueReading valueReading(Oid type);
// A value's text as PostgreSQL sends it (not null), read as `reading` says.
EngineValue readValue(const char* text, size_t length, ValueReading reading);

// The next result of the connection (null after the last), like PQgetResult. A quick
// connection waits only until its deadline; then it is given up, as its answer is still on the
// way, and the run given back.
Result nextResult(Connection& connection);

// The name of `text` prepared on the connection, preparing it on first use. Throws what
// running it would have thrown.
const std::string& preparedStatement(Connection& connection, const std::string& text,
                                     const Limits& limits,
                                     const std::map<std::string, std::string>* names = nullptr);

} // namespace pgdb

} // namespace brelo::server
