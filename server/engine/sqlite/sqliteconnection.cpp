/*
 * Runs statements on one SQLite connection under an authorizer and a deadline, and turns SQLite's
 * failures into request errors. The callbacks are steered by the fields a ClientScope sets on the
 * Connection: outside a scope the authorizer lets the server's own statements pass and the
 * deadline lies out of reach. A client's text goes through statementText, prepareClient and
 * bindParams before it is stepped. When a prepare or step fails, throwStatementError reads the
 * notes the callbacks left (refusal, timedOut) before it looks at SQLite's own message. The
 * server's own texts take execInternal or prepareInternal, whose cache is separate because a
 * cached statement is not authorized again.
 */
#include "sqliteconnection.h"

#include "asciitext.h"
#include "functionsupport.h"
#include "likepattern.h"
#include "requesterror.h"
#include "sqlitederived.h"
#include "sqliteschema.h"
#include "statementerror.h"
#include "textcollation.h"
#include "utf8.h"

#include <algorithm>
#include <thread>

namespace brelo::server::sqlitedb {

bool isDerivedTable(const std::string& name)
{
    // rfind with position 0 can match at the start alone, so "brelo_queue" counts and
    // "my_brelo_queue" does not. Upper case on both sides follows SQLite, whose table names ignore
    // ASCII case. authorize applies the same test to trigger names.
    return asciiUpper(name).rfind("BRELO_", 0) == 0;
}

// SQLite calls this while it compiles a statement, once for each access the statement would make,
// not for each row. SQLITE_DENY makes the prepare fail with SQLITE_AUTH, and throwStatementError
// then reports the text left in `refusal`, so a branch that denies must set it first. What `table`
// and `name` hold depends on the action.
int authorize(void* context, int action, const char* table, const char* name, const char*,
              const char* trigger)
{
    auto* connection = static_cast<Connection*>(context);
    if (!connection->clientStatement)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // The booking keys decide whether a save is written again: no client may touch them.
        if (table && asciiUpper(table) == asciiUpper(kBookingKeysTable)) {
            connection->refusal =
                std::string("the table ") + kBookingKeysTable + " is not available to statements";
            return SQLITE_DENY;
        }
        // Reads of derived tables are allowed. The booking keys have to be tested above this line,
        // or reading them would be allowed as well.
        if (action == SQLITE_READ)
            return SQLITE_OK;
        // The derived tables are kept by the server's triggers (named brelo_...) alone.
        if (table && isDerivedTable(table) && !(trigger && isDerivedTable(trigger))) {
            // `trigger` names the innermost trigger or view behind the access and is null for the
            // statement's own text. A client's INSERT into a derived table is therefore refused,
            // while the same write made by a brelo_ trigger passes. This relies on the schema
            // cases below, which keep a client from creating a trigger with such a name.
            connection->refusal = std::string("the table ") + table + " is kept by the server";
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        connection->refusal = "ATTACH and DETACH are not allowed";
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        // The article search index (FTS5) asks whether the file changed; that answer tells
        // nothing and changes nothing.
        if (table && !name && asciiUpper(table) == "DATA_VERSION")
            return SQLITE_OK;
        connection->refusal = "PRAGMA is not allowed";
        return SQLITE_DENY;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        connection->refusal = "schema changes are not allowed";
        return SQLITE_DENY;
    // SQLite counts BEGIN as read-only, so it would run on a pooled reader and leave its
    // transaction open for the request that gets the connection next.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        connection->refusal = "transaction statements are not allowed; every request is a "
                              "transaction of its own";
        return SQLITE_DENY;
    case SQLITE_FUNCTION:
        if (name &&
            (asciiUpper(name) == "LOAD_EXTENSION" || asciiUpper(name) == "FTS3_TOKENIZER")) {
            connection->refusal = "loading extensions is not allowed";
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    // Plain SELECT and recursive queries arrive here. The columns they read are reported
    // separately as SQLITE_READ and checked above.
    default:
        return SQLITE_OK;
    }
}

// Progress handler: SQLite calls it after a set number of its virtual machine's instructions, and
// a result other than 0 ends the running statement with SQLITE_INTERRUPT. `timedOut` tells
// throwStatementError that the deadline was the reason. Outside a ClientScope the deadline is
// time_point::max(), which the clock never passes.
int checkDeadline(void* context)
{
    auto* connection = static_cast<Connection*>(context);
    if (Clock::now() > connection->deadline) {
        connection->timedOut = true;
        return 1;
    }
    return 0;
}

// `sql` may hold several statements. They run in order and the first failure ends the run, so
// whatever must take effect as a whole needs its own BEGIN and COMMIT in the text.
void execInternal(Connection& connection, const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(connection.db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is copied before it is freed. SQLite may leave it null, and then the general
        // text for the code serves.
        const std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF
        // is 5, SQLITE_BUSY. A plain code comes out unchanged, so the test holds for both.
        const int primary = rc & 0xFF;
        throw RequestError::ofDatabase(
            primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? 503 : 500, "database: " + text);
    }
}

// The statement stays the connection's, whose destructor finalizes it; callers reset it but never
// finalize it. Unlike the client cache this one has no limit, so the texts should be a fixed few
// and carry values as parameters. Prepared inside a ClientScope, the text would be held to the
// rules for clients.
sqlite3_stmt* prepareInternal(Connection& connection, const char* sql)
{
    const auto cached = connection.internal.find(sql);
    if (cached != connection.internal.end())
        return cached->second;
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v3(connection.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw RequestError(500, std::string("database: ") + sqlite3_errmsg(connection.db));
    }
    connection.internal.emplace(sql, raw);
    return raw;
}

// Asks the pending question first and runs the update script only if it yields a row, so a write
// that left nothing to catch up with costs one step of a prepared statement.
void updateArticleSearch(Connection& connection)
{
    if (!connection.searchPending) {
        if (sqlite3_prepare_v3(connection.db, articleSearchPendingSql(), -1,
                               SQLITE_PREPARE_PERSISTENT, &connection.searchPending,
                               nullptr) != SQLITE_OK)
            throw RequestError(500, std::string("database: ") + sqlite3_errmsg(connection.db));
    }
    const int rc = sqlite3_step(connection.searchPending);
    // Reset before the update runs: the answer is already in `rc`, and a select left standing on
    // its row would keep its read open during the script.
    sqlite3_reset(connection.searchPending);
    if (rc == SQLITE_ROW)
        execInternal(connection, updateArticleSearchSql());
    else if (rc != SQLITE_DONE)
        throw RequestError(500, std::string("database: ") + sqlite3_errmsg(connection.db));
}

// The result refers to a string inside `sql`, so `sql` must outlive its use. Whenever the narrowed
// text might not fit, the full text is returned, which is slower but does not depend on the
// pattern.
const std::string& statementText(const TranslatedSql& sql, const Params& params)
{
    if (!sql.narrowed)
        return sql.text;
    const TranslatedSql::Narrowed& narrowed = *sql.narrowed;
    std::optional<std::string> pattern = narrowed.literal;
    if (!narrowed.param.empty()) {
        const auto found = std::find_if(params.begin(), params.end(), [&](const auto& entry) {
            return asciiUpper(entry.first) == asciiUpper(narrowed.param);
        });
        // A missing parameter is no error here: bindParams refuses it later with 400. A null
        // pattern has no text to search for.
        if (found == params.end() || !found->second)
            return sql.text;
        pattern = found->second;
    }
    std::optional<char32_t> escape;
    if (narrowed.escape) {
        std::vector<char32_t> chars;
        decodeUtf8(*narrowed.escape, &chars);
        // Counted in code points, not bytes, so "é" is a single escape character although it takes
        // two bytes in UTF-8.
        if (chars.size() != 1)
            return sql.text; // the statement's own error tells
        escape = chars.front();
    }
    // One run of at least three characters without a wildcard is enough. "%abc_d%" contains "abc"
    // and takes the narrowed text; "%ab%cd%" has only "ab" and "cd" and keeps the full one.
    for (const auto& run : LikePattern::literalRuns(*pattern, escape))
        if (run.size() >= 3)
            return narrowed.text;
    return sql.text;
}

[[noreturn]] void deadlinePassed(const Connection& connection, int timeoutMs)
{
    // For a quick run this is no failure to show to the client: runQuickly catches this type and
    // returns no answer.
    if (connection.quick)
        throw QuickRunTooSlow();
    throw RequestError(503, "the statement ran past its time limit of " +
                                std::to_string(timeoutMs) + " ms");
}

// SQLite's own busy timeout of 5 s, except on a quick run, which never waits for a lock.
int waitWhileBusy(void* context, int attempts)
{
    auto* connection = static_cast<Connection*>(context);
    if (connection->quick)
        return 0;
    const auto now = Clock::now();
    // SQLite counts the attempts from 0 for each wait, so 0 marks the moment from which the 5
    // seconds run. Returning 0 makes SQLite give up with SQLITE_BUSY.
    if (attempts == 0)
        connection->busySince = now;
    if (now - connection->busySince > std::chrono::seconds(5))
        return 0;
    // The pauses grow from 1 ms to 20 ms and stay there, so the first 20 add up to 210 ms: a short
    // lock is noticed quickly and a long one is not polled hard.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempts + 1, 20)));
    return 1;
}

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// What follows `prefix` in the message, up to `until` (or the end).
std::string after(const std::string& message, const char* prefix, const char* until = nullptr)
{
    // Cuts by length without comparing, so the caller must know that the message begins with
    // `prefix`; substr throws if the message is shorter. With `until` "(", the message "wrong
    // number of arguments to function abs()" gives "abs".
    std::string rest = message.substr(std::string(prefix).size());
    if (until) {
        const size_t end = rest.find(until);
        if (end != std::string::npos)
            rest.resize(end);
    }
    return rest;
}

// SQLite's refusal of a client statement in the server's words (statementerror.h).
RequestError refusalOf(sqlite3* db, const std::string& message)
{
    namespace se = statementerror;
    // Compared before everything else, since a function's own message may be worded like one of
    // the patterns below and has to go out as it stands.
    if (message == sqlitefunctions::lastFunctionError())
        return RequestError(422, message);
    // The extended code is needed here: the primary code is SQLITE_CONSTRAINT for all four kinds
    // handled below.
    switch (sqlite3_extended_errcode(db)) {
    case SQLITE_CONSTRAINT_NOTNULL: {
        // "NOT NULL constraint failed: Table.Column"
        const std::string place = after(message, "NOT NULL constraint failed: ");
        // "Article.Name" splits at index 7 into the table "Article" and the column "Name". Without
        // a dot the message is passed on as a general refusal.
        const size_t dot = place.find('.');
        return dot == std::string::npos
                   ? se::refused(message)
                   : se::requiredColumn(place.substr(0, dot), place.substr(dot + 1), message);
    }
    case SQLITE_CONSTRAINT_CHECK:
        return se::checkFailed(after(message, "CHECK constraint failed: "), message);
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return se::duplicateKey(message);
    default:
        break;
    }
    // SQLite reports most of what follows under the plain code SQLITE_ERROR, so the wording alone
    // tells the cases apart. A changed wording would end in the general refusal at the bottom.
    if (startsWith(message, "no such table: "))
        return se::unknownTable(after(message, "no such table: "), message);
    if (startsWith(message, "no such column: "))
        return se::unknownColumn(after(message, "no such column: "), message);
    if (startsWith(message, "ambiguous column name: "))
        return se::ambiguousColumn(after(message, "ambiguous column name: "), message);
    if (startsWith(message, "wrong number of arguments to function "))
        return se::wrongArguments(
            se::functionName(after(message, "wrong number of arguments to function ", "(")),
            message);
    if (startsWith(message, "misuse of ") || startsWith(message, "aggregate functions are not"))
        return se::misusedAggregate(message);
    // Two wordings mean the same mistake: "table T has 3 columns but 2 values were supplied" and
    // "2 values for 3 columns".
    if (message.find(" values were supplied") != std::string::npos ||
        (message.find(" values for ") != std::string::npos &&
         message.find(" columns") != std::string::npos))
        return se::valueCount(message);
    if (startsWith(message, "sub-select returns "))
        return se::subqueryColumns(message);
    if (message.find("ORDER BY term") != std::string::npos)
        return se::orderByColumn(message);
    if (message == "integer overflow")
        return se::overflow(message);
    if (message.find("syntax error") != std::string::npos || message == "incomplete input" ||
        startsWith(message, "unrecognized token") || message == "row value misused")
        return se::syntaxError(message);
    return se::refused(message);
}

} // namespace

[[noreturn]] void throwStatementError(Connection& connection, int rc, int timeoutMs)
{
    // The order of the tests counts. An interrupt is a timeout only if checkDeadline said so, and
    // a lock met by a quick run must become QuickRunTooSlow before the switch would report it as
    // busy.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_INTERRUPT && connection.timedOut)
        deadlinePassed(connection, timeoutMs);
    if (connection.quick && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED))
        throw QuickRunTooSlow();
    if (primary == SQLITE_AUTH && !connection.refusal.empty())
        throw RequestError::refused(422, connection.refusal);
    // sqlite3_errmsg describes the connection's latest call, so no other SQLite call on it may
    // come between the failure and this line.
    const std::string message = sqlite3_errmsg(connection.db);
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw statementerror::busy(message);
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_READONLY:
        throw statementerror::failed(message);
    case SQLITE_TOOBIG:
        throw statementerror::tooLarge(message);
    default:
        throw refusalOf(connection.db, message);
    }
}

