// Database files of earlier schema versions opened by the server: version 1 (text columns COLLATE
// NOCASE), version 2 (no booking keys, no derived data kept by the file) and version 3 (no
// derived data) upgraded once with nothing lost, or refused and left as they were. And the
// booking keys a file keeps: at least 7 days.
#include "serverclient.h"
#include "serverprocess.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

// The schema version this server writes.
const QString kCurrentVersion = QStringLiteral("7");

// Runs SQL on a file with the system SQLite, which knows no CI_AS; empty on success. With
// `standInCollation` a CI_AS that compares bytes stands in, so that the schema can be changed:
// only for tables the upgrade makes anew.
QString runSql(const QString& path, const QString& sql, bool standInCollation = false)
{
    sqlite3* db = nullptr;
    // writeVersion1() deletes the file before it calls this, so the open has to be able to create
    // it.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // The text belongs to the connection, so it is copied into a QString before the close.
        const QString message = sqlite3_errmsg(db);
        sqlite3_close(db);
        return message;
    }
    if (standInCollation)
        sqlite3_create_collation(db, "CI_AS", SQLITE_UTF8, nullptr,
                                 [](void*, int n, const void* a, int m, const void* b) {
                                     // The shared bytes are compared first, and on a tie the
                                     // shorter text comes first: "R1" against "R10" gives 2 - 3 =
                                     // -1.
                                     const int common =
                                         std::memcmp(a, b, static_cast<size_t>(std::min(n, m)));
                                     return common != 0 ? common : n - m;
                                 });
    char* error = nullptr;
    QString message;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        message = error ? error : "failed";
    sqlite3_free(error);
    sqlite3_close(db);
    return message;
}

// Takes away what a file of version 4 keeps in step with the warehouse tables.
const QString kWithoutDerivedData = QStringLiteral(
    "DROP TRIGGER brelo_movement_inserted; DROP TRIGGER brelo_movement_updated; DROP TRIGGER "
    "brelo_movement_deleted; DROP TRIGGER brelo_article_inserted; DROP TRIGGER "
    "brelo_article_updated; DROP TRIGGER brelo_article_deleted; DROP TABLE brelo_stock; DROP "
    "TABLE brelo_article_search; DROP TABLE brelo_article_search_queue;");

// The first column of every row, as text.
QStringList column(const QString& path, const QString& sql)
{
    // Failures are not reported: a missing file or SQL that does not compile gives an empty list.
    // Callers compare with the values they expect, so an empty list fails the test there.
    sqlite3* db = nullptr;
    QStringList values;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // Only the first statement in `sql` is compiled. The loop ends on an error just as it does
        // after the last row, so an error halfway shows as a shorter list.
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                values << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // After a failed prepare the statement is still null, which sqlite3_finalize() accepts.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return values;
}

// Replaces the server's fresh default database by a file of schema version 1 plus `extra`.
bool writeVersion1(const ServerProcess& server, const QString& extra)
{
    const QString path = server.databasePath();
    // The empty suffix is the database itself. Its log and shared-memory file go with it, since a
    // log left behind would belong to a database that no longer exists.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QFile schema(QStringLiteral(BRELO_SCHEMA_V1));
    if (!schema.open(QIODevice::ReadOnly))
        return false;
    // `extra` runs last, so it can alter the tables the schema has just made, fill them, or set
    // another user_version as refusesNewerFile() does. The WAL mode is stored in the file and
    // lasts beyond this connection.
    const QString problem =
        runSql(path, QString::fromUtf8(schema.readAll()) + "PRAGMA journal_mode=WAL;" + extra);
    // The caller only learns true or false, so the SQLite message is written to the test log here.
    if (!problem.isEmpty())
        qWarning() << problem;
    return problem.isEmpty();
}

} // namespace

