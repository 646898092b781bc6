/*
 * Serves one SQLite file through a writer connection, a pool of reader connections and a
 * connection for checkpoints. query and execute prepare a statement on a reader first and let
 * SQLite say whether it writes; if it does, it is prepared again on the connection runWrite
 * provides. runQuickly stays on a reader and gives no answer when the statement writes or exceeds
 * its budget. The pool is shared between threads under m_readersMutex. A connection goes back to
 * it after its statement has been reset and its ClientScope has ended.
 */
#include "sqlitedatabase.h"

#include "asciitext.h"
#include "requesterror.h"
#include "sqliteconnection.h"
#include "sqlitederived.h"
#include "sqliteschema.h"
#include "sqlservertext.h"
#include "walcheckpointer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace brelo::server {

namespace fs = std::filesystem;
using namespace sqlitedb;

// The order matters. The writer connection upgrades the schema and reads the tables before the
// other connections are opened. The checkpointer watches the writer before the thread can write,
// and the thread starts last, so the constructor has m_writer to itself until then.
SqliteDatabase::SqliteDatabase(fs::path file, const Limits& limits)
    : m_file(std::move(file)), m_limits(limits)
{
    if (!fs::exists(m_file))
        throw std::runtime_error("database " + m_file.string() +
                                 " does not exist; create it with the create-database command");
    m_writer = openConnection(false);
    loadTables(*m_writer);
    m_checkpointConnection = openConnection(false);
    m_checkpointer = std::make_unique<WalCheckpointer>(m_checkpointConnection->db);
    m_checkpointer->watch(m_writer->db);
    m_writerThread = std::thread([this] { writerLoop(); });
}

// The queue is stopped and the thread joined first, so nobody uses m_writer any more. The writer
// is then detached from the checkpointer before that is destroyed, and the checkpointer goes
// before the connection it was built on is closed.
SqliteDatabase::~SqliteDatabase()
{
    m_writes.stop();
    if (m_writerThread.joinable())
        m_writerThread.join();
    WalCheckpointer::unwatch(m_writer->db);
    m_checkpointer.reset();
}

bool SqliteDatabase::answers(std::chrono::milliseconds budget)
{
    // A fresh connection, as a new client would get: it also notices a file that is gone or
    // cannot be read any more, and a lock that another process holds.
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a missing file is a failure and is not replaced by an
    // empty database.
    bool ok = sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, static_cast<int>(budget.count()));
        // SQLite puts off reading the file until a statement needs it, so opening alone would
        // prove little. This query has to read the schema and take a read lock; `budget` limits
        // the wait for a lock, not the run itself.
        ok = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) ==
             SQLITE_OK;
    }
    // A failed open usually leaves a handle too, so it is closed in both cases. Closing null does
    // nothing.
    sqlite3_close_v2(db);
    return ok;
}

