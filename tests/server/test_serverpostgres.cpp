// brelolager-server on PostgreSQL: several servers on one database lose no save, a killed one
// keeps every save it answered, the last units of a shelf location go to one client only, and
// client statements stay within the warehouse tables.

#include "serverclient.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kSavesPerThread = 2000;

// 8 clients, half of them on each server.
std::vector<std::vector<AnsweredSave>> runLoad(const ServerProcess& first,
                                               const ServerProcess& second,
                                               std::atomic<int>* answered,
                                               const std::function<void()>& whileRunning = {})
{
    return runSaveLoad({&first, &second}, kThreads, kSavesPerThread, "P", answered, whileRunning);
}

// Two servers on one fresh PostgreSQL database.
struct TwoServers
{
    QTemporaryDir dir;
    ServerProcess first{dir.filePath("a"), ServerProcess::Engine::PostgreSql};
    ServerProcess second{dir.filePath("b"), first};
};

std::map<int64_t, std::string> ledger(const ServerProcess& server)
{
    ServerClient client(server);
    const auto reply = client.query("SELECT ID, Artikelnummer FROM ArtikelRegalplatzBewegungen");
    std::map<int64_t, std::string> result;
    for (const auto& row : reply.body["rows"])
        result[row[0].get<int64_t>()] = row[1].get<std::string>();
    return result;
}

// Runs a program (psql, the server's create-database) to its end; whether it succeeded.
bool runCommand(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(arguments.first(), arguments.mid(1));
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

} // namespace

class TestServerPostgres : public QObject
{
    Q_OBJECT

private slots:
    void twoServersLoseNothing();
    void killedServerKeepsAnsweredSaves();
    void lastUnitsGoToOneClient();
    void oneKeyOnTwoServersWritesOnce();
    void refusedSavesLeaveTheOthers();
    void statementsStayInTheWarehouse_data();
    void statementsStayInTheWarehouse();
    void passwordNeverInTheConfiguration();
    void slowStatementsHoldUpNoConnection();
    void databaseWithoutBookingKeysIsBroughtUpToDate();
    void keysWithoutDigestsBroughtUpToDate();
    void stockWithoutExactSumsBroughtUpToDate();
    void olderDatabaseUpgradedByCreateDatabase();
    void newClusterTakesDatabasesSideBySide();
    void newestMovementsReadTheIdIndex();
    void searchOnADatabaseOfAnEarlierVersion();
};

void TestServerPostgres::twoServersLoseNothing()
{
    TwoServers servers;
    auto& [dir, first, second] = servers;
    QVERIFY(first.start());
    QVERIFY(second.start());
    std::atomic<int> answered = 0;
    const auto results = runLoad(first, second, &answered);

    std::set<int64_t> ids;
    QCOMPARE(QString::fromStdString(answeredIdsWrong(results, kSavesPerThread, &ids)), QString());
    QCOMPARE(int(ids.size()), kThreads * kSavesPerThread);
    const auto rows = ledger(second);
    QCOMPARE(int(rows.size()), kThreads * kSavesPerThread);
    for (const auto& perThread : results)
        for (const auto& save : perThread)
            QCOMPARE(QString::fromStdString(rows.at(save.id)),
                     QString::fromStdString(save.article));
}

void TestServerPostgres::killedServerKeepsAnsweredSaves()
{
    TwoServers servers;
    auto& [dir, first, second] = servers;
    QVERIFY(first.start());
    QVERIFY(second.start());
    std::atomic<int> answered = 0;
    const auto results = runLoad(first, second, &answered, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(answered.load() >= 3000, 120000);
        first.kill();
    });
    QVERIFY(answered.load() < kThreads * kSavesPerThread);
    // The other server's clients went on to the end.
    for (int t = 1; t < kThreads; t += 2)
        QCOMPARE(int(results[static_cast<size_t>(t)].size()), kSavesPerThread);

    QCOMPARE(QString::fromStdString(answeredSavesMissing(results, ledger(second), answered.load())),
             QString());
}