// Each test puts its server in a directory of its own below m_dir, so no test sees another's
// database and their order does not matter. Old files are made in two ways: writeVersion1() builds
// one from the version 1 schema, while the tests for later versions take a current file, undo what
// came after that version and set user_version back.
class TestServerUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void upgradesOnceAndKeepsEverything();
    void version2GetsBookingKeys();
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row added here.
    void keepsDerivedDataFromOlderVersions_data();
    void keepsDerivedDataFromOlderVersions();
    void version4StockIndexesGetTheSums();
    void version5KeysKeepTheirAnswers();
    void version5StockGetsExactSums();
    void refusesWhatCannotBeUpgraded();
    void refusesNewerFile();
    void bookingKeysKeptSevenDays();

private:
    // Lives as long as the test object, so the files of all tests stay on disk until the last one
    // has run.
    QTemporaryDir m_dir;
};

void TestServerUpgrade::upgradesOnceAndKeepsEverything()
{
    ServerProcess server(m_dir.filePath("upgrade"));
    // The data needs the new collation to come out right: movements 1 and 2 write the same article
    // and shelf differently, by case, by a trailing blank and by Ü against ü. The added column and
    // index stand for what a site made itself. Movement 3 is inserted and deleted only to move the
    // identity counter on.
    QVERIFY(writeVersion1(
        server,
        "ALTER TABLE Artikel ADD COLUMN Lieferant NVARCHAR(30) COLLATE NOCASE;"
        "CREATE INDEX Site_Benutzer ON ArtikelRegalplatzBewegungen (Benutzer COLLATE NOCASE);"
        "INSERT INTO Personal (Personalnummer, LoginName, Password, Schreibzeichen) VALUES "
        "(1000, 'LoginName', 'Torwache', 'MM');"
        "INSERT INTO Artikel (Artikelnummer, Artikelueberschrift, Lieferant) VALUES "
        "('A-100', 'Schraube', 'Lieferant A');"
        "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, Regalplatz, "
        "Benutzer, Eingang, Menge) VALUES "
        "('2026-12-14 09:00:01', 'A-100', 'Hauptlager', 'Kühl-01', 'MM', 1, 10),"
        "('2026-12-14 09:00:02', 'a-100 ', 'Hauptlager', 'KÜHL-01', 'MM', 2, -4),"
        "('2026-12-14 09:00:03', 'A-100', 'Hauptlager', 'R01', 'MM', 1, 1);"
        "DELETE FROM ArtikelRegalplatzBewegungen WHERE ID = 3;"));
    QVERIFY(server.start());

    ServerClient client(server);
    auto reply = client.query("Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                              "ArtikelRegalplatzBewegungen WHERE Artikelnummer=:PArtikelnummer "
                              "GROUP BY Artikelnummer, Lager, Regalplatz HAVING SUM(Menge)>0",
                              {{"PArtikelnummer", "A-100"}});
    QVERIFY2(reply.status == 200, reply.text.c_str());
    // One row means that "A-100" with "Kühl-01" and "a-100 " with "KÜHL-01" were grouped together.
    // Their sum is 10 - 4 = 6; kept apart, the 10 would stand alone and the -4 would be cut by the
    // HAVING.
    QCOMPARE(reply.body["rows"].size(), size_t(1));
    QCOMPARE(reply.body["rows"][0][3].get<double>(), 6.0);

    // The login name is compared without regard to case and the password byte for byte, so
    // "loginname" finds the row and "torwache" does not.
    const std::string login =
        "Select Personalnummer FROM Personal WHERE LoginName=:PLoginName AND Password=:PPassword";
    QCOMPARE(client.query(login, {{"PLoginName", "loginname"}, {"PPassword", "Torwache"}})
                 .body["rows"]
                 .size(),
             size_t(1));
    QCOMPARE(client.query(login, {{"PLoginName", "LoginName"}, {"PPassword", "torwache"}})
                 .body["rows"]
                 .size(),
             size_t(0));
    // The column added by the site must have changed its collation along with the server's own
    // columns.
    reply = client.query("SELECT Lieferant FROM Artikel WHERE Lieferant = 'LIEFERANT A'");
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()), QString(R"([["Lieferant A"]])"));
    // The identity counter went on from 3 (deleted), not from the highest row left.
    reply = client.post("save", nlohmann::json{{"inserts", {movementInsert("A-100", "R01", 1)}}});
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(reply.body["ids"][0].get<int>(), 4);

    // Two movements came through the upgrade and one was saved just now.
    reply = client.query("SELECT COUNT(*) AS n FROM ArtikelRegalplatzBewegungen");
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()), QString("[[3]]"));

    server.stop();
    // A second start on the upgraded file. It must find nothing to do: the log line counted below
    // would otherwise be there twice.
    QVERIFY(server.start());
    server.stop();
    QCOMPARE(server.serverLog().count("upgraded from schema version 1 to " + kCurrentVersion), 1);

    const QString path = server.databasePath();
    QCOMPARE(column(path, "PRAGMA user_version"), QStringList{kCurrentVersion});
    // The SQL of all tables, indexes and triggers is joined into one text, so a single search
    // shows whether NOCASE is left anywhere.
    const QString schema =
        column(path, "SELECT group_concat(sql, ';') FROM sqlite_schema").join(QString());
    QVERIFY2(!schema.contains("NOCASE"), qPrintable(schema));
    QVERIFY(schema.contains("Password NVARCHAR(50) COLLATE BINARY"));
    QVERIFY(schema.contains("Lieferant NVARCHAR(30) COLLATE CI_AS"));
    // An index that names its collation explicitly has to be rewritten too, not only the column
    // definitions.
    QVERIFY(
        schema.contains("Site_Benutzer ON ArtikelRegalplatzBewegungen (Benutzer COLLATE CI_AS)"));
    QVERIFY(schema.contains("Bewegungen_Artikel_Lager_Regalplatz"));
    QVERIFY(schema.contains("brelo_movement_inserted"));
}