// Works on a connection of its own, without the settings of openConnection. Failures reach the
// caller as std::runtime_error, because no request is being answered.
void SqliteDatabase::createFile(const fs::path& file)
{
    if (fs::exists(file))
        throw std::runtime_error(file.string() + " already exists");
    // The file holds staff passwords: the owner alone may read it. SQLite gives the WAL and
    // shared-memory files the mode of the database file.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL also catches a file that appeared after the check above. The umask can take bits away
    // from the requested 0600, so fchmod sets the mode exactly.
    if (fd < 0)
        throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
    // SQLite treats the empty file just made as a new database. The Connection's destructor closes
    // the handle, also when an exception leaves this function.
    SqliteDatabase::Connection connection;
    if (sqlite3_open_v2(file.string().c_str(), &connection.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot create " + file.string() + ": " +
                                 sqlite3_errmsg(connection.db));
    try {
        registerSqlServerText(connection.db);
        // The journal mode cannot change to WAL inside a transaction, so this runs before the
        // script's BEGIN. The file remembers the mode.
        execInternal(connection, "PRAGMA journal_mode=WAL");
        // user_version is part of the transaction like the tables, so the file gets the whole
        // schema together with its version number, or neither.
        const std::string script = "BEGIN;\n" + newFileSchemaSql() +
                                   "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                                   ";\nCOMMIT;";
        execInternal(connection, script.c_str());
    } catch (const RequestError& e) {
        throw std::runtime_error("cannot create " + file.string() + ": " + e.what());
    }
}

// SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so one thread at a time
// may use the result. The callbacks keep the raw address of the Connection; it stays valid while
// the unique_ptr is moved in and out of the pool, because the object itself does not move.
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
    // Defensive mode refuses ordinary SQL that could damage the file, such as direct writes to the
    // shadow tables behind a search index.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // With both DQS settings off, a name in double quotes that matches no column is an error;
    // SQLite would otherwise take it as a string, so a misspelt "Nmae" would compare as text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Functions and virtual tables not marked as harmless are then barred from triggers, views and
    // other parts of the schema.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // A second barrier to ATTACH beside the authorizer, and one that holds outside a ClientScope
    // too.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    // No single value may outgrow an answer (a blob goes out as hex, twice its size). The
    // file's own schema (its triggers run to a few kB) must still be readable.
    sqlite3_limit(
        db, SQLITE_LIMIT_LENGTH,
        static_cast<int>(std::clamp<size_t>(m_limits.maxResultBytes / 2, 65536, 1000000000)));
    // The cap of 1000000000 keeps the size within an int before the cast, as it does for the value
    // limit above.
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH,
                  static_cast<int>(std::min<size_t>(m_limits.maxBodyBytes, 1000000000)));
    try {
        registerSqlServerText(db);
        // In WAL mode FULL syncs the log at each commit, so a commit that was reported survives a
        // power failure.
        execInternal(*connection, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot open " + m_file.string() + ": " + e.what());
    }
    // Installed once per connection, but it refuses nothing until a ClientScope sets
    // clientStatement.
    sqlite3_set_authorizer(db, authorize, connection.get());
    // The clock is read once per about 1000 virtual machine instructions: often enough for a short
    // budget, seldom enough to cost little.
    sqlite3_progress_handler(db, 1000, checkDeadline, connection.get());
    return connection;
}

// Fills m_tables, keyed by the name in upper case so that lookups can ignore case. It runs from
// the constructor before the writer thread exists, so it takes no lock.
void SqliteDatabase::loadTables(Connection& connection)
{
    // Files made before this schema version, or by hand, get the text collation, the missing
    // tables and indexes.
    upgradeWarehouseSchema(connection.db, m_file.string());
    sqlite3_stmt* raw = nullptr;
    // The join gives one row per column, and p.cid keeps the columns in their declared order. The
    // underscore is escaped because LIKE takes a bare one for any character, which would also drop
    // a table named "sqliteX".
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
        // The server's own tables (the booking keys, the derived data) are no tables a save may
        // name.
        if (isDerivedTable(table))
            continue;
        KnownColumn column;
        column.name = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1));
        int autoIncrement = 0;
        // table_info does not report AUTOINCREMENT, so the flag is asked for separately. It
        // outranks the declared type: such a column counts as Identity, not as a plain integer.
        sqlite3_table_column_metadata(connection.db, "main", table.c_str(), column.name.c_str(),
                                      nullptr, nullptr, nullptr, nullptr, &autoIncrement);
        column.kind = autoIncrement != 0 ? ColumnKind{ColumnKind::Identity}
                                         : kindOfDeclaredType(reinterpret_cast<const char*>(
                                               sqlite3_column_text(statement.get(), 2)));
        // The first column of a table creates the entry, and later rows append to it.
        KnownTable& info = m_tables[asciiUpper(table)];
        info.name = table;
        info.columns.push_back(column);
    }
    // Articles another program changed while the server was away.
    updateArticleSearch(connection);
}

// Never waits for a free reader: with an empty pool a new connection is opened. That happens after
// the lock is released, so a slow open does not hold up threads returning theirs. Taking from the
// back reuses the connection returned last, with its prepared statements.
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

// Keeps at most m_limits.threads idle readers; a surplus one is closed as the parameter goes out
// of scope. If a request ends in an exception, this call is skipped and its reader is closed
// instead of pooled.
void SqliteDatabase::releaseReader(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(m_readersMutex);
    if (m_readers.size() < static_cast<size_t>(m_limits.threads))
        m_readers.push_back(std::move(connection));
}

