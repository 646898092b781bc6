/*
 * Keeps the local settings in one encrypted SQLite file. Each operation that reads or writes the
 * file builds a Connection, which opens and keys it, runs Statements on that connection and leaves
 * the closing to the destructors, so no handle outlives the call. Changes to the row run inside a
 * Transaction, declared after its Connection and committed explicitly at the end. Failures go to
 * fail(), which throws a StoreError worded from the path, the Action and the reason.
 */
#include "config/localsettingsstore.h"

#include "common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

namespace {

// SQLite does not enforce the lengths given with NVARCHAR, so a longer text is stored whole. Only
// ID is declared NOT NULL; load() has to cope with NULL in the other columns.
const char* const kCreateTable =
    "CREATE TABLE LOCALSYSDAT (ID INTEGER NOT NULL PRIMARY KEY, HostPrefix NVARCHAR(10),Host "
    "NVARCHAR(50),HostPort NVARCHAR(10),RemoteDbUser NVARCHAR(50),RemoteDbPassword "
    "NVARCHAR(50),Personalnummer NVARCHAR(50),LoginName NVARCHAR(50),LoginPassword "
    "NVARCHAR(50),AutomatischeAnmeldung NVARCHAR(1), InstanzID NVARCHAR(50), SonstigeSettings "
    "TEXT)";

// What was being attempted when something failed; it picks the participle in the message of
// fail().
enum class Action
{
    Create,
    Open,
    Read,
    Write
};

QString actionText(Action action)
{
    switch (action) {
    case Action::Create:
        return QStringLiteral("angelegt");
    case Action::Open:
        return QStringLiteral("geöffnet");
    case Action::Read:
        return QStringLiteral("gelesen");
    case Action::Write:
        return QStringLiteral("geschrieben");
    }
    return {};
}

// Does not return, so callers need no code after it. The three texts go into a single arg() call,
// so a path that happens to contain "%2" is not taken for a place marker.
[[noreturn]] void fail(const QString& path, Action action, const QString& reason)
{
    throw StoreError(QStringLiteral("Die lokale Einstellungsdatenbank %1 kann nicht %2 werden: %3")
                         .arg(QDir::toNativeSeparators(path), actionText(action), reason));
}

QString quotedLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// One open connection to the store file, closed when it goes out of scope.
class Connection
{
public:
    // Opens, keys and probes the file, in that order. With mayCreate false a missing file is
    // refused, since SQLite would otherwise need the create flag to go on.
    Connection(const QString& path, const QString& password, bool mayCreate) : m_path(path)
    {
        const Action action = mayCreate ? Action::Create : Action::Open;
        if (!mayCreate && !QFileInfo::exists(path))
            fail(path, action, QStringLiteral("die Datei existiert nicht"));
        const int flags = SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0);
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
        try {
            if (rc != SQLITE_OK)
                fail(path, action, errorText());
            // The key has to be in place before the first page is read; the
            // cipher pragma answers with a notice row, which nothing here prints.
            exec("PRAGMA key = " + quotedLiteral(password).toUtf8(), action);
            exec("PRAGMA cipher = 'aes-128-cbc'", action);
            // A wrong key or a damaged first page shows here, before anything
            // is written.
            exec("SELECT count(*) FROM sqlite_master", action);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the handle is
            // closed here. SQLite usually gives a handle even when opening fails, and closing a
            // null one does nothing.
            sqlite3_close(m_db);
            throw;
        }
    }

    ~Connection() { sqlite3_close(m_db); }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs SQL whose result rows are of no interest: no callback is passed, so they are dropped.
    // Use Statement where values have to be bound or read.
    void exec(const QByteArray& sql, Action action)
    {
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(m_path, action, errorText());
    }

    // Describes the latest failed call on this connection, so it has to be read before the next
    // one. A null handle means that SQLite could not allocate it, hence the out of memory text.
    QString errorText() const
    {
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                    : QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM));
    }

    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