void TestServerUpgrade::keepsDerivedDataFromOlderVersions_data()
{
    QTest::addColumn<int>("version");
    // The number goes into the directory name, the user_version and the expected log line of the
    // run.
    QTest::addRow("version 2") << 2;
    QTest::addRow("version 3") << 3;
}

// A file of version 2 or 3 gets the ledger's headings brought in step, the stock table and the
// search index filled, and the triggers that keep them from then on.
void TestServerUpgrade::keepsDerivedDataFromOlderVersions()
{
    QFETCH(int, version);
    ServerProcess server(m_dir.filePath(QStringLiteral("version%1").arg(version)));
    QVERIFY(server.start());
    // The article is stored as "a-7" while the movement below says "A-7", so its heading is only
    // found when the two are matched without regard to case.
    QCOMPARE(server.execute("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift) VALUES "
                            "('A-100', 'Schraube'), ('a-7', 'Mutter')"),
             2);
    // The movements cover one case each: R01 sums to 10 - 4 = 6, A-7 takes its heading from the
    // article, ZZ-1 has no article and keeps its own heading, and R03 adds the fractions 0.1 and
    // 0.2.
    QCOMPARE(server.execute("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, "
                            "Artikelueberschrift, Lager, Regalplatz, Eingang, Menge) VALUES "
                            "('2026-12-14 09:00:01', 'A-100', NULL, 'Hauptlager', 'R01', 1, 10),"
                            "('2026-12-14 09:00:02', 'A-100', NULL, 'Hauptlager', 'R01', 2, -4),"
                            "('2026-12-14 09:00:03', 'A-7', NULL, 'Hauptlager', 'R02', 1, 3),"
                            "('2026-12-14 09:00:04', 'ZZ-1', 'Eigene', 'Hauptlager', 'R02', 1, 1),"
                            "('2026-12-14 09:00:05', 'A-100', NULL, 'Hauptlager', 'R03', 1, 0.1),"
                            "('2026-12-14 09:00:06', 'A-100', NULL, 'Hauptlager', 'R03', 1, 0.2)"),
             6);
    server.stop();
    // What the server before this version made of it: no derived tables, no triggers, the
    // headings as the last heading refresh left them.
    const QString path = server.databasePath();
    // The triggers are dropped before the UPDATE, which would set them off otherwise. Movement 4
    // is the ZZ-1 row: its heading "Eigene" is in no article, so the upgrade could not bring it
    // back. Version 2 had no booking keys either, so for that run their table goes as well.
    QCOMPARE(runSql(path, kWithoutDerivedData +
                              "UPDATE ArtikelRegalplatzBewegungen SET Artikelueberschrift = NULL "
                              "WHERE ID <> 4;" +
                              (version == 2 ? "DROP TABLE brelo_BookingKeys;" : "") +
                              QStringLiteral("PRAGMA user_version=%1;").arg(version)),
             QString());

    QVERIFY(server.start());
    QCOMPARE(server.serverLog().count(QStringLiteral("upgraded from schema version %1 to %2")
                                          .arg(version)
                                          .arg(kCurrentVersion)),
             1);
    ServerClient client(server);
    // "Mutter" can only come from the article table, as the heading in the movement was set to
    // NULL above. "Eigene" shows that a heading without an article is left alone.
    auto reply = client.query("Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, "
                              "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen WHERE "
                              "Regalplatz=:PRegalplatz GROUP BY Regalplatz, Lager, Artikelnummer, "
                              "Artikelueberschrift HAVING SUM(Menge)<>0",
                              {{"PRegalplatz", "R02"}});
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["R02","Hauptlager","A-7","Mutter",3.0],)"
                     R"(["R02","Hauptlager","ZZ-1","Eigene",1.0]])"));
    reply = client.query("Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                         "ArtikelRegalplatzBewegungen WHERE Artikelnummer=:PArtikelnummer GROUP "
                         "BY Artikelnummer, Lager, Regalplatz HAVING SUM(Menge)>0",
                         {{"PArtikelnummer", "A-100"}});
    // Added as doubles, 0.1 and 0.2 give 0.30000000000000004; the plain 0.3 expected here shows
    // that the sum is kept exactly.
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["A-100","Hauptlager","R01",6.0],)"
                     R"(["A-100","Hauptlager","R03",0.3]])"));
    // The search text "%A-7%" has to find "a-7", in the spelling of the article table. The null is
    // the description, which the insert did not set.
    reply = client.query("Select Top 10 Artikelnummer, Artikelueberschrift, Artikelbeschreibung "
                         "from Artikel WHERE Artikelnummer LIKE :PSuchwert",
                         {{"PSuchwert", "%A-7%"}});
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["a-7","Mutter",null]])"));
    // The stock check of a removal reads the stock the upgrade made.
    reply = removeWholeStock(client, "A-100", "R01", 6);
    QVERIFY2(reply.status == 200, reply.text.c_str());
    server.stop();
    QCOMPARE(column(path, "PRAGMA user_version"), QStringList{kCurrentVersion});
}