// Two clients on two servers take 6 of the 10 units on a shelf location at the same moment:
// exactly one of them gets them, every round.
void TestServerPostgres::lastUnitsGoToOneClient()
{
    TwoServers servers;
    auto& [dir, first, second] = servers;
    QVERIFY(first.start());
    QVERIFY(second.start());
    for (int round = 0; round < 10; ++round) {
        const std::string article = "RACE-" + std::to_string(round);
        ServerClient setup(first);
        QCOMPARE(
            setup.post("save", nlohmann::json{{"inserts", {movementInsert(article, "R01", 10)}}})
                .status,
            200);
        std::atomic<int> ready = 0;
        int statuses[2] = {0, 0};
        std::vector<std::thread> threads;
        for (int c = 0; c < 2; ++c) {
            threads.emplace_back([&, c] {
                ServerClient client(c == 0 ? first : second);
                nlohmann::json removal = movementInsert(article, "R01", -6);
                // differently written, the same place
                const nlohmann::json body{{"inserts", {removal}},
                                          {"requires",
                                           {{{"Artikelnummer", c == 0 ? article : article + " "},
                                             {"Lager", c == 0 ? "Hauptlager" : "HAUPTLAGER"},
                                             {"Regalplatz", c == 0 ? "R01" : "r01"},
                                             {"Menge", 6}}}}};
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                statuses[c] = client.post("save", body).status;
            });
        }
        for (auto& thread : threads)
            thread.join();
        QVERIFY2((statuses[0] == 200) != (statuses[1] == 200),
                 qPrintable(
                     QString("round %1: %2 and %3").arg(round).arg(statuses[0]).arg(statuses[1])));
        QVERIFY(statuses[0] == 409 || statuses[1] == 409);
        const auto stock = setup.query(
            "SELECT SUM(Menge) FROM ArtikelRegalplatzBewegungen WHERE Artikelnummer = :A",
            {{"A", article}});
        QCOMPARE(stock.body["rows"][0][0].get<double>(), 4.0);
    }
}

