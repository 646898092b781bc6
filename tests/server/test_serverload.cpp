// Concurrent saves lose nothing, and a killed server keeps every save it answered.

#include "serverclient.h"
#include "serverprocess.h"
#include "sqlservertext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kSavesPerThread = 2000;

std::vector<std::vector<AnsweredSave>> runLoad(const ServerProcess& server,
                                               std::atomic<int>* answered,
                                               const std::function<void()>& whileRunning = {})
{
    return runSaveLoad({&server}, kThreads, kSavesPerThread, "L", answered, whileRunning);
}

// Reads ID -> Artikelnummer of the whole ledger straight from the file, and checks its
// integrity on the way.
bool readLedger(const QString& path, std::map<int64_t, std::string>* ledger, QString* problem)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        *problem = sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    // The indexes are ordered by the server's text collation; the check needs it.
    brelo::server::registerSqlServerText(db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    QString integrity;
    while (sqlite3_step(statement) == SQLITE_ROW)
        integrity += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    if (integrity != "ok") {
        *problem = "integrity_check: " + integrity;
        sqlite3_close(db);
        return false;
    }
    sqlite3_prepare_v2(db, "SELECT ID, Artikelnummer FROM ArtikelRegalplatzBewegungen", -1,
                       &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        (*ledger)[sqlite3_column_int64(statement, 0)] =
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return true;
}

// The time each thread of a process has spent on a processor so far, in nanoseconds.
std::map<QString, qint64> processorTimes(qint64 pid)
{
    std::map<QString, qint64> times;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + "/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            times[task] = schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return times;
}

// The threads of a process that have spent `ns` or more on a processor since `before`.
int threadsBusySince(qint64 pid, const std::map<QString, qint64>& before, qint64 ns)
{
    int busy = 0;
    for (const auto& [task, time] : processorTimes(pid)) {
        const auto was = before.find(task);
        if (time - (was == before.end() ? 0 : was->second) >= ns)
            ++busy;
    }
    return busy;
}

} // namespace

class TestServerLoad : public QObject
{
    Q_OBJECT

private slots:
    void concurrentSavesLoseNothing();
    void killedServerKeepsAnsweredSaves();
    void slowStatementsHoldUpNoConnection();
    void oneClientsStatementsLockOutNoOtherClient();
};

void TestServerLoad::concurrentSavesLoseNothing()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path());
    QVERIFY(server.start());
    std::atomic<int> answered = 0;
    const auto results = runLoad(server, &answered);

    std::set<int64_t> ids;
    QCOMPARE(QString::fromStdString(answeredIdsWrong(results, kSavesPerThread, &ids)), QString());
    QCOMPARE(int(ids.size()), kThreads * kSavesPerThread);

    ServerClient client(server);
    const auto count = client.query("SELECT COUNT(*), COUNT(DISTINCT ID), MIN(ID), MAX(ID) FROM "
                                    "ArtikelRegalplatzBewegungen");
    QCOMPARE(QString::fromStdString(count.body["rows"].dump()),
             QString("[[16000,16000,%1,%2]]").arg(*ids.begin()).arg(*ids.rbegin()));
    QCOMPARE(*ids.rbegin() - *ids.begin() + 1, int64_t(kThreads * kSavesPerThread));
}

void TestServerLoad::killedServerKeepsAnsweredSaves()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path());
    QVERIFY(server.start());
    std::atomic<int> answered = 0;
    const auto results = runLoad(server, &answered, [&] {
        // Kill in the middle of the load, once a good part has been answered.
        QTRY_VERIFY_WITH_TIMEOUT(answered.load() >= 3000, 120000);
        server.kill();
    });
    QVERIFY(answered.load() < kThreads * kSavesPerThread);

    // The restarted server recovers the file and serves it.
    QVERIFY(server.start());
    ServerClient client(server);
    const auto after = client.post(
        "save", nlohmann::json{{"inserts", {movementInsert("after-restart", "R01", 1)}}});
    QCOMPARE(after.status, 200);
    server.stop();

    std::map<int64_t, std::string> ledger;
    QString problem;
    QVERIFY2(readLedger(server.databasePath(), &ledger, &problem), qPrintable(problem));
    QCOMPARE(QString::fromStdString(answeredSavesMissing(results, ledger, answered.load())),
             QString());
    QVERIFY(after.body["ids"][0].get<int64_t>() > ledger.begin()->first);
    QCOMPARE(ledger.rbegin()->first, after.body["ids"][0].get<int64_t>());
}

