// What a save books, on the engine under test (CTest runs this on SQLite and on PostgreSQL): a
// booking key is bound to the rows it booked, and the members of a save are the server's.

#include "serverclient.h"
#include "serverprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

// Runs SQL on the server's default database beside it: the system SQLite on the file, psql on
// PostgreSQL. Empty on success, else the error.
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

QTEST_GUILESS_MAIN(TestServerSaves)
#include "test_serversaves.moc"