// A resent save reaches two servers at the same moment: the key's unique constraint lets one
// of them write, the other answers the same IDs as a repeat. Every round; with a third client
// saving a key of its own meanwhile, so saves share the servers' commits.
void TestServerPostgres::oneKeyOnTwoServersWritesOnce()
{
    TwoServers servers;
    auto& [dir, first, second] = servers;
    QVERIFY(first.start());
    QVERIFY(second.start());
    for (int round = 0; round < 20; ++round) {
        const std::string article = "KEY-" + std::to_string(round);
        const std::string key = "twoservers-round-" + std::to_string(round);
        std::atomic<int> ready = 0;
        ServerClient::Reply replies[3];
        std::vector<std::thread> threads;
        for (int c = 0; c < 3; ++c) {
            threads.emplace_back([&, c] {
                ServerClient client(c == 1 ? second : first);
                // A request first, so the connection is made before the race.
                client.query("SELECT COUNT(*) FROM Lager");
                const nlohmann::json body{{"key", c < 2 ? key : key + "-other"},
                                          {"inserts",
                                           {movementInsert(article, "R01", -2, "Umlagerung"),
                                            movementInsert(article, "R02", 2, "Umlagerung")}}};
                ready.fetch_add(1);
                while (ready.load() < 3) {
                }
                replies[c] = client.post("save", body);
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (const auto& reply : replies)
            QVERIFY2(reply.status == 200, reply.text.c_str());
        QCOMPARE(QString::fromStdString(replies[0].body["ids"].dump()),
                 QString::fromStdString(replies[1].body["ids"].dump()));
        QVERIFY2(replies[0].body.contains("repeated") != replies[1].body.contains("repeated"),
                 qPrintable(QString::fromStdString(replies[0].text + " / " + replies[1].text)));
        QVERIFY(!replies[2].body.contains("repeated"));
        ServerClient reader(second);
        const auto rows = reader.query(
            "SELECT COUNT(*) FROM ArtikelRegalplatzBewegungen WHERE Artikelnummer = :A",
            {{"A", article}});
        QCOMPARE(rows.body["rows"][0][0].get<int>(), 4);
    }
}

// Saves that arrive together are committed together; one that is refused (an over-long shelf
// location, more than the stock) is answered its error and the others are written all the same.
void TestServerPostgres::refusedSavesLeaveTheOthers()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path(), ServerProcess::Engine::PostgreSql);
    QVERIFY(server.start());
    constexpr int kEach = 150;
    std::vector<std::vector<std::pair<int, std::string>>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ServerClient client(server);
            for (int i = 0; i < kEach; ++i) {
                const std::string article = "F" + std::to_string(t) + "-" + std::to_string(i);
                nlohmann::json body{{"inserts", {movementInsert(article, "R01", 1)}}};
                if (i % 5 == 1)
                    body["inserts"][0]["values"]["Regalplatz"] = std::string(21, 'X');
                if (i % 5 == 3) {
                    body["inserts"][0]["values"]["Menge"] = -1;
                    body["requires"] = {{{"Artikelnummer", article},
                                         {"Lager", "Hauptlager"},
                                         {"Regalplatz", "R01"},
                                         {"Menge", 1}}};
                }
                const auto reply = client.post("save", body);
                answers[static_cast<size_t>(t)].emplace_back(reply.status, article);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> written;
    for (const auto& [id, article] : ledger(server))
        written.insert(article);
    int saved = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const auto& [status, article] = answers[static_cast<size_t>(t)][static_cast<size_t>(i)];
            const int expected = i % 5 == 1 ? 422 : i % 5 == 3 ? 409 : 200;
            QCOMPARE(status, expected);
            QCOMPARE(written.count(article), size_t(expected == 200 ? 1 : 0));
            saved += expected == 200;
        }
    }
    QCOMPARE(int(written.size()), saved);
}

void TestServerPostgres::statementsStayInTheWarehouse_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("status");
    const auto row = [](const char* name, const char* user, const char* operation, const char* sql,
                        int status) { QTest::newRow(name) << user << operation << sql << status; };
    row("DDL", "dbuser", "execute", "CREATE TABLE x (a INT)", 422);
    row("DROP", "dbuser", "execute", "DROP TABLE Lager", 422);
    row("SET ROLE", "dbuser", "execute", "SET ROLE postgres", 422);
    row("RESET ROLE", "dbuser", "execute", "RESET ROLE", 422);
    row("COPY PROGRAM", "dbuser", "execute", "COPY Lager TO PROGRAM 'id'", 422);
    row("file function", "dbuser", "query", "SELECT pg_read_file('/etc/passwd') AS x", 422);
    row("server setting", "dbuser", "query", "SELECT current_setting('data_directory') AS x", 422);
    row("system catalogue", "dbuser", "query", "SELECT rolname FROM pg_roles", 422);
    row("qualified catalogue", "dbuser", "query", "SELECT * FROM pg_catalog.pg_authid", 422);
    row("information schema", "dbuser", "query", "SELECT * FROM information_schema.tables", 422);
    row("our own functions", "dbuser", "query",
        "SELECT brelo.require_stock('a', 'b', 'c', -1) AS x", 422);
    row("two statements", "dbuser", "execute", "DELETE FROM Lager; DROP TABLE Lager", 422);
    row("the stock table", "dbuser", "execute", "DELETE FROM brelo.stock", 422);
    row("reader deletes by query", "leser", "query", "DELETE FROM Lager", 403);
    // RETURNING is no SQL Server syntax: refused before the database sees it.
    row("reader writes in a WITH", "leser", "query",
        "WITH gone AS (DELETE FROM Lager RETURNING Lager) SELECT * FROM gone", 422);
    row("reader executes", "leser", "execute", "UPDATE Lager SET Lager = 'x'", 403);
    row("reader reads", "leser", "query", "SELECT Lager FROM Lager", 200);
}

