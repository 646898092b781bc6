#include "sqlitedatabase.h"

#include "asciitext.h"
#include "queryanswer.h"
#include "requesterror.h"
#include "sqliteschema.h"
#include "textcheck.h"
#include "textcollation.h"
#include "valueformat.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace brelo::server {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct SqliteDatabase::Connection
{
    sqlite3* db = nullptr;
    bool clientStatement = false; // the authorizer guards what a client sent
    std::string refusal;          // why the authorizer refused
    Clock::time_point deadline = Clock::time_point::max();
    bool timedOut = false;
    // A quick run (quickQuery): the deadline is its budget, and waiting for a lock is over it.
    bool quick = false;
    Clock::time_point busySince;
    // Prepared client statements by text; a busy catalogue runs the same few again and again.
    std::unordered_map<std::string, sqlite3_stmt*> prepared;

    ~Connection()
    {
        for (const auto& entry : prepared)
            sqlite3_finalize(entry.second);
        sqlite3_close_v2(db);
    }
};

struct SqliteDatabase::WriteJob
{
    std::function<void(Connection&)> work;
    std::promise<void> done;
};

namespace {

using Connection = SqliteDatabase::Connection;

struct StatementDeleter
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

int authorize(void* context, int action, const char*, const char* name, const char*, const char*)
{
    auto* connection = static_cast<Connection*>(context);
    if (!connection->clientStatement)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        connection->refusal = "ATTACH and DETACH are not allowed";
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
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
    default:
        return SQLITE_OK;
    }
}

int checkDeadline(void* context)
{
    auto* connection = static_cast<Connection*>(context);
    if (Clock::now() > connection->deadline) {
        connection->timedOut = true;
        return 1;
    }
    return 0;
}

void execInternal(Connection& connection, const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(connection.db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        const int primary = rc & 0xFF;
        throw RequestError(primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? 503 : 500,
                           "database: " + text);
    }
}

// A quick run that would take longer than its budget: it stops, having changed nothing.
struct QuickRunTooSlow
{
};

[[noreturn]] void deadlinePassed(const Connection& connection, int timeoutMs)
{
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
    if (attempts == 0)
        connection->busySince = now;
    if (now - connection->busySince > std::chrono::seconds(5))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempts + 1, 20)));
    return 1;
}

// Turns an SQLite failure of a client statement into the status the client sees.
[[noreturn]] void throwStatementError(Connection& connection, int rc, int timeoutMs)
{
    const int primary = rc & 0xFF;
    if (primary == SQLITE_INTERRUPT && connection.timedOut)
        deadlinePassed(connection, timeoutMs);
    if (connection.quick && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED))
        throw QuickRunTooSlow();
    if (primary == SQLITE_AUTH && !connection.refusal.empty())
        throw RequestError(422, "statement refused: " + connection.refusal);
    const std::string message = sqlite3_errmsg(connection.db);
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw RequestError(503, "the database is busy: " + message);
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_READONLY:
        throw RequestError(503, "the database failed: " + message);
    case SQLITE_TOOBIG:
        throw RequestError(413, "statement refused: " + message);
    default:
        throw RequestError(422, "statement refused: " + message);
    }
}

// Keeps the authorizer on while a client's statement is prepared and run. A quick run has its
// budget as deadline.
class ClientScope
{
public:
    ClientScope(Connection& connection, int timeoutMs,
                std::optional<std::chrono::microseconds> quickBudget = std::nullopt)
        : m_connection(connection)
    {
        m_connection.clientStatement = true;
        m_connection.refusal.clear();
        m_connection.timedOut = false;
        m_connection.quick = quickBudget.has_value();
        m_connection.deadline =
            Clock::now() + (quickBudget ? *quickBudget : std::chrono::milliseconds(timeoutMs));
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

constexpr size_t kMaxPreparedPerConnection = 128;

// Prepares under the authorizer (the connection must be in a ClientScope).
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
    if (!raw)
        throw RequestError(422, "statement refused: the statement is empty");
    // A second guard beside the translator: SQLite must have read the whole text. Whatever it
    // left unread may only be blanks, semicolons or comments.
    const char* end = sql.data() + sql.size();
    while (tail && tail < end) {
        sqlite3_stmt* rest = nullptr;
        const char* next = nullptr;
        const int restRc =
            sqlite3_prepare_v2(connection.db, tail, static_cast<int>(end - tail), &rest, &next);
        sqlite3_finalize(rest);
        if (restRc != SQLITE_OK || rest || next == tail) {
            sqlite3_finalize(raw);
            throw RequestError(422, "statement refused: one statement per request; text "
                                    "after the statement was not read");
        }
        tail = next;
    }
    if (connection.prepared.size() >= kMaxPreparedPerConnection) {
        for (const auto& entry : connection.prepared)
            sqlite3_finalize(entry.second);
        connection.prepared.clear();
    }
    connection.prepared.emplace(sql, raw);
    return raw;
}

void bindParams(sqlite3_stmt* statement, const Params& params)
{
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        const char* rawName = sqlite3_bind_parameter_name(statement, i);
        const std::string name = rawName ? std::string(rawName + 1) : std::string();
        auto found = params.find(name);
        if (found == params.end()) {
            found = std::find_if(params.begin(), params.end(), [&](const auto& entry) {
                return asciiUpper(entry.first) == asciiUpper(name);
            });
        }
        if (found == params.end())
            throw RequestError(400, "parameter :" + name + " is missing");
        if (!found->second)
            sqlite3_bind_null(statement, i);
        else
            sqlite3_bind_text(statement, i, found->second->data(),
                              static_cast<int>(found->second->size()), SQLITE_TRANSIENT);
    }
}