// A prepared statement with its parameters bound by position.
class Statement
{
public:
    // The connection is kept by reference and has to outlive the statement; sqlite3_close()
    // refuses to close while a statement is not finalized. If preparing fails, m_stmt stays null
    // and there is nothing to finalize.
    Statement(Connection& connection, const char* sql, Action action)
        : m_connection(connection), m_action(action)
    {
        if (sqlite3_prepare_v2(connection.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail(connection.path(), action, connection.errorText());
    }

    ~Statement() { sqlite3_finalize(m_stmt); }

    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Positions count from 1, as in ?1. Only a missing value is stored as NULL; an empty text is
    // stored as a text of length 0.
    void bind(int index, const std::optional<QString>& value)
    {
        int rc = SQLITE_OK;
        if (value) {
            const QByteArray utf8 = value->toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, because utf8 is gone before step()
            // runs.
            rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()),
                                   SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(m_stmt, index);
        }
        check(rc);
    }

    void bind(int index, sqlite3_int64 value) { check(sqlite3_bind_int64(m_stmt, index, value)); }

    // True while there is a row.
    bool step()
    {
        // An INSERT or UPDATE is done after its first step and gives no row, so its callers ignore
        // the result; a failure throws instead of returning false.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(m_connection.path(), m_action, m_connection.errorText());
        return false;
    }

    int columnCount() const { return sqlite3_column_count(m_stmt); }
    QString columnName(int column) const
    {
        return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
    }
    std::optional<QString> text(int column) const
    {
        // The type is asked for first, since reading the text may convert the value and a null
        // pointer alone would not tell NULL from a failure.
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        // The byte count is taken after the text, so that it belongs to the UTF-8 form. SQLite
        // owns the bytes and may drop them at the next step, hence the copy into a QString.
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    sqlite3_int64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail(m_connection.path(), m_action, m_connection.errorText());
    }

    Connection& m_connection;
    Action m_action;
    sqlite3_stmt* m_stmt = nullptr;
};

// Rolls back unless committed, so a failed write leaves the row as it was.
class Transaction
{
public:
    explicit Transaction(Connection& connection) : m_connection(connection)
    {
        // Takes the write lock at once, so that no other connection can write between the lookup
        // of the row and the change based on it.
        m_connection.exec("BEGIN IMMEDIATE", Action::Write);
    }
    ~Transaction()
    {
        // Calls SQLite directly, because exec() would throw on failure and a destructor must not.
        if (!m_committed)
            sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        // The flag follows the COMMIT: when exec() throws, it is still false and the destructor
        // rolls back.
        m_connection.exec("COMMIT", Action::Write);
        m_committed = true;
    }

private:
    Connection& m_connection;
    bool m_committed = false;
};

// The key of the row every operation works on: the first one the table gives.
sqlite3_int64 firstRowId(Connection& connection, Action action)
{
    Statement query(connection, "SELECT ID FROM LOCALSYSDAT", action);
    // An empty table is an error here; ensureDefaultRow() is the operation that fills it and has
    // to have run before.
    if (!query.step())
        fail(connection.path(), action,
             QStringLiteral("die Tabelle LOCALSYSDAT enthält keine Zeile"));
    return query.integer(0);
}

} // namespace

LocalSettingsStore::LocalSettingsStore(QString path)
    : LocalSettingsStore(std::move(path), QStringLiteral(BRELOLAGER_STORE_PASSWORD))
{
}

LocalSettingsStore::LocalSettingsStore(QString path, QString password)
    : m_path(std::move(path)), m_password(std::move(password))
{
}

bool LocalSettingsStore::fileExists() const
{
    return QFileInfo::exists(m_path);
}

void LocalSettingsStore::create()
{
    // This refusal stands outside the try block, so the removal below does not touch the file that
    // was found.
    if (fileExists())
        fail(m_path, Action::Create, QStringLiteral("die Datei existiert bereits"));
    try {
        // When something throws, the connection is destroyed before the catch block runs, so the
        // file is closed by the time it is removed.
        Connection connection(m_path, m_password, true);
        connection.exec(kCreateTable, Action::Create);
    } catch (const StoreError&) {
        // A half-made file would be taken for the store at the next start.
        QFile::remove(m_path);
        throw;
    }
}