void TestServerPostgres::statementsStayInTheWarehouse()
{
    QFETCH(QString, user);
    QFETCH(QString, operation);
    QFETCH(QString, sql);
    QFETCH(int, status);
    static QTemporaryDir dir;
    static ServerProcess server(dir.path(), ServerProcess::Engine::PostgreSql);
    static bool filled = false;
    if (!filled) {
        QVERIFY(server.start());
        QCOMPARE(server.execute("INSERT INTO Lager (Lager) VALUES ('Hauptlager'), ('Nebenlager')"),
                 2);
        filled = true;
    }
    ServerClient client(server, user.toStdString(),
                        user == "leser" ? std::string("nurlesen") : std::string("quellbox"));
    const auto reply =
        client.post(operation.toStdString(), nlohmann::json{{"sql", sql.toStdString()}});
    QVERIFY2(reply.status == status, reply.text.c_str());
    // The warehouse is still there, with its rows.
    const auto rows = ServerClient(server).query("SELECT Lager FROM Lager ORDER BY Lager");
    QVERIFY2(rows.status == 200, rows.text.c_str());
    QCOMPARE(QString::fromStdString(rows.body["rows"].dump()),
             QString(R"([["Hauptlager"],["Nebenlager"]])"));
}

// The PostgreSQL password comes from a passfile or the environment: a configuration that holds
// one is refused, without the password appearing in the message.
void TestServerPostgres::passwordNeverInTheConfiguration()
{
    QTemporaryDir dir;
    for (const QString& database :
         {QStringLiteral("postgresql://brelo:Geheim42@127.0.0.1:5432/lager"),
          QStringLiteral("postgresql://brelo@127.0.0.1:5432/lager?password=Geheim42")}) {
        QFile config(dir.filePath("server.json"));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QJsonDocument(QJsonObject{{"listen", "127.0.0.1:0"},
                                               {"database", database},
                                               {"users", QJsonArray{}}})
                         .toJson());
        config.close();
        QProcess server;
        server.start(QStringLiteral(BRELOLAGER_SERVER_PATH),
                     {QStringLiteral("--config"), config.fileName()});
        QVERIFY(server.waitForFinished(15000));
        QVERIFY(server.exitCode() != 0);
        const QString said = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(said.contains("passfile"), qPrintable(said));
        QVERIFY2(!said.contains("Geheim42"), qPrintable(said));
    }
}

void TestServerPostgres::slowStatementsHoldUpNoConnection()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path(), ServerProcess::Engine::PostgreSql);
    QVERIFY(allowSlowStatements(server));
    QVERIFY(server.start());
    QCOMPARE(QString::fromStdString(slowStatementsHoldUpSmallQueries(server, 3000000)), QString());
}

// A database made by an earlier version has no booking keys: the server says to run
// create-database, which brings it up to date.
void TestServerPostgres::databaseWithoutBookingKeysIsBroughtUpToDate()
{
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("earlier"), ServerProcess::Engine::PostgreSql);
    const QString database = server.databasePath();
    const auto run = [](const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(arguments.first(), arguments.mid(1));
        return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    QVERIFY(run({"psql", database, "-q", "-c", "DROP TABLE brelo.bookingkeys"}));
    QVERIFY(!server.start());
    QVERIFY2(server.serverLog().contains("no booking keys") &&
                 server.serverLog().contains("create-database"),
             qPrintable(server.serverLog()));
    QVERIFY(run({BRELOLAGER_SERVER_PATH, "create-database", database}));
    QVERIFY(server.start());
    ServerClient client(server);
    const nlohmann::json save{{"key", "after-the-upgrade-01"},
                              {"inserts", {movementInsert("UP-1", "R01", 1)}}};
    QCOMPARE(client.post("save", save).status, 200);
    const auto repeat = client.post("save", save);
    QVERIFY2(repeat.status == 200 && repeat.body.value("repeated", false), repeat.text.c_str());
}