ColumnKind kindOfResultColumn(sqlite3* db, sqlite3_stmt* statement, int column)
{
    const char* declType = sqlite3_column_decltype(statement, column);
    if (!declType)
        return ColumnKind{ColumnKind::Unknown};
    ColumnKind kind = kindOfDeclaredType(declType);
    if (kind.type == ColumnKind::Int32) {
        const char* table = sqlite3_column_table_name(statement, column);
        const char* origin = sqlite3_column_origin_name(statement, column);
        const char* schema = sqlite3_column_database_name(statement, column);
        int autoIncrement = 0;
        if (table && origin &&
            sqlite3_table_column_metadata(db, schema, table, origin, nullptr, nullptr, nullptr,
                                          nullptr, &autoIncrement) == SQLITE_OK &&
            autoIncrement)
            kind.type = ColumnKind::Identity;
    }
    return kind;
}

// Appends a blob as hex digits; a long one stops at the statement's deadline.
void appendHex(std::string& out, Connection& connection, sqlite3_stmt* statement, int column,
               const Limits& limits)
{
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
    static const char hex[] = "0123456789ABCDEF";
    const size_t start = out.size();
    out.resize(start + 2 * size);
    char* to = out.data() + start;
    constexpr size_t kChunk = 1 << 20;
    for (size_t i = 0; i < size; ++i) {
        if (i % kChunk == kChunk - 1 && Clock::now() > connection.deadline)
            deadlinePassed(connection, limits.statementTimeoutMs);
        to[2 * i] = hex[bytes[i] >> 4];
        to[2 * i + 1] = hex[bytes[i] & 15];
    }
}

// Reads one value of the current row into the answer. A text or blob that would not fit is
// refused before it is converted (a zeroblob is never built), and long conversions stop at the
// statement's deadline.
SqlValue readValue(Connection& connection, sqlite3_stmt* statement, int column,
                   const QueryAnswer& answer, const Limits& limits)
{
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        const auto bytes = static_cast<size_t>(sqlite3_column_bytes(statement, column));
        if ((type == SQLITE_BLOB ? 2 * bytes : bytes) > answer.room())
            throw answer.tooLarge();
    }
    switch (type) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const std::string_view view(text,
                                    static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        if (!isValidUtf8(view))
            throw RequestError(422, std::string("column ") +
                                        sqlite3_column_name(statement, column) +
                                        " holds text that is not valid UTF-8; cast binary "
                                        "values to hex (HEX(...)) or read them as they are");
        return SqlValue(view);
    }
    case SQLITE_BLOB: {
        std::string text;
        appendHex(text, connection, statement, column, limits);
        return SqlValue(std::move(text));
    }
    default:
        return SqlValue();
    }
}