// A file of version 4 keeps its derived data and gets stock indexes that hold the sums.
void TestServerUpgrade::version4StockIndexesGetTheSums()
{
    ServerProcess server(m_dir.filePath("version4"));
    QVERIFY(server.start());
    // "A-100" and "a-100" form one stock row of 6, shown in the spelling of the first movement.
    // A-7 has no article and no heading, so its heading must come back as null.
    QCOMPARE(
        server.execute("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, "
                       "Artikelueberschrift, Lager, Regalplatz, Eingang, Menge) VALUES "
                       "('2026-12-14 09:00:01', 'A-100', 'Schraube', 'Hauptlager', 'R01', 1, 10),"
                       "('2026-12-14 09:00:02', 'a-100', 'Schraube', 'Hauptlager', 'R01', 2, -4),"
                       "('2026-12-14 09:00:03', 'A-7', NULL, 'Kühllager', 'R02', 1, 3)"),
        3);
    server.stop();
    const QString path = server.databasePath();
    // One index is put back under its old name with another column, so the upgrade has to replace
    // an index that exists as well as make the missing ones. FirstMovement is an integer, so this
    // index needs no CI_AS, which this connection does not know.
    QCOMPARE(runSql(path, "DROP INDEX brelo_stock_by_article; DROP INDEX brelo_stock_by_warehouse; "
                          "DROP INDEX brelo_stock_by_shelf; CREATE INDEX brelo_stock_by_article ON "
                          "brelo_stock (FirstMovement); PRAGMA user_version=4;"),
             QString());

    QVERIFY(server.start());
    ServerClient client(server);
    auto reply = client.query("Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, "
                              "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen\r\nGROUP BY "
                              "Artikelnummer, Artikelueberschrift, Lager, Regalplatz");
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["A-100","Schraube","Hauptlager","R01",6.0],)"
                     R"(["A-7",null,"Kühllager","R02",3.0]])"));
    server.stop();
    QCOMPARE(server.serverLog().count("upgraded from schema version 4 to " + kCurrentVersion +
                                      "; the stock indexes hold the sums"),
             1);
    QCOMPARE(column(path, "PRAGMA user_version"), QStringList{kCurrentVersion});
    const QStringList indexes =
        column(path, "SELECT sql FROM sqlite_schema WHERE name LIKE 'brelo_stock_by_%' ORDER BY "
                     "name");
    // One index each by article, warehouse and shelf.
    QCOMPARE(indexes.size(), 3);
    // With Menge as the last column the quantity can be read from the index itself, without a
    // visit to the table row.
    for (const QString& sql : indexes)
        QVERIFY2(sql.endsWith("FirstMovement, Menge)"), qPrintable(sql));
}