// A database made before keys were bound to their rows keeps no digests: the server says to run
// create-database; after it the keys stored before are answered as before, whatever rows come
// with them, and new keys are bound to their rows.
void TestServerPostgres::keysWithoutDigestsBroughtUpToDate()
{
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("earlier"), ServerProcess::Engine::PostgreSql);
    QVERIFY(server.start());
    const auto old = [&] {
        ServerClient client(server);
        return keyedPutAway(client, "stored-before-digests", "A-1");
    }();
    QVERIFY2(old.status == 200, old.text.c_str());
    server.stop();
    QVERIFY(runCommand({"psql", server.databasePath(), "-q", "-v", "ON_ERROR_STOP=1", "-c",
                        "ALTER TABLE brelo.bookingkeys DROP COLUMN digest"}));
    QVERIFY(!server.start());
    QVERIFY2(server.serverLog().contains("without the digest of their rows") &&
                 server.serverLog().contains("create-database"),
             qPrintable(server.serverLog()));
    QVERIFY(runCommand({BRELOLAGER_SERVER_PATH, "create-database", server.databasePath()}));
    QVERIFY(server.start());
    ServerClient client(server);
    QCOMPARE(
        QString::fromStdString(upgradedKeysWrong(client, "stored-before-digests", old.body["ids"])),
        QString());
}

// A database made before the stock kept exact sums summed a row with a fraction from its
// movements again at every change: the server says to run create-database, which fills the exact
// sums from the ledger; the triggers keep them from then on.
void TestServerPostgres::stockWithoutExactSumsBroughtUpToDate()
{
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("earlier"), ServerProcess::Engine::PostgreSql);
    QVERIFY(server.start());
    QCOMPARE(server.execute(kLedgerWithFractions), 3);
    server.stop();
    // The stock table of the earlier form, with the sum it kept.
    QVERIFY(
        runCommand({"psql", server.databasePath(), "-q", "-v", "ON_ERROR_STOP=1", "-c",
                    "ALTER TABLE brelo.stock DROP COLUMN exact, ADD COLUMN inexact bigint NOT NULL "
                    "DEFAULT 0; UPDATE brelo.stock SET menge = 0.30000000000000004, inexact = 2 "
                    "WHERE regalplatz = 'R03'"}));
    QVERIFY(!server.start());
    QVERIFY2(server.serverLog().contains("create-database"), qPrintable(server.serverLog()));
    QVERIFY(runCommand({BRELOLAGER_SERVER_PATH, "create-database", server.databasePath()}));
    QVERIFY(server.start());
    ServerClient client(server);
    QCOMPARE(QString::fromStdString(upgradedFractionsWrong(client)), QString());
}

