// brelolager-server on a PostgreSQL database that restarts, or fails over to its standby, in
// the middle of a load of bookings: the server comes back by itself, every answered save is in
// the ledger once, and the clients' resends book every intended movement exactly once.

#include "common/errors.h"
#include "remote/bookingkey.h"
#include "remote/remoteconnection.h"
#include "serverprocess.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 4;
constexpr int kSavesEach = 60;

QString endpoint(const ServerProcess& server)
{
    return QStringLiteral("http://%1:%2/dizuzaveriz/remotedb")
        .arg(server.host())
        .arg(server.port());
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

// kClients clients book kSavesEach put-aways each, one article per booking, as the booking views
// do: each save with a key of its own, resent while its answer is lost. `fault` runs once a
// tenth of the bookings are answered.
LoadOutcome bookUnder(const ServerProcess& server, const std::function<void()>& fault)
{
    LoadOutcome outcome;
    std::mutex mutex;
    std::atomic<int> done = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            RemoteConnection connection;
            connection.setServerAddress(endpoint(server));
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
                ++done;
            }
        });
    }
    while (done < kClients * kSavesEach / 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fault();
    for (std::thread& client : clients)
        client.join();
    return outcome;
}

// Every movement of the load in the ledger, article -> IDs.
std::map<QString, QList<qint64>> ledger(const ServerProcess& server)
{
    RemoteConnection reader;
    reader.setServerAddress(endpoint(server));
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
    const LoadOutcome outcome = bookUnder(server, [&] { QVERIFY(cluster.restart()); });
    verifyEveryBookingOnce(server, outcome);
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
    const LoadOutcome outcome = bookUnder(server, [&] {
        QVERIFY(primary.halt());
        QVERIFY(standby.promote());
    });
    verifyEveryBookingOnce(server, outcome);
}

QTEST_GUILESS_MAIN(TestFailover)
#include "test_failover.moc"