// Steps through the whole result and writes the JSON answer.
std::string buildResult(Connection& connection, sqlite3_stmt* statement, const Limits& limits)
{
    const int count = sqlite3_column_count(statement);
    QueryAnswer answer(limits.maxResultBytes);
    for (int i = 0; i < count; ++i)
        answer.addColumn(sqlite3_column_name(statement, i),
                         kindOfResultColumn(connection.db, statement, i));
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throwStatementError(connection, rc, limits.statementTimeoutMs);
        // The whole row is measured before any of it is converted: a row of huge values is
        // refused at once, without building them.
        size_t rowBytes = 0;
        for (int i = 0; i < count; ++i) {
            const int type = sqlite3_column_type(statement, i);
            if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                rowBytes += (type == SQLITE_BLOB ? 2 : 1) *
                            static_cast<size_t>(sqlite3_column_bytes(statement, i));
        }
        if (answer.wouldPassLimit(rowBytes))
            throw answer.tooLarge();
        answer.beginRow();
        for (int i = 0; i < count; ++i) {
            const auto column = static_cast<size_t>(i);
            const ColumnKind::Type declared = answer.kind(column).type;
            if (sqlite3_column_type(statement, i) == SQLITE_BLOB &&
                (declared == ColumnKind::Unknown || declared == ColumnKind::Text ||
                 declared == ColumnKind::Memo)) {
                // Hex digits need no escaping: straight into the answer.
                answer.plainText(column, [&](std::string& out) {
                    appendHex(out, connection, statement, i, limits);
                });
                continue;
            }
            if (Clock::now() > connection.deadline)
                deadlinePassed(connection, limits.statementTimeoutMs);
            answer.value(column, readValue(connection, statement, i, answer, limits));
        }
        answer.endRow();
        if (answer.passedLimit())
            throw answer.tooLarge();
    }
    return answer.finish();
}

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

} // namespace

SqliteDatabase::SqliteDatabase(fs::path file, const Limits& limits)
    : m_file(std::move(file)), m_limits(limits)
{
    if (!fs::exists(m_file))
        throw std::runtime_error("database " + m_file.string() +
                                 " does not exist; create it with the create-database command");
    m_writer = openConnection(false);
    loadTables(*m_writer);
    m_writerThread = std::thread([this] { writerLoop(); });
}

SqliteDatabase::~SqliteDatabase()
{
    m_writes.stop();
    if (m_writerThread.joinable())
        m_writerThread.join();
}

void SqliteDatabase::createFile(const fs::path& file)
{
    if (fs::exists(file))
        throw std::runtime_error(file.string() + " already exists");
    // The file holds staff passwords: the owner alone may read it. SQLite gives the WAL and
    // shared-memory files the mode of the database file.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
    SqliteDatabase::Connection connection;
    if (sqlite3_open_v2(file.string().c_str(), &connection.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot create " + file.string() + ": " +
                                 sqlite3_errmsg(connection.db));
    try {
        registerSqlServerText(connection.db);
        execInternal(connection, "PRAGMA journal_mode=WAL");
        const std::string script = "BEGIN;\n" + warehouseSchemaSql() +
                                   "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                                   ";\nCOMMIT;";
        execInternal(connection, script.c_str());
    } catch (const RequestError& e) {
        throw std::runtime_error("cannot create " + file.string() + ": " + e.what());
    }
}

std::unique_ptr<SqliteDatabase::Connection> SqliteDatabase::openConnection(bool create) const
{
    auto connection = std::make_unique<Connection>();
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(m_file.string().c_str(), &connection->db, flags, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + m_file.string() + ": " +
                                 sqlite3_errmsg(connection->db));
    sqlite3* db = connection->db;
    sqlite3_busy_handler(db, waitWhileBusy, connection.get());
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    // No single value may outgrow an answer (a blob goes out as hex, twice its size).
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH,
                  static_cast<int>(std::min<size_t>(m_limits.maxResultBytes / 2, 1000000000)));
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH,
                  static_cast<int>(std::min<size_t>(m_limits.maxBodyBytes, 1000000000)));
    try {
        registerSqlServerText(db);
        execInternal(*connection, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot open " + m_file.string() + ": " + e.what());
    }
    sqlite3_set_authorizer(db, authorize, connection.get());
    sqlite3_progress_handler(db, 1000, checkDeadline, connection.get());
    return connection;
}

