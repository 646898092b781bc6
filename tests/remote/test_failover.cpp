// brelolager-server on a PostgreSQL database that restarts, or fails over to its standby, in
// the middle of a load of bookings: the server comes back by itself, every answered save is in
// the ledger once, and the clients' resends book every intended movement exactly once.

#include "common/errors.h"
#include "remote/bookingkey.h"
#include "remote/remoteconnection.h"
#include "serverprocess.h"
#include "support/faultproxy.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 4;
constexpr int kSavesEach = 60;

QString endpoint(const QString& host, int port)
{
    return QStringLiteral("http://%1:%2/dizuzaveriz/remotedb").arg(host).arg(port);
}

EntityInsert putAway(const QString& article)
{
    return {QStringLiteral("ArtikelRegalplatzBewegungen"),
            {{QStringLiteral("DatumUhrzeit"), QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2))},
             {QStringLiteral("Artikelnummer"), article},
             {QStringLiteral("Lager"), QStringLiteral("Hauptlager")},
             {QStringLiteral("Regalplatz"), QStringLiteral("R01")},
             {QStringLiteral("Nummerkomplett"), QString()},
             {QStringLiteral("Benutzer"), QStringLiteral("MM")},
             {QStringLiteral("Eingang"), 1},
             {QStringLiteral("Menge"), 1.0}}};
}

// What the load's clients were told.
struct LoadOutcome
{
    std::map<QString, qint64> answered; // article -> the ID its save was answered with
    QStringList failures;
};

// kClients clients book kSavesEach put-aways each at `address`, one article per booking, as the
// booking views do: each save with a key of its own, resent while its answer is lost. `fault`
// runs once a tenth of the bookings are answered (or every client has ended).
LoadOutcome bookUnder(const QString& address, const std::function<void()>& fault)
{
    LoadOutcome outcome;
    std::mutex mutex;
    std::condition_variable progress;
    int ended = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            RemoteConnection connection;
            connection.setServerAddress(address);
            connection.setUserName(QStringLiteral("dbuser"));
            connection.setPassword(QStringLiteral("quellbox"));
            connection.setTimeoutMs(5000);
            for (int i = 0; i < kSavesEach; ++i) {
                const QString article = QStringLiteral("F%1-%2").arg(c).arg(i);
                try {
                    const QList<qint64> ids =
                        connection.save({putAway(article)}, {}, newBookingKey());
                    std::lock_guard lock(mutex);
                    outcome.answered[article] = ids.value(0);
                } catch (const RemoteError& error) {
                    std::lock_guard lock(mutex);
                    outcome.failures << article + QStringLiteral(": ") + error.message();
                }
                progress.notify_all();
            }
            std::lock_guard lock(mutex);
            ++ended;
            progress.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        progress.wait(lock, [&] {
            return int(outcome.answered.size()) >= kClients * kSavesEach / 10 || ended == kClients;
        });
    }
    fault();
    for (std::thread& client : clients)
        client.join();
    return outcome;
}

// Every movement of the load in the ledger, article -> IDs.
std::map<QString, QList<qint64>> ledger(const ServerProcess& server)
{
    RemoteConnection reader;
    reader.setServerAddress(endpoint(server.host(), server.port()));
    reader.setUserName(QStringLiteral("leser"));
    reader.setPassword(QStringLiteral("nurlesen"));
    const ResultSet result = reader.query(
        QStringLiteral("SELECT Artikelnummer, ID FROM ArtikelRegalplatzBewegungen ORDER BY ID"));
    std::map<QString, QList<qint64>> rows;
    for (const QList<QVariant>& row : result.rows)
        rows[row.at(0).toString()].append(row.at(1).toLongLong());
    return rows;
}

void verifyEveryBookingOnce(const ServerProcess& server, const LoadOutcome& outcome)
{
    QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join(QLatin1Char('\n'))));
    QCOMPARE(int(outcome.answered.size()), kClients * kSavesEach);
    const std::map<QString, QList<qint64>> rows = ledger(server);
    QCOMPARE(int(rows.size()), kClients * kSavesEach);
    for (const auto& [article, id] : outcome.answered) {
        const QList<qint64> stored = rows.count(article) ? rows.at(article) : QList<qint64>();
        QVERIFY2(stored == QList<qint64>{id},
                 qPrintable(QStringLiteral("%1: answered %2, stored %3")
                                .arg(article)
                                .arg(id)
                                .arg(QString::number(stored.size()))));
    }
}

