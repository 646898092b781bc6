/*
 * Checks the local settings store against real encrypted SQLite files, each test in a temporary
 * folder of its own. The tests act through the store and then look at the file from outside,
 * either through a direct SQLite connection with the same key or as raw bytes, so a mistake in the
 * store's own reading cannot hide one in its writing. Failures are provoked by running an
 * operation that must throw and examining the error text. The operations that need an existing
 * file sit in one list, which the data functions refer to by index.
 */
#include "config/localsettingsstore.h"

#include "common/errors.h"
#include "config/sonstigesettings.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

namespace {

const QString kPassword = QStringLiteral("Testkennwort");

// Compared character by character with the text SQLite keeps in sqlite_master, so even the uneven
// blanks after the commas matter.
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE LOCALSYSDAT (ID INTEGER NOT NULL PRIMARY KEY, HostPrefix NVARCHAR(10),Host "
    "NVARCHAR(50),HostPort NVARCHAR(10),RemoteDbUser NVARCHAR(50),RemoteDbPassword "
    "NVARCHAR(50),Personalnummer NVARCHAR(50),LoginName NVARCHAR(50),LoginPassword "
    "NVARCHAR(50),AutomatischeAnmeldung NVARCHAR(1), InstanzID NVARCHAR(50), SonstigeSettings "
    "TEXT)");

// Every column of the row in table order; NULL shows as "<NULL>".
const char* const kSelectRow =
    "SELECT ID, HostPrefix, Host, HostPort, RemoteDbUser, RemoteDbPassword, Personalnummer, "
    "LoginName, LoginPassword, AutomatischeAnmeldung, IFNULL(InstanzID, '<NULL>'), "
    "SonstigeSettings FROM LOCALSYSDAT";

// The text comes from the program's own conversion of a record, so the expected row follows when
// the defaults change.
QString defaultSonstigeSettings()
{
    TSonstigeSettingsR record;
    SONSTleeren(record);
    SettingsLines list;
    SONSTLISTfromRECORD(record, list);
    return list.text();
}

// The order is that of the columns in kSelectRow. Index 11, the last, is SonstigeSettings, which a
// later test replaces by that number.
QStringList defaultRow()
{
    return {"1",    "http://",   "IPADRESSE EINTRAGEN",
            "",     "dbuser",    "quellbox",
            "1000", "LoginName", "Torwache",
            "0",    "<NULL>",    defaultSonstigeSettings()};
}

// Direct access to the file, bypassing the store, to see what it really holds.
class RawFile
{
public:
    explicit RawFile(const QString& path, const QString& password = kPassword,
                     bool withCipher = true)
    {
        // Without SQLITE_OPEN_CREATE a missing file is not created by looking at it.
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // The key has to be set before anything reads the file. A wrong key or cipher shows only
        // at the first query, not here.
        exec("PRAGMA key = '" + password.toUtf8() + "'");
        if (withCipher)
            exec("PRAGMA cipher = 'aes-128-cbc'");
    }
    // Used as a temporary, the object closes the file at the end of the statement, before the
    // store opens it or its bytes are read.
    ~RawFile() { sqlite3_close(m_db); }

    bool exec(const QByteArray& sql)
    {
        return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // All rows, each as the texts of its columns; empty on an error.
    QList<QStringList> rows(const char* sql)
    {
        QList<QStringList> result;
        sqlite3_stmt* stmt = nullptr;
        // An empty list can mean an error or a table without rows; where the difference matters,
        // the caller also looks at error().
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return result;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // SQLite returns a null pointer for NULL, which becomes an empty string here. That
                // is why kSelectRow turns a NULL InstanzID into a visible text.
                row << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
            }
            result << row;
        }
        // The statement must be finalized before the destructor runs, because sqlite3_close
        // refuses to close a connection that still has one.
        sqlite3_finalize(stmt);
        return result;
    }