std::string SqliteDatabase::query(const TranslatedSql& sql, const Params& params, bool mayWrite,
                                  const AnswerOptions& options)
{
    const std::string& text = statementText(sql, params);
    auto reader = acquireReader();
    std::string answer;
    bool writes = false;
    {
        ClientScope scope(*reader, m_limits.statementTimeoutMs);
        // Declared after the scope and so destroyed before it: the statement is reset while the
        // client rules still apply.
        ClientStatement statement(prepareClient(*reader, text, m_limits.statementTimeoutMs));
        // Known once the statement is prepared, before any step, so a writing statement changes
        // nothing on the reader.
        writes = !sqlite3_stmt_readonly(statement.get());
        if (!writes) {
            bindParams(statement.get(), params);
            answer = buildResult(*reader, statement.get(), sql.columns, m_limits, options);
        }
    }
    // Given back before the write starts, so the request does not keep a reader while it waits for
    // the writer.
    releaseReader(std::move(reader));
    if (!writes)
        return answer;
    if (!mayWrite)
        throw RequestError::refused(403, "this database user may only read");
    // Never streamed: a client that reads slowly must not hold the writer.
    runWrite([&](Connection& connection) {
        ClientScope scope(connection, m_limits.statementTimeoutMs);
        // Prepared anew because a statement belongs to the connection that compiled it.
        ClientStatement statement(prepareClient(connection, text, m_limits.statementTimeoutMs));
        bindParams(statement.get(), params);
        AnswerOptions whole;
        whole.form = options.form;
        answer = buildResult(connection, statement.get(), sql.columns, m_limits, whole);
    });
    return answer;
}

std::optional<std::string> SqliteDatabase::runQuickly(const TranslatedSql& sql,
                                                      const Params& params,
                                                      std::chrono::microseconds budget,
                                                      AnswerForm form)
{
    const std::string& text = statementText(sql, params);
    auto reader = acquireReader();
    std::optional<std::string> answer;
    try {
        ClientScope scope(*reader, m_limits.statementTimeoutMs, budget);
        ClientStatement statement(prepareClient(*reader, text, m_limits.statementTimeoutMs));
        // For a writing statement `answer` stays empty, which the caller sees as no answer. Errors
        // other than QuickRunTooSlow leave the function as they would from query.
        if (sqlite3_stmt_readonly(statement.get())) {
            bindParams(statement.get(), params);
            AnswerOptions options;
            options.form = form;
            answer = buildResult(*reader, statement.get(), sql.columns, m_limits, options);
        }
    } catch (const QuickRunTooSlow&) {
    }
    // Reached after a stopped run as well: unwinding has reset the statement and the deadline, so
    // the reader can be used again.
    releaseReader(std::move(reader));
    // sql.text is recorded, not `text`, which may be the narrowed form and so depends on the
    // parameters of this one call.
    if (!answer)
        notQuick().add(sql.text); // it writes, or it would only spend its budget again
    return answer;
}

int64_t SqliteDatabase::execute(const TranslatedSql& sql, const Params& params)
{
    const std::string& text = statementText(sql, params);
    // A statement that writes nothing (the heading refresh, which the file keeps in step
    // itself) runs beside the writer, never waiting for it nor holding it up.
    {
        auto reader = acquireReader();
        bool readOnly = false;
        {
            ClientScope scope(*reader, m_limits.statementTimeoutMs);
            ClientStatement statement(prepareClient(*reader, text, m_limits.statementTimeoutMs));
            readOnly = sqlite3_stmt_readonly(statement.get());
            if (readOnly) {
                bindParams(statement.get(), params);
                // Rows are stepped through and dropped; running to SQLITE_DONE brings out errors
                // that appear late in the result.
                for (;;) {
                    const int rc = sqlite3_step(statement.get());
                    if (rc == SQLITE_DONE)
                        break;
                    if (rc != SQLITE_ROW)
                        throwStatementError(*reader, rc, m_limits.statementTimeoutMs);
                }
            }
        }
        releaseReader(std::move(reader));
        if (readOnly)
            return 0;
    }
    int64_t changes = 0;
    runWrite([&](Connection& connection) {
        ClientScope scope(connection, m_limits.statementTimeoutMs);
        ClientStatement statement(prepareClient(connection, text, m_limits.statementTimeoutMs));
        bindParams(statement.get(), params);
        // A statement with RETURNING yields rows before it is done, so SQLITE_ROW is not an error
        // here either.
        for (;;) {
            const int rc = sqlite3_step(statement.get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throwStatementError(connection, rc, m_limits.statementTimeoutMs);
        }
        // Read inside the write, before another statement on this connection replaces the count.
        // It covers the rows the statement changed itself, not those its triggers changed.
        changes = sqlite3_changes64(connection.db);
    });
    return changes;
}

} // namespace brelo::server
