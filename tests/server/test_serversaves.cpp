// What a save books, on the engine under test (CTest runs this on SQLite and on PostgreSQL): a
// booking key is bound to the rows it booked, the members of a save are the server's, and the
// stock of a shelf location is the exact sum of its quantities, whatever they are and however
// they were changed.

#include "serverclient.h"
#include "serverprocess.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Runs SQL on the server's default database beside it: the system SQLite on the file (with a
// stand-in for the server's collation that compares bytes, so that the schema can be read; the
// statements here compare none of the file's texts), psql on PostgreSQL. Empty on success, else
// the error.
QString runOnDatabase(const ServerProcess& server, const QString& sqlite, const QString& postgres)
{
    if (server.engine() == ServerProcess::Engine::Sqlite) {
        sqlite3* db = nullptr;
        QString problem;
        if (sqlite3_open_v2(server.databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            problem = sqlite3_errmsg(db);
        } else {
            sqlite3_busy_timeout(db, 10000);
            sqlite3_create_collation(db, "CI_AS", SQLITE_UTF8, nullptr,
                                     [](void*, int n, const void* a, int m, const void* b) {
                                         const int c = std::memcmp(a, b, size_t(std::min(n, m)));
                                         return c != 0 ? c : n - m;
                                     });
            char* error = nullptr;
            if (sqlite3_exec(db, sqlite.toUtf8().constData(), nullptr, nullptr, &error) !=
                SQLITE_OK)
                problem = error ? error : "failed";
            sqlite3_free(error);
        }
        sqlite3_close(db);
        return problem;
    }
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    psql.start("psql", {server.databasePath(), "-q", "-v", "ON_ERROR_STOP=1", "-c", postgres});
    if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
        return QString::fromUtf8(psql.readAll());
    return QString();
}

int movementsOf(ServerClient& client, const std::string& article)
{
    const auto reply =
        client.query("SELECT COUNT(*) FROM ArtikelRegalplatzBewegungen WHERE Artikelnummer = :A",
                     {{"A", article}});
    return reply.status == 200 ? reply.body["rows"][0][0].get<int>() : -1;
}

int ledgerCount(ServerClient& client)
{
    const auto reply = client.query("SELECT COUNT(*) FROM ArtikelRegalplatzBewegungen");
    return reply.status == 200 ? reply.body["rows"][0][0].get<int>() : -1;
}

// The stock of an article on a shelf location as a stock statement reads it (from the stock table),
// and as the same statement with a condition on ID reads it (the ledger's SUM): the Bestand as its
// shortest text, "none" without a row.
struct StockOfArticle
{
    QString stock;
    QString ledger;
};

QString shortest(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, static_cast<int>(end - text));
}

StockOfArticle stockOf(ServerClient& client, const std::string& article,
                       const std::string& shelf = "R01")
{
    const QString sql = "Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                        "ArtikelRegalplatzBewegungen WHERE Artikelnummer=:PArtikelnummer%1 "
                        "GROUP BY Artikelnummer, Lager, Regalplatz";
    const auto read = [&](const QString& condition) {
        const auto reply =
            client.query(sql.arg(condition).toStdString(), {{"PArtikelnummer", article}});
        if (reply.status != 200)
            return QString::fromStdString(reply.text);
        for (const auto& row : reply.body["rows"])
            if (row[2] == shelf)
                return shortest(row[3].get<double>());
        return QStringLiteral("none");
    };
    return {read(QString()), read(" AND ID > 0")};
}

const char kKeyOfAnotherBooking[] =
    R"({"code":"keyOfAnotherBooking","error":"Dieser Buchungsschlüssel gehört zu einer anderen )"
    R"(Buchung"})";

} // namespace

class TestServerSaves : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyBoundToItsRows_data();
    void keyBoundToItsRows();
    void keyStoredWithoutDigestAnsweredAsBefore();
    void unknownMembersRefused_data();
    void unknownMembersRefused();
    void awkwardFractions_data();
    void awkwardFractions();
    void correctionsLeaveNoRest();
    void saveStoppedAtItsTimeLimit();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    int m_keys = 0;
};

void TestServerSaves::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.filePath("saves"));
    QVERIFY(m_server->start());
}

void TestServerSaves::cleanupTestCase()
{
    m_server.reset();
}