void LocalSettingsStore::ensureDefaultRow(const QString& defaultSonstigeSettings)
{
    Connection connection(m_path, m_password, false);
    Transaction transaction(connection);
    {
        // The inner block finalizes the query before the insert is prepared. Returning from it
        // rolls back a transaction that has changed nothing.
        Statement query(connection, "SELECT ID FROM LOCALSYSDAT", Action::Read);
        if (query.step())
            return;
    }
    // InstanzID is not listed, so it starts as NULL and load() gives no value for it until
    // saveServerAndUser() has written one.
    Statement insert(connection,
                     "INSERT INTO LOCALSYSDAT (ID, HostPrefix, Host, HostPort, RemoteDbUser, "
                     "RemoteDbPassword, Personalnummer, LoginName, LoginPassword, "
                     "AutomatischeAnmeldung, SonstigeSettings) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                     Action::Write);
    insert.bind(1, sqlite3_int64(1));
    insert.bind(2, QStringLiteral("http://"));
    insert.bind(3, unsetHost());
    insert.bind(4, QString(""));
    insert.bind(5, QStringLiteral("dbuser"));
    insert.bind(6, QStringLiteral("quellbox"));
    insert.bind(7, QStringLiteral("1000"));
    insert.bind(8, QStringLiteral("LoginName"));
    insert.bind(9, QStringLiteral("Torwache"));
    insert.bind(10, QStringLiteral("0"));
    insert.bind(11, defaultSonstigeSettings);
    insert.step();
    transaction.commit();
}

LocalSysdatRow LocalSettingsStore::load()
{
    Connection connection(m_path, m_password, false);
    Statement query(connection, "SELECT * FROM LOCALSYSDAT", Action::Read);
    if (!query.step())
        fail(m_path, Action::Read, QStringLiteral("die Tabelle LOCALSYSDAT enthält keine Zeile"));

    LocalSysdatRow row;
    const std::pair<const char*, QString*> textColumns[] = {
        {"HostPrefix", &row.HostPrefix},
        {"Host", &row.Host},
        {"HostPort", &row.HostPort},
        {"RemoteDbUser", &row.RemoteDbUser},
        {"RemoteDbPassword", &row.RemoteDbPassword},
        {"Personalnummer", &row.Personalnummer},
        {"LoginName", &row.LoginName},
        {"LoginPassword", &row.LoginPassword},
        {"AutomatischeAnmeldung", &row.AutomatischeAnmeldung},
        {"SonstigeSettings", &row.SonstigeSettings},
    };
    // Finds a column by its name, ignoring case, so neither the order of the columns in the file
    // nor additional ones matter. A missing column throws with its name in the message.
    const auto columnIndex = [&](const char* name) {
        for (int i = 0; i < query.columnCount(); ++i) {
            if (query.columnName(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return i;
        }
        fail(m_path, Action::Read, QStringLiteral("die Spalte %1 fehlt").arg(QLatin1String(name)));
    };
    for (const auto& [name, target] : textColumns)
        *target = query.text(columnIndex(name)).value_or(QString());
    row.InstanzID = query.text(columnIndex("InstanzID"));
    return row;
}

// Looks up the row's ID and updates by it within one transaction, so the change hits the same row
// that was found.
void LocalSettingsStore::saveAdditional(const QString& sonstigeSettings)
{
    Connection connection(m_path, m_password, false);
    Transaction transaction(connection);
    const sqlite3_int64 id = firstRowId(connection, Action::Write);
    Statement update(connection, "UPDATE LOCALSYSDAT SET SonstigeSettings = ?1 WHERE ID = ?2",
                     Action::Write);
    update.bind(1, sonstigeSettings);
    update.bind(2, id);
    update.step();
    transaction.commit();
}

// Replaces the columns together or not at all. values.SonstigeSettings is ignored, so a row from
// serverAndUserRow(), which leaves it empty, does not erase the stored text. The other fields must
// all be filled in, since an empty one overwrites what is stored.
void LocalSettingsStore::saveServerAndUser(const LocalSysdatRow& values)
{
    Connection connection(m_path, m_password, false);
    Transaction transaction(connection);
    const sqlite3_int64 id = firstRowId(connection, Action::Write);
    Statement update(connection,
                     "UPDATE LOCALSYSDAT SET HostPrefix = ?1, Host = ?2, HostPort = ?3, "
                     "RemoteDbUser = ?4, RemoteDbPassword = ?5, Personalnummer = ?6, "
                     "LoginName = ?7, LoginPassword = ?8, AutomatischeAnmeldung = ?9, "
                     "InstanzID = ?10 WHERE ID = ?11",
                     Action::Write);
    update.bind(1, values.HostPrefix);
    update.bind(2, values.Host);
    update.bind(3, values.HostPort);
    update.bind(4, values.RemoteDbUser);
    update.bind(5, values.RemoteDbPassword);
    update.bind(6, values.Personalnummer);
    update.bind(7, values.LoginName);
    update.bind(8, values.LoginPassword);
    update.bind(9, values.AutomatischeAnmeldung);
    // A row without a tenant value writes NULL, one with an empty tenant writes an empty text.
    update.bind(10, values.InstanzID);
    update.bind(11, id);
    update.step();
    transaction.commit();
}