void SqliteDatabase::loadTables(Connection& connection)
{
    // Files made before this schema version, or by hand, get the text collation, the missing
    // tables and indexes.
    upgradeWarehouseSchema(connection.db, m_file.string());
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(connection.db,
                       "SELECT m.name, p.name, p.type FROM sqlite_schema AS m, "
                       "pragma_table_info(m.name) AS p WHERE m.type = 'table' AND m.name NOT "
                       "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY m.name, p.cid",
                       -1, &raw, nullptr);
    Statement statement(raw);
    if (!statement)
        throw std::runtime_error("cannot read the tables of " + m_file.string() + ": " +
                                 sqlite3_errmsg(connection.db));
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        const std::string table =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        KnownColumn column;
        column.name = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1));
        int autoIncrement = 0;
        sqlite3_table_column_metadata(connection.db, "main", table.c_str(), column.name.c_str(),
                                      nullptr, nullptr, nullptr, nullptr, &autoIncrement);
        column.kind = autoIncrement != 0 ? ColumnKind{ColumnKind::Identity}
                                         : kindOfDeclaredType(reinterpret_cast<const char*>(
                                               sqlite3_column_text(statement.get(), 2)));
        KnownTable& info = m_tables[asciiUpper(table)];
        info.name = table;
        info.columns.push_back(column);
    }
}

std::unique_ptr<SqliteDatabase::Connection> SqliteDatabase::acquireReader()
{
    {
        std::lock_guard lock(m_readersMutex);
        if (!m_readers.empty()) {
            auto connection = std::move(m_readers.back());
            m_readers.pop_back();
            return connection;
        }
    }
    return openConnection(false);
}

void SqliteDatabase::releaseReader(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(m_readersMutex);
    if (m_readers.size() < static_cast<size_t>(m_limits.threads))
        m_readers.push_back(std::move(connection));
}

std::string SqliteDatabase::query(const TranslatedSql& sql, const Params& params, bool mayWrite)
{
    auto reader = acquireReader();
    std::string answer;
    bool writes = false;
    {
        ClientScope scope(*reader, m_limits.statementTimeoutMs);
        ClientStatement statement(prepareClient(*reader, sql.text, m_limits.statementTimeoutMs));
        writes = !sqlite3_stmt_readonly(statement.get());
        if (!writes) {
            bindParams(statement.get(), params);
            answer = buildResult(*reader, statement.get(), m_limits);
        }
    }
    releaseReader(std::move(reader));
    if (!writes)
        return answer;
    if (!mayWrite)
        throw RequestError(403, "this database user may only read");
    runWrite([&](Connection& connection) {
        ClientScope scope(connection, m_limits.statementTimeoutMs);
        ClientStatement statement(prepareClient(connection, sql.text, m_limits.statementTimeoutMs));
        bindParams(statement.get(), params);
        answer = buildResult(connection, statement.get(), m_limits);
    });
    return answer;
}

std::optional<std::string> SqliteDatabase::runQuickly(const TranslatedSql& sql,
                                                      const Params& params,
                                                      std::chrono::microseconds budget)
{
    auto reader = acquireReader();
    std::optional<std::string> answer;
    try {
        ClientScope scope(*reader, m_limits.statementTimeoutMs, budget);
        ClientStatement statement(prepareClient(*reader, sql.text, m_limits.statementTimeoutMs));
        if (sqlite3_stmt_readonly(statement.get())) {
            bindParams(statement.get(), params);
            answer = buildResult(*reader, statement.get(), m_limits);
        }
    } catch (const QuickRunTooSlow&) {
    }
    releaseReader(std::move(reader));
    if (!answer)
        notQuick().add(sql.text); // it writes, or it would only spend its budget again
    return answer;
}