constexpr size_t kMaxPreparedPerConnection = 128;

// Returns a statement owned by the connection's cache. Let go of the previous client statement
// before calling this again: a full cache is emptied as a whole, which finalizes statements handed
// out earlier.
sqlite3_stmt* prepareClient(Connection& connection, const std::string& sql, int timeoutMs)
{
    const auto cached = connection.prepared.find(sql);
    if (cached != connection.prepared.end())
        return cached->second;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(connection.db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        throwStatementError(connection, rc, timeoutMs);
    }
    // SQLite reports success with a null statement for text that holds only blanks or comments.
    if (!raw)
        throw RequestError(422, "the statement is empty");
    // A second guard beside the translator: SQLite must have read the whole text. Whatever it
    // left unread may only be blanks, semicolons or comments.
    const char* end = sql.data() + sql.size();
    while (tail && tail < end) {
        // Each round compiles what is left. After "SELECT 1; -- done" the rest yields no statement
        // and `next` reaches the end, so the loop stops; after "SELECT 1; SELECT 2" it yields a
        // statement and the request is refused.
        sqlite3_stmt* rest = nullptr;
        const char* next = nullptr;
        const int restRc =
            sqlite3_prepare_v2(connection.db, tail, static_cast<int>(end - tail), &rest, &next);
        sqlite3_finalize(rest);
        // `next == tail` means that SQLite made no progress, and without this test the loop would
        // not end. `raw` is not in the cache yet, so it has to be finalized here.
        if (restRc != SQLITE_OK || rest || next == tail) {
            sqlite3_finalize(raw);
            throw RequestError(422, "one statement per request");
        }
        tail = next;
    }
    // The new statement is added after the clearing and so survives it. With 128 texts cached, the
    // 129th leaves a cache of one.
    if (connection.prepared.size() >= kMaxPreparedPerConnection) {
        for (const auto& entry : connection.prepared)
            sqlite3_finalize(entry.second);
        connection.prepared.clear();
    }
    connection.prepared.emplace(sql, raw);
    return raw;
}