// A database made before the server kept the ledger's headings and the stock in step: the server
// refuses it until create-database has brought it up to date, which fills them from the rows
// there are.
void TestServerPostgres::olderDatabaseUpgradedByCreateDatabase()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path(), ServerProcess::Engine::PostgreSql);
    QVERIFY(server.start());
    QCOMPARE(server.execute("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift) VALUES "
                            "('A-100', 'Schraube'), ('a-7', 'Mutter')"),
             2);
    QCOMPARE(server.execute("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, "
                            "Artikelnummer, Lager, Regalplatz, Eingang, Menge) VALUES "
                            "('2026-12-14 09:00:01', 'A-100', 'Hauptlager', 'R01', 1, 10),"
                            "('2026-12-14 09:00:02', 'A-100', 'Hauptlager', 'R01', 2, -4),"
                            "('2026-12-14 09:00:03', 'A-7', 'Hauptlager', 'R02', 1, 3)"),
             3);
    server.stop();
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    QVERIFY(run("psql", {server.databasePath(), "-q", "-v", "ON_ERROR_STOP=1", "-c",
                         "DROP TRIGGER brelo_movement_heading ON artikelregalplatzbewegungen; "
                         "DROP TRIGGER brelo_movements_inserted ON artikelregalplatzbewegungen; "
                         "DROP TRIGGER brelo_movements_updated ON artikelregalplatzbewegungen; "
                         "DROP TRIGGER brelo_movements_deleted ON artikelregalplatzbewegungen; "
                         "DROP TRIGGER brelo_article_changed ON artikel; DROP TABLE brelo.stock; "
                         "UPDATE artikelregalplatzbewegungen SET artikelueberschrift = NULL"}));
    QVERIFY(!server.start());
    QVERIFY2(server.serverLog().contains("create-database"), qPrintable(server.serverLog()));

    QVERIFY(run(BRELOLAGER_SERVER_PATH, {"create-database", server.databasePath()}));
    QVERIFY(server.start());
    ServerClient client(server);
    auto reply = client.query("Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, "
                              "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen WHERE "
                              "Regalplatz=:PRegalplatz GROUP BY Regalplatz, Lager, Artikelnummer, "
                              "Artikelueberschrift HAVING SUM(Menge)<>0",
                              {{"PRegalplatz", "r01"}});
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["R01","Hauptlager","A-100","Schraube",6.0]])"));
    // The stock check of a removal reads the stock the upgrade made.
    reply = removeWholeStock(client, "A-100", "R01", 6);
    QVERIFY2(reply.status == 200, reply.text.c_str());
    reply = client.query("Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                         "ArtikelRegalplatzBewegungen WHERE Artikelnummer=:PArtikelnummer GROUP "
                         "BY Artikelnummer, Lager, Regalplatz HAVING SUM(Menge)>0",
                         {{"PArtikelnummer", "a-7"}});
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["A-7","Hauptlager","R02",3.0]])"));
}

// The roles belong to the whole cluster: on a new cluster the first create-database runs, side by
// side, all succeed, though each finds the roles missing and makes them.
void TestServerPostgres::newClusterTakesDatabasesSideBySide()
{
    QTemporaryDir dir;
    // The cluster runs as the user postgres, who must reach its folder.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) |
                                                  QFileDevice::ExeOther | QFileDevice::ExeGroup));
    PostgresCluster cluster(dir.filePath("cluster"));
    QVERIFY(cluster.running());
    const auto psql = [&](const QString& sql) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        process.start("psql", {"-h", "127.0.0.1", "-p", QString::number(cluster.port()), "-U",
                               "postgres", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql});
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    for (int round = 0; round < 3; ++round) {
        QStringList databases;
        for (int i = 0; i < 4; ++i)
            databases << cluster.createDatabase();
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& database : databases) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessChannelMode(QProcess::MergedChannels);
            runs.back()->start(BRELOLAGER_SERVER_PATH, {"create-database", database});
        }
        for (const auto& run : runs) {
            QVERIFY(run->waitForFinished(60000));
            QVERIFY2(run->exitCode() == 0, run->readAll().constData());
        }
        // As new again: without the databases, the roles can go.
        for (const QString& database : databases)
            QVERIFY(psql("DROP DATABASE " + database.section('/', -1)));
        QVERIFY(psql("DROP ROLE brelo_rw; DROP ROLE brelo_ro"));
    }
}