void TestServerSaves::keyBoundToItsRows_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("repeated");

    // The first save of each row: one put-away of 5 of A-100 onto R01, as the client sends it.
    const nlohmann::json first = nlohmann::json::array({movementInsert("A-100", "R01", 5)});
    const auto row = [&](const char* name, const nlohmann::json& inserts, bool repeated) {
        QTest::addRow("%s", name) << QByteArray::fromStdString(inserts.dump()) << repeated;
    };
    row("the same rows", first, true);
    nlohmann::json spelled = nlohmann::json::parse(
        R"([{"values": {"menge": 5.0, "Benutzer": "MM", "Eingang": 1, "Nummerkomplett": "",
                        "Regalplatz": "R01", "Lager": "Hauptlager", "Artikelnummer": "A-100",
                        "DatumUhrzeit": "2026-12-14 09:51:02.000"},
             "table": "artikelregalplatzbewegungen"}])");
    row("the same rows written otherwise", spelled, true);
    row("two other articles",
        nlohmann::json::array(
            {movementInsert("B-200", "R01", 5), movementInsert("C-300", "R01", 5)}),
        false);
    row("another quantity", nlohmann::json::array({movementInsert("A-100", "R01", 6)}), false);
    row("another shelf location", nlohmann::json::array({movementInsert("A-100", "R02", 5)}),
        false);
    row("one row more",
        nlohmann::json::array(
            {movementInsert("A-100", "R01", 5), movementInsert("A-100", "R01", 5)}),
        false);
    nlohmann::json later = first;
    later[0]["values"]["DatumUhrzeit"] = "2026-12-14T09:51:03.000";
    row("a second later", later, false);
    nlohmann::json withoutNumber = first;
    withoutNumber[0]["values"].erase("Nummerkomplett");
    row("a column left out", withoutNumber, false);
    nlohmann::json nullNumber = first;
    nullNumber[0]["values"]["Nummerkomplett"] = nullptr;
    row("null instead of an empty text", nullNumber, false);
}

// A key comes again with the rows it booked: a repeat with the stored IDs. With other rows it is
// refused, and nothing of them is written.
void TestServerSaves::keyBoundToItsRows()
{
    QFETCH(QByteArray, second);
    QFETCH(bool, repeated);
    ServerClient client(*m_server);
    const std::string key = "bound-to-its-rows-" + std::to_string(++m_keys);
    const auto first = client.post(
        "save", nlohmann::json{{"key", key}, {"inserts", {movementInsert("A-100", "R01", 5)}}});
    QVERIFY2(first.status == 200 && !first.body.contains("repeated"), first.text.c_str());
    const int before = ledgerCount(client);
    const int others = movementsOf(client, "B-200");

    const auto reply = client.post(
        "save",
        nlohmann::json{{"key", key}, {"inserts", nlohmann::json::parse(second.toStdString())}});
    if (repeated) {
        QVERIFY2(reply.status == 200, reply.text.c_str());
        QCOMPARE(QString::fromStdString(reply.body.dump()),
                 QString::fromStdString(
                     nlohmann::json{{"ids", first.body["ids"]}, {"repeated", true}}.dump()));
    } else {
        QCOMPARE(reply.status, 409);
        QCOMPARE(QString::fromStdString(reply.text), QString::fromUtf8(kKeyOfAnotherBooking));
    }
    QCOMPARE(ledgerCount(client), before);
    QCOMPARE(movementsOf(client, "B-200"), others);
    // Refused, the key still stands for its first rows.
    const auto again = client.post(
        "save", nlohmann::json{{"key", key}, {"inserts", {movementInsert("A-100", "R01", 5)}}});
    QVERIFY2(again.status == 200 && again.body.value("repeated", false), again.text.c_str());
}

// A key a server stored before keys were bound to their rows has no digest: it is answered with
// its IDs, whatever rows come with it, until it is pruned.
void TestServerSaves::keyStoredWithoutDigestAnsweredAsBefore()
{
    QCOMPARE(runOnDatabase(*m_server,
                           "INSERT INTO brelo_BookingKeys (Key, Ids, Created) VALUES "
                           "('stored-before-digests', '41,42', CAST(strftime('%s', 'now') AS "
                           "INTEGER))",
                           "INSERT INTO brelo.bookingkeys (key, ids) VALUES "
                           "('stored-before-digests', '{41,42}')"),
             QString());
    ServerClient client(*m_server);
    const int before = ledgerCount(client);
    const auto reply =
        client.post("save", nlohmann::json{{"key", "stored-before-digests"},
                                           {"inserts", {movementInsert("D-400", "R01", 1)}}});
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(QString::fromStdString(reply.text), QString(R"({"ids":[41,42],"repeated":true})"));
    QCOMPARE(ledgerCount(client), before);
}

void TestServerSaves::unknownMembersRefused_data()
{
    QTest::addColumn<QString>("member");
    QTest::addRow("Key") << "Key";
    QTest::addRow("KEY") << "KEY";
    QTest::addRow("Requires") << "Requires";
    QTest::addRow("bookingKey") << "bookingKey";
}