void TestServerLoad::slowStatementsHoldUpNoConnection()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path());
    QVERIFY(allowSlowStatements(server));
    QVERIFY(server.start());
    QCOMPARE(QString::fromStdString(slowStatementsHoldUpSmallQueries(server, 5000000)), QString());
}

// A site: twenty scanners and a report client, all under one database user. While the report
// client has sixteen long statements at work, every scanner's lookups and saves are answered.
void TestServerLoad::oneClientsStatementsLockOutNoOtherClient()
{
    QTemporaryDir dir;
    ServerProcess server(dir.path());
    QVERIFY(allowSlowStatements(server));
    QVERIFY(server.start());
    // Also makes the user's credentials known, so no thread is busy checking them below.
    QCOMPARE(server.execute("INSERT INTO Lager (Lager) VALUES ('Hauptlager')"), 1);

    // Statements that only the time limit of ten minutes would end: however long the scanners
    // take, the long statements are at work all that time.
    constexpr int kLong = 16;
    const std::map<QString, qint64> idle = processorTimes(server.processId());
    std::vector<RawSocket> reports(kLong);
    for (int k = 0; k < kLong; ++k) {
        const std::string body =
            nlohmann::json{{"sql", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                   "FROM c WHERE x < 1000000000000) SELECT COUNT(*) + " +
                                       std::to_string(k) + " AS n FROM c"}}
                .dump();
        // dbuser:quellbox, each statement over a connection of its own
        QVERIFY(reports[size_t(k)].connectTo(server.port()));
        QVERIFY(reports[size_t(k)].send("POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nHost: x\r\n"
                                        "Authorization: Basic ZGJ1c2VyOnF1ZWxsYm94\r\n"
                                        "Content-Type: application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    // All of them at work: as many of the server's threads have each spent a tenth of a second
    // on a processor since, while nothing else asked the server for anything.
    QTRY_VERIFY_WITH_TIMEOUT(threadsBusySince(server.processId(), idle, 100000000) >= kLong,
                             120000);

    constexpr int kScanners = 20;
    std::vector<std::string> problems(kScanners);
    std::vector<std::thread> scanners;
    for (int t = 0; t < kScanners; ++t) {
        scanners.emplace_back([&, t] {
            ServerClient scanner(server);
            std::string& problem = problems[size_t(t)];
            for (int i = 0; i < 3; ++i) {
                const int lookup = scanner.query("SELECT Lager FROM Lager ORDER BY Lager").status;
                if (lookup != 200)
                    problem += "lookup " + std::to_string(lookup) + "; ";
            }
            const int save =
                scanner
                    .post("save",
                          nlohmann::json{
                              {"inserts", {movementInsert("S-" + std::to_string(t), "R01", 1)}}})
                    .status;
            if (save != 200)
                problem += "save " + std::to_string(save) + "; ";
        });
    }
    for (auto& scanner : scanners)
        scanner.join();
    // Whatever has come back on a long statement's connection by now (an answer, a refusal, a
    // close) ended it before the scanners were done.
    std::vector<bool> ended(kLong);
    for (int k = 0; k < kLong; ++k) {
        pollfd entry{reports[size_t(k)].fd(), POLLIN, 0};
        ended[size_t(k)] = ::poll(&entry, 1, 0) != 0;
    }
    server.kill();

    for (int t = 0; t < kScanners; ++t)
        QVERIFY2(problems[size_t(t)].empty(),
                 qPrintable(QStringLiteral("scanner %1: %2")
                                .arg(t)
                                .arg(QString::fromStdString(problems[size_t(t)]))));
    for (int k = 0; k < kLong; ++k)
        QVERIFY2(!ended[size_t(k)],
                 qPrintable(QStringLiteral("long statement %1 ended before the scanners were "
                                           "done")
                                .arg(k)));
}

QTEST_GUILESS_MAIN(TestServerLoad)
#include "test_serverload.moc"