// Goes by the parameters the statement has, so entries in `params` that it does not use are
// ignored. SQLite numbers parameters from 1, and a name used twice is one parameter.
void bindParams(sqlite3_stmt* statement, const Params& params)
{
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        const char* rawName = sqlite3_bind_parameter_name(statement, i);
        // SQLite gives the name with its leading sign, so ":ArtNo" becomes "ArtNo". The exact
        // spelling is looked up first; failing that, a scan ignoring case also finds "artno".
        const std::string name = rawName ? std::string(rawName + 1) : std::string();
        auto found = params.find(name);
        if (found == params.end()) {
            found = std::find_if(params.begin(), params.end(), [&](const auto& entry) {
                return asciiUpper(entry.first) == asciiUpper(name);
            });
        }
        if (found == params.end())
            throw RequestError(400, "parameter :" + name + " is missing");
        // Values are bound as text even if they look like numbers; SQLite converts them where a
        // column's affinity asks for it. SQLITE_TRANSIENT makes SQLite copy the bytes, so `params`
        // need not outlive the statement.
        if (!found->second)
            sqlite3_bind_null(statement, i);
        else
            sqlite3_bind_text(statement, i, found->second->data(),
                              static_cast<int>(found->second->size()), SQLITE_TRANSIENT);
    }
}

// Keeps the value's own type, unlike bindParams. `index` counts from 1, and whatever is not null,
// integer or real is taken as text.
void bindValue(sqlite3_stmt* statement, int index, const SqlValue& value)
{
    if (value.isNull())
        sqlite3_bind_null(statement, index);
    else if (value.isInteger())
        sqlite3_bind_int64(statement, index, value.integer());
    else if (value.isReal())
        sqlite3_bind_double(statement, index, value.real());
    else
        sqlite3_bind_text(statement, index, value.text().data(),
                          static_cast<int>(value.text().size()), SQLITE_TRANSIENT);
}

} // namespace brelo::server::sqlitedb
