// Concurrent saves lose nothing, and a killed server keeps every save it answered.

#include "serverclient.h"
#include "serverprocess.h"
#include "sqlservertext.h"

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

} // namespace

class TestServerLoad : public QObject
{
    Q_OBJECT

private slots:
    void concurrentSavesLoseNothing();
    void killedServerKeepsAnsweredSaves();
    void slowStatementsHoldUpNoConnection();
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

QTEST_GUILESS_MAIN(TestServerLoad)
#include "test_serverload.moc"