// A file of version 5 keeps no digest with its keys: they are answered as before, whatever rows
// come with them; keys stored from then on are bound to their rows.
void TestServerUpgrade::version5KeysKeepTheirAnswers()
{
    ServerProcess server(m_dir.filePath("version5"));
    QVERIFY(server.start());
    // The lambda is called on the spot, so that the client is gone before the server stops and
    // only its answer is kept.
    const auto old = [&] {
        ServerClient client(server);
        return keyedPutAway(client, "stored-by-version-5", "A-1");
    }();
    QVERIFY2(old.status == 200, old.text.c_str());
    server.stop();
    const QString path = server.databasePath();
    // The key table as version 5 made it, with the key as it kept it.
    QCOMPARE(runSql(path, QStringLiteral("DROP TABLE brelo_BookingKeys; CREATE TABLE "
                                         "brelo_BookingKeys (Key TEXT NOT NULL PRIMARY KEY, Ids "
                                         "TEXT NOT NULL, Created INTEGER NOT NULL) WITHOUT ROWID; "
                                         "INSERT INTO brelo_BookingKeys VALUES "
                                         "('stored-by-version-5', '%1', %2); PRAGMA "
                                         "user_version=5;")
                              .arg(old.body["ids"][0].get<int>())
                              .arg(QDateTime::currentSecsSinceEpoch())),
             QString());

    QVERIFY(server.start());
    {
        ServerClient client(server);
        // The helper returns a description of what went wrong, and an empty text when every answer
        // was right.
        QCOMPARE(QString::fromStdString(
                     upgradedKeysWrong(client, "stored-by-version-5", old.body["ids"])),
                 QString());
    }
    server.stop();
    QCOMPARE(server.serverLog().count("upgraded from schema version 5 to " + kCurrentVersion +
                                      "; booking keys are bound to the rows they booked"),
             1);
    QCOMPARE(column(path, "PRAGMA user_version"), QStringList{kCurrentVersion});
    // Exactly one key without a digest: the old one was left as it was, and any key stored since
    // the upgrade has one.
    QCOMPARE(column(path, "SELECT count(*) FROM brelo_BookingKeys WHERE Digest IS NULL"),
             QStringList{"1"});
}