// A member of a save that the server does not know would be ignored: a save meant to carry its
// key or its stock check would be written without. It is refused, and nothing is written.
void TestServerSaves::unknownMembersRefused()
{
    QFETCH(QString, member);
    ServerClient client(*m_server);
    const std::string key = "misspelt-member-" + std::to_string(++m_keys);
    const int before = ledgerCount(client);
    nlohmann::json body{{"inserts", {movementInsert("E-500", "R01", -1)}}};
    body[member.toStdString()] = member.startsWith("Req")
                                     ? nlohmann::json{{{"Artikelnummer", "E-500"},
                                                       {"Lager", "Hauptlager"},
                                                       {"Regalplatz", "R01"},
                                                       {"Menge", 1}}}
                                     : nlohmann::json(key);
    const auto reply = client.post("save", body);
    QCOMPARE(reply.status, 422);
    QCOMPARE(QString::fromStdString(reply.body.value("error", std::string())),
             QStringLiteral("a save has no member \"%1\" (its members are \"inserts\", "
                            "\"requires\" and \"key\")")
                 .arg(member));
    QCOMPARE(ledgerCount(client), before);
    // Nothing was kept under the key either.
    const auto keyed = client.post(
        "save", nlohmann::json{{"key", key}, {"inserts", {movementInsert("E-500", "R01", 2)}}});
    QVERIFY2(keyed.status == 200 && !keyed.body.contains("repeated"), keyed.text.c_str());
}

void TestServerSaves::awkwardFractions_data()
{
    QTest::addColumn<QList<double>>("quantities");
    // The exact sum of the quantities, each the shortest decimal that reads back as its double,
    // rounded once to a double (worked out with Python's decimal module): what the stock holds.
    QTest::addColumn<QString>("reference");
    // SUM(Menge) of the ledger, adding the doubles one after another in the order of the IDs:
    // the same on SQLite and PostgreSQL.
    QTest::addColumn<QString>("ledgerSum");

    QTest::addRow("0.1 + 0.2") << QList<double>{0.1, 0.2} << "0.3"
                               << "0.30000000000000004";
    QTest::addRow("0.1 + 0.2 - 0.3") << QList<double>{0.1, 0.2, -0.3} << "0"
                                     << "5.551115123125783e-17";
    QTest::addRow("0.7 ten times") << QList<double>(10, 0.7) << "7"
                                   << "7.000000000000001";
    QTest::addRow("1e-9 a thousand times") << QList<double>(1000, 1e-9) << "1e-06"
                                           << "9.999999999999934e-07";
    QTest::addRow("fractions beside 1e15") << QList<double>{1e15, 0.1, 0.1, 0.1, -1e15} << "0.3"
                                           << "0.375";
    // 1000000000000000.1 is the double 1000000000000000.125; it counts as what was written.
    QTest::addRow("a fraction of 1e15") << QList<double>{1000000000000000.1, -1e15, 0.2} << "0.3"
                                        << "0.325";
    QTest::addRow("negatives that cancel") << QList<double>{2.675, -1.1, -1.575, 5.5, -5.5} << "0"
                                           << "0";
    QTest::addRow("whole numbers beyond 2^53")
        << QList<double>{9007199254740992.0, 1, -1} << "9007199254740992"
        << "9007199254740991";
    QTest::addRow("1e300 beside 1e-300") << QList<double>{1e300, 1e-300, -1e300} << "1e-300"
                                         << "0";
    QTest::addRow("the smallest doubles") << QList<double>{5e-324, 5e-324, 1e-323} << "2e-323"
                                          << "2e-323";
    // Where a decimal is not a double's exact value, the sum of the decimals is what is kept:
    // three times 0.3333333333333333 is 0.9999999999999999, though the doubles add up to 1.
    QTest::addRow("thirds") << QList<double>(3, 1.0 / 3) << "0.9999999999999999"
                            << "1";
}

// The stock of a group with fractions is the exact sum rounded once, on every engine; the ledger's
// SUM(Menge) is kept as the engine adds. Taken out again, the group leaves no rest.
void TestServerSaves::awkwardFractions()
{
    QFETCH(QList<double>, quantities);
    QFETCH(QString, reference);
    QFETCH(QString, ledgerSum);
    ServerClient client(*m_server);
    const std::string article = "X-" + std::to_string(++m_keys);
    nlohmann::json inserts = nlohmann::json::array();
    for (const double quantity : quantities)
        inserts.push_back(movementInsert(article, "R01", quantity));
    const auto saved = client.post("save", nlohmann::json{{"inserts", inserts}});
    QVERIFY2(saved.status == 200, saved.text.c_str());
    const StockOfArticle sums = stockOf(client, article);
    QCOMPARE(sums.stock, reference);
    QCOMPARE(sums.ledger, ledgerSum);

    QVERIFY(m_server->execute(QStringLiteral("DELETE FROM ArtikelRegalplatzBewegungen WHERE "
                                             "Artikelnummer = '%1'")
                                  .arg(QString::fromStdString(article))) >= 0);
    QCOMPARE(stockOf(client, article).stock, QStringLiteral("none"));
}