int64_t SqliteDatabase::execute(const TranslatedSql& sql, const Params& params)
{
    int64_t changes = 0;
    runWrite([&](Connection& connection) {
        ClientScope scope(connection, m_limits.statementTimeoutMs);
        ClientStatement statement(prepareClient(connection, sql.text, m_limits.statementTimeoutMs));
        bindParams(statement.get(), params);
        for (;;) {
            const int rc = sqlite3_step(statement.get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throwStatementError(connection, rc, m_limits.statementTimeoutMs);
        }
        changes = sqlite3_stmt_readonly(statement.get()) ? 0 : sqlite3_changes64(connection.db);
    });
    return changes;
}

std::vector<int64_t> SqliteDatabase::save(const std::vector<EntityInsert>& inserts,
                                          const std::vector<StockRequirement>& requirements)
{
    struct PreparedInsert
    {
        std::string sql;
        std::vector<SqlValue> values;
        bool fillHeading = false;
    };
    // A movement saved without its article's heading gets it from Artikel, so it falls into
    // the same stock group as the older movements at once, not only after the next report.
    const bool canFillHeading = m_tables.count("ARTIKEL") > 0;
    std::vector<PreparedInsert> prepared;
    for (CheckedInsert& insert : checkInserts(inserts, m_tables)) {
        PreparedInsert statement;
        statement.fillHeading = canFillHeading && insert.ledger && !insert.headingGiven;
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
        statement.values = std::move(insert.values);
        statement.sql = "INSERT INTO " + sqlQuoted(insert.table->name, '"') +
                        (columns.empty() ? " DEFAULT VALUES"
                                         : " (" + columns + ") VALUES (" + placeholders + ")");
        prepared.push_back(std::move(statement));
    }

    if (!requirements.empty() && m_tables.find("ARTIKELREGALPLATZBEWEGUNGEN") == m_tables.end())
        throw RequestError(422, "no such table: ArtikelRegalplatzBewegungen");

    std::vector<int64_t> ids;
    runWrite([&](Connection& connection) {
        ids.clear();
        // The writer holds the write lock from here to the commit, so no other save can take
        // the stock between this check and the inserts.
        for (const StockRequirement& requirement : requirements) {
            ClientScope scope(connection, m_limits.statementTimeoutMs);
            ClientStatement statement(prepareClient(
                connection,
                "SELECT TOTAL(Menge) FROM ArtikelRegalplatzBewegungen WHERE Artikelnummer = ?1 "
                "AND Lager = ?2 AND Regalplatz = ?3",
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
        for (const PreparedInsert& insert : prepared) {
            ClientScope scope(connection, m_limits.statementTimeoutMs);
            ClientStatement statement(
                prepareClient(connection, insert.sql, m_limits.statementTimeoutMs));
            for (size_t k = 0; k < insert.values.size(); ++k)
                bindValue(statement.get(), static_cast<int>(k + 1), insert.values[k]);
            const int rc = sqlite3_step(statement.get());
            if (rc != SQLITE_DONE)
                throwStatementError(connection, rc, m_limits.statementTimeoutMs);
            ids.push_back(sqlite3_last_insert_rowid(connection.db));
            if (insert.fillHeading) {
                ClientStatement heading(prepareClient(
                    connection,
                    "UPDATE ArtikelRegalplatzBewegungen SET Artikelueberschrift = (SELECT "
                    "Artikel.Artikelueberschrift FROM Artikel WHERE Artikel.Artikelnummer = "
                    "ArtikelRegalplatzBewegungen.Artikelnummer LIMIT 1) WHERE ID = ?1",
                    m_limits.statementTimeoutMs));
                sqlite3_bind_int64(heading.get(), 1, ids.back());
                const int done = sqlite3_step(heading.get());
                if (done != SQLITE_DONE)
                    throwStatementError(connection, done, m_limits.statementTimeoutMs);
            }
        }
    });
    return ids;
}

void SqliteDatabase::runWrite(std::function<void(Connection&)> work)
{
    WriteJob job;
    job.work = std::move(work);
    m_writes.submit(job);
}

void SqliteDatabase::writerLoop()
{
    constexpr size_t kMaxBatch = 256;
    Connection& connection = *m_writer;
    for (;;) {
        std::vector<WriteJob*> batch = m_writes.take(kMaxBatch);
        if (batch.empty())
            return;

        // Jobs whose work is done but whose commit is still to come.
        std::vector<WriteJob*> pending;
        bool inTransaction = false;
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
            if (!inTransaction && !begin()) {
                std::vector<WriteJob*> rest(batch.begin() + static_cast<long>(i), batch.end());
                failJobs(rest, RequestError(503, "the database is busy"));
                break;
            }
            try {
                execInternal(connection, "SAVEPOINT job");
                job->work(connection);
                execInternal(connection, "RELEASE job");
                pending.push_back(job);
            } catch (...) {
                if (sqlite3_get_autocommit(connection.db)) {
                    // SQLite rolled the whole transaction back (an interrupt, a full disk):
                    // the jobs before this one are gone too.
                    inTransaction = false;
                    failJobs(pending, RequestError(503, "the transaction was rolled back by the "
                                                        "database; nothing was written"));
                } else {
                    try {
                        execInternal(connection, "ROLLBACK TO job; RELEASE job");
                    } catch (...) {
                    }
                }
                job->done.set_exception(std::current_exception());
            }
        }
        if (inTransaction) {
            try {
                execInternal(connection, "COMMIT");
            } catch (const RequestError& e) {
                try {
                    execInternal(connection, "ROLLBACK");
                } catch (...) {
                }
                failJobs(pending, RequestError(503, std::string("commit failed: ") + e.what()));
            }
        }
        for (WriteJob* job : pending)
            job->done.set_value();
    }
}

} // namespace brelo::server