// A file of version 5 summed a stock row that holds a fraction from its movements again at every
// change; it gets the exact sums, filled from the ledger, and the triggers that keep them.
void TestServerUpgrade::version5StockGetsExactSums()
{
    // The directory differs from "version5", where the test before has left its database.
    ServerProcess server(m_dir.filePath("version5stock"));
    QVERIFY(server.start());
    QCOMPARE(server.execute(kLedgerWithFractions), 3);
    server.stop();
    // The stock table and a trigger of version 5's form, with the sum it kept.
    const QString path = server.databasePath();
    QCOMPARE(
        runSql(path,
               kWithoutDerivedData +
                   "CREATE TABLE brelo_stock (Artikelnummer NVARCHAR(25) COLLATE CI_AS NOT "
                   "NULL, Artikelueberschrift NVARCHAR(50) COLLATE CI_AS, Lager NVARCHAR(50) "
                   "COLLATE CI_AS NOT NULL, Regalplatz NVARCHAR(20) COLLATE CI_AS NOT NULL, "
                   "Menge FLOAT NOT NULL, Movements INTEGER NOT NULL, Inexact INTEGER NOT "
                   "NULL, FirstMovement INTEGER NOT NULL);"
                   "INSERT INTO brelo_stock VALUES ('A-100', NULL, 'Hauptlager', 'R01', 10, 1, "
                   "0, 1), ('A-100', NULL, 'Hauptlager', 'R03', 0.30000000000000004, 2, 2, 2);"
                   "CREATE TRIGGER brelo_movement_inserted AFTER INSERT ON "
                   "ArtikelRegalplatzBewegungen BEGIN UPDATE brelo_stock SET Inexact = "
                   "Inexact + 1 WHERE Regalplatz = NEW.Regalplatz; END;"
                   "CREATE VIRTUAL TABLE brelo_article_search USING fts5(SearchKey, tokenize "
                   "= 'trigram case_sensitive 1');"
                   "CREATE TABLE brelo_article_search_queue (ArticleRow INTEGER PRIMARY KEY);"
                   "PRAGMA user_version=5;",
               true),
        QString());

    QVERIFY(server.start());
    ServerClient client(server);
    // Empty when the sums are right, as with the keys above.
    QCOMPARE(QString::fromStdString(upgradedFractionsWrong(client)), QString());
    server.stop();
    QCOMPARE(server.serverLog().count("upgraded from schema version 5 to " + kCurrentVersion), 1);
    QVERIFY(server.serverLog().contains("the stock keeps exact sums"));
}

void TestServerUpgrade::refusesWhatCannotBeUpgraded()
{
    // Under NOCASE "KÜHL" and "kühl" differ, so a unique index of a site may hold both; under
    // the new collation they are one value.
    ServerProcess server(m_dir.filePath("refuse"));
    // The index has a single column, so the two rows collide as soon as it is built with the new
    // collation, and the upgrade cannot finish.
    QVERIFY(writeVersion1(server, "CREATE UNIQUE INDEX Lager_eindeutig ON Lager (Lager);"
                                  "INSERT INTO Lager (Lager) VALUES ('KÜHL'), ('kühl');"));
    QVERIFY(!server.start());
    const QString log = server.serverLog();
    QVERIFY2(log.contains("cannot upgrade") && log.contains("left unchanged"), qPrintable(log));
    const QString path = server.databasePath();
    // The version, the old collation and both rows are checked, because a refused upgrade must
    // leave nothing half done. Ordering by rowid returns the rows as they were inserted, without a
    // comparison of the two names.
    QCOMPARE(column(path, "PRAGMA user_version"), QStringList{"1"});
    QVERIFY(column(path, "SELECT sql FROM sqlite_schema WHERE name = 'Lager'")
                .join(QString())
                .contains("COLLATE NOCASE"));
    QCOMPARE(column(path, "SELECT Lager FROM Lager ORDER BY rowid"), (QStringList{"KÜHL", "kühl"}));
}