// Corrections, deletions and moves of fractional movements, as the information view makes them:
// after each the stock is the exact sum of what the group holds then.
void TestServerSaves::correctionsLeaveNoRest()
{
    ServerClient client(*m_server);
    const std::string article = "Y-1";
    std::vector<int64_t> ids;
    for (const double quantity : {0.1, 0.2, 0.7}) {
        const auto saved = client.post(
            "save", nlohmann::json{{"inserts", {movementInsert(article, "R01", quantity)}}});
        QVERIFY2(saved.status == 200, saved.text.c_str());
        ids.push_back(saved.body["ids"][0].get<int64_t>());
    }
    QCOMPARE(stockOf(client, article).stock, QStringLiteral("1"));
    const auto change = [&](const QString& sql, int64_t id) {
        QCOMPARE(m_server->execute(sql.arg(id)), 1);
    };
    change("UPDATE ArtikelRegalplatzBewegungen SET Menge = 0.25 WHERE ID = %1", ids[1]);
    const StockOfArticle corrected = stockOf(client, article);
    QCOMPARE(corrected.stock, QStringLiteral("1.05"));
    QCOMPARE(corrected.ledger, QStringLiteral("1.0499999999999998"));
    change("DELETE FROM ArtikelRegalplatzBewegungen WHERE ID = %1", ids[2]);
    QCOMPARE(stockOf(client, article).stock, QStringLiteral("0.35"));
    change("UPDATE ArtikelRegalplatzBewegungen SET Menge = -0.1 WHERE ID = %1", ids[0]);
    QCOMPARE(stockOf(client, article).stock, QStringLiteral("0.15"));
    // A movement moved to another shelf location takes its quantity along.
    change("UPDATE ArtikelRegalplatzBewegungen SET Regalplatz = 'R02' WHERE ID = %1", ids[1]);
    QCOMPARE(stockOf(client, article).stock, QStringLiteral("-0.1"));
    QCOMPARE(stockOf(client, article, "R02").stock, QStringLiteral("0.25"));
    change("UPDATE ArtikelRegalplatzBewegungen SET Menge = 0.1 WHERE ID = %1", ids[0]);
    change("DELETE FROM ArtikelRegalplatzBewegungen WHERE ID = %1", ids[0]);
    QCOMPARE(stockOf(client, article).stock, QStringLiteral("none"));
    change("DELETE FROM ArtikelRegalplatzBewegungen WHERE ID = %1", ids[1]);
    QCOMPARE(stockOf(client, article, "R02").stock, QStringLiteral("none"));
}

// A save as a whole has the time of one statement: one whose inserts each take a while (a site's
// own trigger on the ledger) is stopped when they add up to it, and nothing of it is written.
void TestServerSaves::saveStoppedAtItsTimeLimit()
{
    ServerProcess server(m_dir.filePath("slow"));
    QVERIFY(server.setLimits(QJsonObject{{"statementTimeoutMs", 500}}));
    // Each insert 50 ms or so, far below the limit; sixty of them far above it.
    QCOMPARE(runOnDatabase(server,
                           "CREATE TABLE site_numbers (x INTEGER);"
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE "
                           "x < 1000000) INSERT INTO site_numbers SELECT x FROM c;"
                           "CREATE TRIGGER site_slow AFTER INSERT ON ArtikelRegalplatzBewegungen "
                           "BEGIN SELECT max(x * 7 % 13) FROM site_numbers; END;",
                           "CREATE FUNCTION public.site_slow() RETURNS trigger LANGUAGE plpgsql "
                           "AS $$ BEGIN PERFORM pg_sleep(0.05); RETURN NULL; END $$;"
                           "CREATE TRIGGER site_slow AFTER INSERT ON artikelregalplatzbewegungen "
                           "FOR EACH ROW EXECUTE FUNCTION public.site_slow();"),
             QString());
    QVERIFY(server.start());
    ServerClient client(server);
    nlohmann::json inserts = nlohmann::json::array();
    for (int i = 0; i < 60; ++i)
        inserts.push_back(movementInsert("S-1", "R01", 1));
    const auto stopped = client.post("save", nlohmann::json{{"inserts", inserts}});
    QCOMPARE(stopped.status, 503);
    QCOMPARE(QString::fromStdString(stopped.body.value("error", std::string())),
             QStringLiteral("the save ran past its time limit of 500 ms; nothing of it was "
                            "written"));
    QCOMPARE(movementsOf(client, "S-1"), 0);
    const auto one =
        client.post("save", nlohmann::json{{"inserts", {movementInsert("S-1", "R01", 1)}}});
    QVERIFY2(one.status == 200, one.text.c_str());
    QCOMPARE(movementsOf(client, "S-1"), 1);
}

QTEST_GUILESS_MAIN(TestServerSaves)
#include "test_serversaves.moc"