    // SQLite keeps the message of the latest call only, so ask right after the query that failed.
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3* m_db = nullptr;
};

// Comparing bytes also reveals a write that leaves the rows as they were.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

using Operation = std::function<void(LocalSettingsStore&)>;

// The operations that need a readable file, including the two that save. create() is not among
// them because it needs the file to be absent. The data functions pass only the index, and the
// test builds the list again to look it up, so the order must be the same at each call.
QList<std::pair<const char*, Operation>> readingOperations()
{
    return {
        {"ensureDefaultRow", [](LocalSettingsStore& s) { s.ensureDefaultRow("x"); }},
        {"load", [](LocalSettingsStore& s) { s.load(); }},
        {"saveAdditional", [](LocalSettingsStore& s) { s.saveAdditional("x"); }},
        {"saveServerAndUser", [](LocalSettingsStore& s) { s.saveServerAndUser({}); }},
    };
}

} // namespace

class TestLocalSettingsStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    QString m_path;

    // Makes a new store on the current m_path at each call. Tests that save through one and load
    // through another thus see what reached the file, not what an object remembers.
    LocalSettingsStore store(const QString& password = kPassword)
    {
        return LocalSettingsStore(m_path, password);
    }

    void createWithDefaultRow()
    {
        LocalSettingsStore s = store();
        s.create();
        s.ensureDefaultRow(defaultSonstigeSettings());
    }

    QList<QStringList> storedRows() { return RawFile(m_path).rows(kSelectRow); }

    // Runs an operation that must fail and returns the error text.
    static QString failure(const Operation& operation, LocalSettingsStore s)
    {
        // Only StoreError is caught; another kind of exception is not taken for a reported
        // failure.
        try {
            operation(s);
        } catch (const StoreError& e) {
            return e.message();
        }
        // Empty means that the operation did not throw, so callers must check for a text that is
        // not empty.
        return {};
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Qt Test runs this before each test function and again before each data row, so damage done
    // to a file in one row cannot reach the next.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("brelolager.db"));
    }

    void cleanup()
    {
        // Deleting the object also removes the folder with its files.
        delete m_dir;
        m_dir = nullptr;
    }

    void createAndDefaultRow()
    {
        LocalSettingsStore s = store();
        QVERIFY(!s.fileExists());
        s.create();
        QVERIFY(s.fileExists());
        // Exactly one entry is expected: an INTEGER PRIMARY KEY needs no index of its own, and the
        // store must add no other tables.
        QCOMPARE(RawFile(m_path).rows("SELECT type, name, sql FROM sqlite_master"),
                 (QList<QStringList>{{"table", "LOCALSYSDAT", kCreateTable}}));
        QCOMPARE(storedRows().size(), 0);

        s.ensureDefaultRow(defaultSonstigeSettings());
        QCOMPARE(storedRows(), QList<QStringList>{defaultRow()});
        // Tells a real NULL from a stored text "<NULL>", which look the same in storedRows().
        QCOMPARE(RawFile(m_path).rows("SELECT typeof(InstanzID) FROM LOCALSYSDAT"),
                 QList<QStringList>{{"null"}});

        const LocalSysdatRow row = s.load();
        QCOMPARE(row.HostPrefix, QStringLiteral("http://"));
        QCOMPARE(row.Host, QStringLiteral("IPADRESSE EINTRAGEN"));
        QCOMPARE(row.HostPort, QString());
        QCOMPARE(row.RemoteDbUser, QStringLiteral("dbuser"));
        QCOMPARE(row.RemoteDbPassword, QStringLiteral("quellbox"));
        QCOMPARE(row.Personalnummer, QStringLiteral("1000"));
        QCOMPARE(row.LoginName, QStringLiteral("LoginName"));
        QCOMPARE(row.LoginPassword, QStringLiteral("Torwache"));
        QCOMPARE(row.AutomatischeAnmeldung, QStringLiteral("0"));
        QCOMPARE(row.InstanzID, std::nullopt);
        QCOMPARE(row.SonstigeSettings, defaultSonstigeSettings());
        // Both sides of the comparison above come from the same function, so this fixes the line
        // count and the CRLF line ends independently.
        QCOMPARE(row.SonstigeSettings.count(QLatin1String("\r\n")), 12);
    }

    void fileIsEncrypted()
    {
        createWithDefaultRow();
        // A plain SQLite file starts with these characters.
        QVERIFY(!fileBytes(m_path).startsWith("SQLite format 3"));

#ifndef Q_OS_WIN // Linux only: the host's sqlite3 shell
        // A missing tool fails the test instead of skipping it.
        const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        QVERIFY2(!sqlite3.isEmpty(), "the sqlite3 command-line tool is not installed");
        QProcess plain;
        plain.start(sqlite3, {m_path, QStringLiteral("SELECT count(*) FROM LOCALSYSDAT;")});
        QVERIFY(plain.waitForFinished());
        // The shell has to fail; the next check makes sure that it did so because it could not
        // recognise the file.
        QVERIFY(plain.exitCode() != 0);
        QVERIFY2(plain.readAllStandardError().contains("not a database"),
                 "plain SQLite must not read the store");
#endif

        // The key alone is not enough: the file uses the 128-bit cipher.
        RawFile defaultCipher(m_path, kPassword, false);
        // Must come before the call to error(), since the failing query is what produces the
        // message.
        QVERIFY(defaultCipher.rows(kSelectRow).isEmpty());
        QVERIFY(defaultCipher.error().contains(QLatin1String("not a database")));

        // The right key and cipher still read the row, so the refusals above do not come from a
        // broken file.
        QCOMPARE(storedRows(), QList<QStringList>{defaultRow()});
    }

    void buildPassword()
    {
        // Without a password argument the store uses its built-in one. The last check shows that
        // this differs from kPassword: a store with kPassword cannot load the file.
        LocalSettingsStore s(m_path);
        s.create();
        s.ensureDefaultRow(defaultSonstigeSettings());
        QCOMPARE(s.load().Host, QStringLiteral("IPADRESSE EINTRAGEN"));
        QVERIFY(!failure([](LocalSettingsStore& o) { o.load(); }, store()).isEmpty());
    }

    void passwordWithQuote()
    {
        // The quotes would end an SQL string early if they were not escaped when the key is set;
        // the password has to work as plain data.
        const QString password = QStringLiteral("it's'; --");
        LocalSettingsStore s = store(password);
        s.create();
        s.ensureDefaultRow(defaultSonstigeSettings());
        QCOMPARE(s.load().LoginName, QStringLiteral("LoginName"));
        QVERIFY(!failure([](LocalSettingsStore& o) { o.load(); }, store()).isEmpty());
    }

    void createRefusesExistingFile()
    {
        createWithDefaultRow();
        const QByteArray before = fileBytes(m_path);
        const QString error = failure([](LocalSettingsStore& s) { s.create(); }, store());
        QVERIFY(error.contains(QDir::toNativeSeparators(m_path)));
        // The refusal must come before anything is written to the existing file.
        QCOMPARE(fileBytes(m_path), before);
    }

    void createFailsWithoutFolder()
    {
        // The subfolder does not exist. Changing m_path is enough, as store() reads it at each
        // call, and create() must report the failure rather than make the folder.
        m_path = m_dir->filePath(QStringLiteral("fehlt/brelolager.db"));
        const QString error = failure([](LocalSettingsStore& s) { s.create(); }, store());
        QVERIFY2(error.startsWith(QStringLiteral("Die lokale Einstellungsdatenbank ") +
                                  QDir::toNativeSeparators(m_path) +
                                  QStringLiteral(" kann nicht angelegt werden: ")),
                 qPrintable(error));
        QVERIFY(!QFile::exists(m_path));
    }

    void deletedRowComesBack()
    {
        createWithDefaultRow();
        QVERIFY(RawFile(m_path).exec("DELETE FROM LOCALSYSDAT"));
        QCOMPARE(storedRows().size(), 0);
        store().ensureDefaultRow(defaultSonstigeSettings());
        QCOMPARE(storedRows(), QList<QStringList>{defaultRow()});
    }

    void existingRowUntouched()
    {
        createWithDefaultRow();
        // The ID becomes 7 so that a store looking for ID 1 instead of for any row would add a
        // second one and fail here.
        QVERIFY(RawFile(m_path).exec("UPDATE LOCALSYSDAT SET ID = 7, Host = 'lager01', "
                                     "InstanzID = 'mwest', SonstigeSettings = 'eigen'"));
        const QList<QStringList> rows = storedRows();
        const QByteArray before = fileBytes(m_path);
        store().ensureDefaultRow(defaultSonstigeSettings());
        QCOMPARE(storedRows(), rows);
        // Equal rows are not enough: when a row exists, the file must not be written at all.
        QCOMPARE(fileBytes(m_path), before);
        QCOMPARE(store().load().InstanzID, std::optional<QString>(QStringLiteral("mwest")));
    }

    void saveAdditionalWritesOnlyItsColumn()
    {
        createWithDefaultRow();
        // Holds a negative number, an umlaut, quotes and CRLF line ends, which must all come back
        // unchanged.
        const QString text = QStringLiteral("FensterTop|-5\r\nStandardLager|Süd 'A'\r\n");
        store().saveAdditional(text);
        QStringList expected = defaultRow();
        expected[11] = text;
        QCOMPARE(storedRows(), QList<QStringList>{expected});
        QCOMPARE(store().load().SonstigeSettings, text);
    }

    void saveServerAndUserWritesOnlyItsColumns()
    {
        createWithDefaultRow();
        // Puts a known text into the column that the next save must leave alone.
        store().saveAdditional(QStringLiteral("bleibt"));
        // The values follow the field order of LocalSysdatRow, which has no ID. The last one is
        // SonstigeSettings and must not reach the file, while the quotes and the SQL in the
        // password must be stored as plain text.
        const LocalSysdatRow values{"https://",
                                    "lager.example",
                                    "8443",
                                    "O'Brien",
                                    "x'); DROP TABLE LOCALSYSDAT; --",
                                    "42",
                                    "jürgen",
                                    "geheim",
                                    "1",
                                    QStringLiteral("mnord"),
                                    "wird nicht geschrieben"};
        store().saveServerAndUser(values);
        QCOMPARE(storedRows(),
                 (QList<QStringList>{{"1", "https://", "lager.example", "8443", "O'Brien",
                                      "x'); DROP TABLE LOCALSYSDAT; --", "42", "jürgen", "geheim",
                                      "1", "mnord", "bleibt"}}));

        const LocalSysdatRow row = store().load();
        QCOMPARE(row.RemoteDbPassword, values.RemoteDbPassword);
        QCOMPARE(row.InstanzID, values.InstanzID);
        QCOMPARE(row.SonstigeSettings, QStringLiteral("bleibt"));
    }

    void unreadableFileIsReportedAndUnchanged_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("reason"); // part of the error text
        const auto operations = readingOperations();
        // Each kind of damage is combined with each operation, 5 * 4 = 20 rows. The second text is
        // the part of the message that tells the causes apart. The test picks the damage by the
        // first text, so both places must spell it alike.
        const std::pair<const char*, const char*> damages[] = {
            {"falsches Kennwort", "not a database"}, {"fremde Bytes", "not a database"},
            {"Kopf verändert", "not a database"},    {"Datenseite verändert", "malformed"},
            {"Tabelle fehlt", "LOCALSYSDAT"},
        };
        for (const auto& [damage, reason] : damages) {
            for (int i = 0; i < operations.size(); ++i) {
                QTest::addRow("%s, %s", damage, operations.at(i).first)
                    << QString::fromUtf8(damage) << i << QString::fromUtf8(reason);
            }
        }
    }

    void unreadableFileIsReportedAndUnchanged()
    {
        QFETCH(QString, damage);
        QFETCH(int, operation);
        QFETCH(QString, reason);
        createWithDefaultRow();
        QString password = kPassword;
        if (damage == QStringLiteral("falsches Kennwort")) {
            password = QStringLiteral("tovrak59");
        } else if (damage == QStringLiteral("fremde Bytes")) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // No part of the old file remains, so even the right password finds no database.
            file.write(QByteArray(4096, '\x5A'));
        } else if (damage == QStringLiteral("Kopf verändert") ||
                   damage == QStringLiteral("Datenseite verändert")) {
            // The first page holds the schema, the second the row.
            QFile file(m_path);
            // ReadWrite keeps the other bytes; WriteOnly alone would empty the file.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() >= 2048);
            // Offset 20 lies in the file header. With pages of 1024 bytes, offset 1100 is 76 bytes
            // into the second page, so the schema can still be read and the error appears only
            // when the row is.
            file.seek(damage == QStringLiteral("Kopf verändert") ? 20 : 1100);
            file.write("\x01\x02\x03\x04", 4);
        } else {
            // Any damage name not matched above ends up here. The file stays a valid database, and
            // the message has to name the missing table.
            QVERIFY(RawFile(m_path).exec("DROP TABLE LOCALSYSDAT"));
        }
        // Taken after the damage, so the comparison below shows only what the operation did.
        const QByteArray before = fileBytes(m_path);

        const QString error = failure(readingOperations().at(operation).second, store(password));
        QVERIFY2(error.startsWith(QStringLiteral("Die lokale Einstellungsdatenbank ") +
                                  QDir::toNativeSeparators(m_path) +
                                  QStringLiteral(" kann nicht ")),
                 qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The message may reach the user, so it must not repeat the password that was tried.
        QVERIFY(!error.contains(password));
        QCOMPARE(fileBytes(m_path), before);
        // No journal, copy or replacement may be left beside the file.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("brelolager.db")});
    }

    void missingFileIsNeverCreated_data()
    {
        QTest::addColumn<int>("operation");
        const auto operations = readingOperations();
        for (int i = 0; i < operations.size(); ++i)
            QTest::addRow("%s", operations.at(i).first) << i;
    }

    void missingFileIsNeverCreated()
    {
        QFETCH(int, operation);
        const QString error = failure(readingOperations().at(operation).second, store());
        QVERIFY2(error.startsWith(QStringLiteral("Die lokale Einstellungsdatenbank ") +
                                  QDir::toNativeSeparators(m_path) +
                                  QStringLiteral(" kann nicht geöffnet werden: ")),
                 qPrintable(error));
        // SQLite can create a file that it is asked to open; an empty folder shows that the store
        // did not let it.
        QVERIFY(QDir(m_dir->path()).isEmpty());
    }

    void emptyTableCannotBeLoaded()
    {
        // Creates the table but no row, the state before ensureDefaultRow() has run.
        store().create();
        const QString error = failure([](LocalSettingsStore& s) { s.load(); }, store());
        QVERIFY2(error.contains(QDir::toNativeSeparators(m_path)) &&
                     error.contains(QLatin1String("keine Zeile")),
                 qPrintable(error));
        // To SQLite an UPDATE that matches no row is a success, so a save without a row has to be
        // reported by the store, and it must not insert one.
        QVERIFY(!failure([](LocalSettingsStore& s) { s.saveAdditional("x"); }, store()).isEmpty());
        QCOMPARE(storedRows().size(), 0);
    }
};

// No widgets are used, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestLocalSettingsStore)
#include "test_localsettingsstore.moc"