// The newest movements (the panel of every booking view reads them after each save) come from the
// ledger's index in the order of its IDs, not from sorting the whole ledger. A database made
// before that index works all the same, and its server says how to add it.
void TestServerPostgres::newestMovementsReadTheIdIndex()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path(), ServerProcess::Engine::PostgreSql);
    QVERIFY(server.start());
    for (int batch = 0; batch < 4; ++batch) {
        QString values;
        for (int i = 0; i < 500; ++i)
            values += QString("%1('2026-12-14 09:00:00', 'A-%2', 'Hauptlager', 'R01', 1, 1)")
                          .arg(i > 0 ? "," : "")
                          .arg(batch * 500 + i);
        QCOMPARE(server.execute("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, "
                                "Artikelnummer, Lager, Regalplatz, Eingang, Menge) VALUES " +
                                values),
                 500);
    }
    const auto psql = [&](const QString& sql) {
        QProcess process;
        process.start("psql",
                      {server.databasePath(), "-q", "-At", "-v", "ON_ERROR_STOP=1", "-c", sql});
        process.waitForFinished(60000);
        return process.exitCode() == 0
                   ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
                   : QString("failed");
    };
    QVERIFY(psql("ANALYZE artikelregalplatzbewegungen") != "failed");
    const QString scans =
        "SELECT idx_scan FROM pg_stat_user_indexes WHERE indexrelname = 'bewegungen_id'";
    const int before = psql(scans).toInt();

    ServerClient client(server);
    const auto newest = [&] {
        return client.query("SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen\r\nORDER BY ID DESC");
    };
    ServerClient::Reply reply = newest();
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body["rows"].size(), size_t(50));
    QCOMPARE(reply.body["rows"][0][2].get<std::string>(), std::string("A-1999"));
    QCOMPARE(reply.body["rows"][49][2].get<std::string>(), std::string("A-1950"));
    // The statistics reach the view when the server's session has reported them.
    QTRY_VERIFY_WITH_TIMEOUT(psql(scans).toInt() > before, 10000);

    server.stop();
    QCOMPARE(psql("DROP INDEX bewegungen_id"), QString());
    QVERIFY(server.start());
    QVERIFY2(server.serverLog().contains("no index in the order of its IDs"),
             qPrintable(server.serverLog()));
    ServerClient again(server);
    reply = again.query("SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen\r\nORDER BY ID DESC");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body["rows"][0][2].get<std::string>(), std::string("A-1999"));
    server.stop();

    QProcess create;
    create.start(BRELOLAGER_SERVER_PATH, {"create-database", server.databasePath()});
    QVERIFY(create.waitForFinished(60000) && create.exitCode() == 0);
    QCOMPARE(psql("SELECT count(*) FROM pg_indexes WHERE indexname = 'bewegungen_id'"),
             QString("1"));
}

// A database made before the search for digits had a LIKE of its own: the server searches with
// the regular expression and says to run create-database, which brings the function.
void TestServerPostgres::searchOnADatabaseOfAnEarlierVersion()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path(), ServerProcess::Engine::PostgreSql);
    QVERIFY(server.start());
    QCOMPARE(server.execute("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift) VALUES "
                            "('A-123', 'Schraube'), ('a-1234', 'Mutter'), ('B-123', 'Bolzen')"),
             3);
    const auto search = [&] {
        ServerClient client(server);
        const ServerClient::Reply reply =
            client.query("SELECT Artikelnummer FROM Artikel WHERE Artikelnummer LIKE :PSuchwert "
                         "ORDER BY Artikelnummer",
                         {{"PSuchwert", "%A%123_"}});
        return reply.status == 200 ? reply.body["rows"].dump() : reply.body.dump();
    };
    const std::string found = R"([["a-1234"]])";
    QCOMPARE(search(), found);
    server.stop();

    QProcess drop;
    drop.start("psql", {server.databasePath(), "-q", "-v", "ON_ERROR_STOP=1", "-c",
                        "DROP FUNCTION brelo.sqlserver_like_plain(text, text)"});
    QVERIFY(drop.waitForFinished(60000) && drop.exitCode() == 0);
    QVERIFY(server.start());
    const QString note = "earlier form of the search's functions";
    QCOMPARE(server.serverLog().count(note), 1);
    QCOMPARE(search(), found);
    server.stop();

    QProcess create;
    create.start(BRELOLAGER_SERVER_PATH, {"create-database", server.databasePath()});
    QVERIFY(create.waitForFinished(60000) && create.exitCode() == 0);
    QVERIFY(server.start());
    QCOMPARE(server.serverLog().count(note), 1); // the log of both starts
    QCOMPARE(search(), found);
}

QTEST_GUILESS_MAIN(TestServerPostgres)
#include "test_serverpostgres.moc"
