#pragma once

#include "database.h"
#include "sqlitedatabase.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace brelo::server {

struct SqliteDatabase::Connection
{
    sqlite3* db = nullptr;
    bool clientStatement = false; // the authorizer guards what a client sent
    std::string refusal;          // why the authorizer refused
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool timedOut = false;
    // A quick run (Database::quickQuery): the deadline is its budget, and waiting for a lock is
    // over it.
    bool quick = false;
    std::chrono::steady_clock::time_point busySince;
    // Prepared client statements by text; a busy catalogue runs the same few again and again.
    std::unordered_map<std::string, sqlite3_stmt*> prepared;
    // The server's own statements, apart: the authorizer checks a statement when it is
    // prepared, so a client's text must never find one of these.
    std::unordered_map<std::string, sqlite3_stmt*> internal;
    // The writer's question whether the article search index has articles to catch up with.
    sqlite3_stmt* searchPending = nullptr;

    ~Connection()
    {
        for (const auto& entry : prepared)
            sqlite3_finalize(entry.second);
        for (const auto& entry : internal)
            sqlite3_finalize(entry.second);
        sqlite3_finalize(searchPending);
        sqlite3_close_v2(db);
    }
};

// How a statement runs on a connection of the file: guarded by the authorizer and the deadline,
// prepared once, its failures turned into the status the client sees.
namespace sqlitedb {

using Clock = std::chrono::steady_clock;
using Connection = SqliteDatabase::Connection;

struct StatementDeleter
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The connection's callbacks: the authorizer of client statements, the deadline check, and the
// wait for a lock.
int authorize(void* context, int action, const char* table, const char* name, const char*,
              const char*);
int checkDeadline(void* context);
int waitWhileBusy(void* context, int attempts);

// Runs the server's own statements; a failure is a RequestError (503 busy, else 500).
void execInternal(Connection& connection, const char* sql);
// One of the server's own statements, prepared once per connection; reset for the next use when
// the ClientStatement holding it is let go.
sqlite3_stmt* prepareInternal(Connection& connection, const char* sql);

// The server's own tables beside the warehouse tables (sqlitederived.h): written by its triggers
// and its writer only, never by a client's statement or save.
bool isDerivedTable(const std::string& name);

// Brings the article search index up to date with the articles its queue names; on the writer,
// inside the write that changed them. Throws RequestError.
void updateArticleSearch(Connection& connection);

// The text of `sql` to run with these parameters: the statement narrowed by the article search
// index where its pattern allows.
const std::string& statementText(const TranslatedSql& sql, const Params& params);

// A quick run that would take longer than its budget: it stops, having changed nothing.
struct QuickRunTooSlow
{
};

[[noreturn]] void deadlinePassed(const Connection& connection, int timeoutMs);

// Turns an SQLite failure of a client statement into the status the client sees.
[[noreturn]] void throwStatementError(Connection& connection, int rc, int timeoutMs);

// Keeps the authorizer on while a client's statement is prepared and run. A quick run has its
// budget as deadline.
class ClientScope
{
public:
    ClientScope(Connection& connection, int timeoutMs,
                std::optional<std::chrono::microseconds> quickBudget = std::nullopt)
        : ClientScope(connection, Clock::now() + (quickBudget ? *quickBudget
                                                              : std::chrono::microseconds(
                                                                    int64_t(timeoutMs) * 1000)))
    {
        m_connection.quick = quickBudget.has_value();
    }
    // Up to a deadline of its own: a save's statements share the save's.
    ClientScope(Connection& connection, Clock::time_point deadline) : m_connection(connection)
    {
        m_connection.clientStatement = true;
        m_connection.refusal.clear();
        m_connection.timedOut = false;
        m_connection.quick = false;
        m_connection.deadline = deadline;
    }
    ~ClientScope()
    {
        m_connection.clientStatement = false;
        m_connection.quick = false;
        m_connection.deadline = Clock::time_point::max();
    }
    ClientScope(const ClientScope&) = delete;
    ClientScope& operator=(const ClientScope&) = delete;

private:
    Connection& m_connection;
};

// A prepared statement of the connection's cache, reset for the next use when let go.
class ClientStatement
{
public:
    explicit ClientStatement(sqlite3_stmt* statement) : m_statement(statement) {}
    ~ClientStatement()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    ClientStatement(const ClientStatement&) = delete;
    ClientStatement& operator=(const ClientStatement&) = delete;
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

// Prepares under the authorizer (the connection must be in a ClientScope).
sqlite3_stmt* prepareClient(Connection& connection, const std::string& sql, int timeoutMs);

// Binds the statement's :Name parameters; one the request lacks is refused (400).
void bindParams(sqlite3_stmt* statement, const Params& params);
void bindValue(sqlite3_stmt* statement, int index, const SqlValue& value);

// Steps through the whole result and writes the JSON answer (QueryAnswer).
std::string buildResult(Connection& connection, sqlite3_stmt* statement,
                        const std::vector<ResultColumn>& columns, const Limits& limits,
                        const AnswerOptions& options = {});

} // namespace sqlitedb

} // namespace brelo::server