QJsonObject jsonOf(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

bool answerLost(const FaultProxy& proxy)
{
    const std::vector<FaultProxy::Exchange> saves = proxy.exchanges("save");
    return std::any_of(saves.begin(), saves.end(),
                       [](const FaultProxy::Exchange& save) { return save.lost; });
}

// The one save whose answer the proxy lost had been written; its client sent it again with its
// key and was answered with the IDs it had been written with, as a repeat.
void verifyLostSaveRepeated(const FaultProxy& proxy, const LoadOutcome& outcome)
{
    const std::vector<FaultProxy::Exchange> saves = proxy.exchanges("save");
    const auto lost = std::find_if(saves.begin(), saves.end(),
                                   [](const FaultProxy::Exchange& save) { return save.lost; });
    QVERIFY(lost != saves.end());
    QVERIFY(std::none_of(lost + 1, saves.end(),
                         [](const FaultProxy::Exchange& save) { return save.lost; }));
    QVERIFY2(lost->status == 200, lost->answer.c_str());
    const QJsonObject request = jsonOf(lost->request);
    const QString key = request.value("key").toString();
    QVERIFY(!key.isEmpty());
    const QJsonArray ids = jsonOf(lost->answer).value("ids").toArray();
    QCOMPARE(ids.size(), 1);
    QStringList resends;
    bool repeated = false;
    for (auto save = lost + 1; save != saves.end(); ++save) {
        if (jsonOf(save->request).value("key").toString() != key)
            continue;
        resends << QStringLiteral("%1 %2").arg(save->status).arg(save->answer.c_str());
        if (save->status == 200) {
            QCOMPARE(jsonOf(save->answer), (QJsonObject{{"ids", ids}, {"repeated", true}}));
            repeated = true;
        }
    }
    QVERIFY2(repeated, qPrintable(key + ": " + resends.join("; ")));
    const QString article = request.value("inserts")[0]["values"]["Artikelnummer"].toString();
    QCOMPARE(outcome.answered.count(article), size_t(1));
    QCOMPARE(outcome.answered.at(article), ids[0].toInteger());
}

} // namespace

class TestFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The clusters run as the user postgres, who must reach their folders.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) |
                                                        QFileDevice::ExeOther |
                                                        QFileDevice::ExeGroup));
    }
    void restartInTheMiddleOfBookings();
    void failoverToTheStandby();

private:
    QTemporaryDir m_dir;
};

void TestFailover::restartInTheMiddleOfBookings()
{
    PostgresCluster cluster(m_dir.filePath(QStringLiteral("restart-pg")));
    QVERIFY(cluster.running());
    ServerProcess server(m_dir.filePath(QStringLiteral("restart-server")), cluster.createDatabase(),
                         cluster.createDatabase());
    QVERIFY(server.start());
    // The answer of a save that the server wrote is lost, and its client hears of that only once
    // the database has restarted: the resend meets the restarted database.
    FaultProxy proxy(server.host(), server.port());
    const LoadOutcome outcome = bookUnder(endpoint(server.host(), proxy.port()), [&] {
        proxy.arm(FaultProxy::Fault::LoseAnswerOnRelease, "save");
        const bool lost = QTest::qWaitFor([&] { return answerLost(proxy); }, 60000);
        const bool restarted = lost && cluster.restart();
        proxy.release();
        QVERIFY(lost);
        QVERIFY(restarted);
    });
    verifyEveryBookingOnce(server, outcome);
    verifyLostSaveRepeated(proxy, outcome);
}

void TestFailover::failoverToTheStandby()
{
    PostgresCluster primary(m_dir.filePath(QStringLiteral("primary-pg")));
    QVERIFY(primary.running());
    const QString database = primary.createDatabase();
    const QString tenant = primary.createDatabase();
    // The standby copies the databases (with their schema, made by the server's setup).
    ServerProcess setup(m_dir.filePath(QStringLiteral("failover-setup")), database, tenant);
    PostgresCluster standby(m_dir.filePath(QStringLiteral("standby-pg")), primary);
    QVERIFY(standby.running());
    // Both hosts in one connection string; libpq takes the one that accepts writes.
    const auto bothHosts = [&](const QString& url) {
        QString multi = url;
        multi.replace(
            QStringLiteral("127.0.0.1:%1/").arg(primary.port()),
            QStringLiteral("127.0.0.1:%1,127.0.0.1:%2/").arg(primary.port()).arg(standby.port()));
        return multi + QStringLiteral("?target_session_attrs=read-write");
    };
    ServerProcess server(m_dir.filePath(QStringLiteral("failover-server")), bothHosts(database),
                         bothHosts(tenant));
    QVERIFY(server.start());
    const LoadOutcome outcome = bookUnder(endpoint(server.host(), server.port()), [&] {
        QVERIFY(primary.halt());
        QVERIFY(standby.promote());
    });
    verifyEveryBookingOnce(server, outcome);
}

QTEST_GUILESS_MAIN(TestFailover)
#include "test_failover.moc"