void TestServerUpgrade::refusesNewerFile()
{
    ServerProcess server(m_dir.filePath("newer"));
    QVERIFY(writeVersion1(server, "PRAGMA user_version=99;"));
    QVERIFY(!server.start());
    QVERIFY2(server.serverLog().contains("newer version"), qPrintable(server.serverLog()));
    // The number must still be there: a server that wrote its own version would make the file look
    // older than it is.
    QCOMPARE(column(server.databasePath(), "PRAGMA user_version"), QStringList{"99"});
}

void TestServerUpgrade::version2GetsBookingKeys()
{
    // A file as version 2 left it: the current schema without the booking keys and the derived
    // data.
    ServerProcess server(m_dir.filePath("version2keys"));
    const QString path = server.databasePath();
    // The server has not run yet: the file changed here is the default database that comes with
    // the ServerProcess, and the DROPs would fail if it lacked these tables.
    QCOMPARE(runSql(path, kWithoutDerivedData + "DROP TABLE brelo_BookingKeys; PRAGMA "
                                                "user_version=2;"),
             QString());
    QVERIFY(server.start());
    ServerClient client(server);
    // The same object is posted twice, key and rows alike, as a client does that never got its
    // first answer.
    const nlohmann::json save{{"key", "0123456789abcdef0123456789abcdef"},
                              {"inserts", {movementInsert("A-100", "R01", 1)}}};
    const auto first = client.post("save", save);
    QVERIFY2(first.status == 200, first.text.c_str());
    const auto repeat = client.post("save", save);
    // "repeated" is missing from the answer to a new booking, so a default of false is given. The
    // repeat must return the ids of the first booking instead of booking again.
    QVERIFY2(repeat.status == 200 && repeat.body.value("repeated", false), repeat.text.c_str());
    QCOMPARE(repeat.body["ids"], first.body["ids"]);
    server.stop();
    QCOMPARE(server.serverLog().count("upgraded from schema version 2 to " + kCurrentVersion), 1);
    QCOMPARE(column(path, "PRAGMA user_version"), QStringList{kCurrentVersion});
}

void TestServerUpgrade::bookingKeysKeptSevenDays()
{
    ServerProcess server(m_dir.filePath("keys"));
    const QString path = server.databasePath();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 day = 24 * 3600;
    // The ages lie on both sides of the limit: six days leaves a full day to spare, while seven
    // days and 60 seconds is just past it. No Digest is given, so the kept key is not bound to the
    // rows that are sent with it later.
    QCOMPARE(runSql(path, QStringLiteral("INSERT INTO brelo_BookingKeys (Key, Ids, Created) VALUES "
                                         "('kept-for-six-days', '41', %1), "
                                         "('older-than-seven-days', '42', %2);")
                              .arg(now - 6 * day)
                              .arg(now - 7 * day - 60)),
             QString());
    // The server prunes when it starts (and then every hour).
    QVERIFY(server.start());
    ServerClient client(server);
    // Both keys are sent with the same rows, so only the key can make the difference between the
    // two answers.
    const auto save = [&](const char* key) {
        return client.post(
            "save", nlohmann::json{{"key", key}, {"inserts", {movementInsert("A-1", "R01", 1)}}});
    };
    const auto kept = save("kept-for-six-days");
    QVERIFY2(kept.status == 200 && kept.body.value("repeated", false), kept.text.c_str());
    // This file holds no movement 41: the id can only come from the stored key, which shows that
    // nothing was booked.
    QCOMPARE(kept.body["ids"], nlohmann::json::array({41}));
    const auto pruned = save("older-than-seven-days");
    // A pruned key counts as new. The movement is booked and gets its own id, not the 42 that was
    // stored with the key.
    QVERIFY2(pruned.status == 200 && !pruned.body.contains("repeated"), pruned.text.c_str());
    QVERIFY(pruned.body["ids"][0].get<int>() != 42);
}

QTEST_GUILESS_MAIN(TestServerUpgrade)
#include "test_serverupgrade.moc"
