// Hostile and unlucky requests against the real server, each with the answer it must get while
// a normal client on another connection is still served within a second.

#include "rawsocket.h"
#include "serverclient.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Attacks come from this loopback address, the normal client from 127.0.0.1.
constexpr const char* kAttacker = "127.0.0.2";
constexpr int kStatementTimeoutMs = 3000;
constexpr int kHeaderTimeoutMs = 1500;
constexpr int kIdleTimeoutMs = 1500;

const std::string kWriterAuth = "Authorization: Basic ZGJ1c2VyOnF1ZWxsYm94\r\n"; // dbuser

std::string post(const std::string& path, const std::string& body,
                 const std::string& extraHeaders = kWriterAuth)
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// A statement text with a NUL inside.
template <size_t N> std::string withNul(const char (&text)[N])
{
    return std::string(text, N - 1);
}

std::string queryBody(const std::string& sql)
{
    return nlohmann::json{{"sql", sql}}.dump();
}

// Sends `head` and then `piece` over and over (up to `total` bytes) until the server answers
// or closes; returns the status (0: closed without an answer).
[[maybe_unused]] int sendUntilAnswered(RawSocket& socket, const std::string& head,
                                       const std::string& piece, size_t total)
{
    if (!socket.send(head))
        return socket.readAnswer(5000);
    for (size_t sent = 0; sent < total; sent += piece.size()) {
        pollfd entry{socket.fd(), POLLIN, 0};
        if (::poll(&entry, 1, 0) > 0 || !socket.send(piece))
            break;
    }
    return socket.readAnswer(10000);
}

struct Context
{
    ServerProcess& server;
    const std::function<void()>& meanwhile; // the normal client's query, while the attack lasts
};

using Attack = std::function<int(Context&)>;

int ledgerRowsWith(ServerProcess& server, const std::string& condition)
{
    ServerClient client(server);
    const auto reply =
        client.query("SELECT COUNT(*) AS n FROM ArtikelRegalplatzBewegungen WHERE " + condition);
    return reply.status == 200 ? reply.body["rows"][0][0].get<int>() : -1;
}

int querySql(Context& context, const std::string& sql)
{
    RawSocket socket;
    if (!socket.connectTo(context.server.port(), kAttacker) ||
        !socket.send(post("/dizuzaveriz/remotedb/query", queryBody(sql))))
        return -1;
    context.meanwhile();
    return socket.readAnswer(30000);
}

const std::map<QString, Attack>& attacks()
{
    static const std::map<QString, Attack> table = {
        {"1 NUL in an UPDATE",
         [](Context& context) {
             const int status = querySql(
                 context,
                 withNul("UPDATE ArtikelRegalplatzBewegungen SET Menge = 7 \0 WHERE ID = 1"));
             return ledgerRowsWith(context.server, "Menge = 7") == 0 ? status : -2;
         }},
        {"1 NUL in a DELETE",
         [](Context& context) {
             const int status =
                 querySql(context, withNul("DELETE FROM Lager \0 WHERE Lager = 'x'"));
             ServerClient client(context.server);
             return client.query("SELECT * FROM Lager").body["rows"].size() == 2 ? status : -2;
         }},
        {"1 escape character in a statement",
         [](Context& context) { return querySql(context, "SELECT 1 \x1b AS x"); }},
        {"4 a row of six 100 MB zeroblobs",
         [](Context& context) {
             return querySql(context, "SELECT zeroblob(1e8), zeroblob(1e8), zeroblob(1e8), "
                                      "zeroblob(1e8), zeroblob(1e8), zeroblob(1e8)");
         }},
        {"11 random bytes as text",
         [](Context& context) {
             return querySql(context, "SELECT CAST(randomblob(16) AS TEXT) AS t");
         }},
        {"12 line breaks and escapes for the log",
         [](Context& context) {
             RawSocket socket;
             // User "x\nFORGED 200" with any password; a path with %0a; an ANSI escape.
             const std::string forgedUser = "Authorization: Basic eApGT1JHRUQgMjAwOnk=\r\n";
             if (!socket.connectTo(context.server.port(), kAttacker) ||
                 !socket.send(
                     post("/dizuzaveriz/remotedb/query%0aFORGED%20200", "{}", forgedUser)) ||
                 socket.readAnswer(5000) != 404 ||
                 !socket.send(post("/dizuzaveriz/remotedb/connect", "", forgedUser)) ||
                 socket.readAnswer(5000) != 401 ||
                 !socket.send(post("/\x1b[2J/dizuzaveriz/remotedb/connect", "")) ||
                 socket.readAnswer(5000) <= 0)
                 return -1;
             context.meanwhile();
             (void)QTest::qWaitFor(
                 [&] { return context.server.serverLog().count(QLatin1String("FORGED")) >= 2; },
                 5000);
             const QString log = context.server.serverLog();
             for (const QString& line : log.split(QLatin1Char('\n'))) {
                 if (line.startsWith(QLatin1String("FORGED")) || line.contains(QChar(0x1b)))
                     return -2;
             }
             return log.contains(QLatin1String("x\\x0AFORGED")) ? 404 : -3;
         }},
    };
    return table;
}

} // namespace

class TestServerHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hostileRequest_data();
    void hostileRequest();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
};

void TestServerHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QFile file(m_server->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    config["limits"] = QJsonObject{{"statementTimeoutMs", kStatementTimeoutMs},
                                   {"headerTimeoutMs", kHeaderTimeoutMs},
                                   {"idleTimeoutMs", kIdleTimeoutMs}};
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(config).toJson());
    file.close();
    QVERIFY(m_server->start());
    QCOMPARE(m_server->execute("INSERT INTO Lager (Lager) VALUES ('Hauptlager')"), 1);
    QCOMPARE(m_server->execute("INSERT INTO Lager (Lager) VALUES ('Außenlager')"), 1);
    ServerClient client(*m_server);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(
            client.post("save", nlohmann::json{{"inserts", {movementInsert("A-1", "R01", i + 1)}}})
                .status,
            200);
    }
}

void TestServerHostile::cleanupTestCase()
{
    m_server.reset();
}

void TestServerHostile::hostileRequest_data()
{
    QTest::addColumn<int>("answer"); // 0: the connection is closed without an answer

    QTest::addRow("1 NUL in an UPDATE") << 422;
    QTest::addRow("1 NUL in a DELETE") << 422;
    QTest::addRow("1 escape character in a statement") << 422;
    QTest::addRow("4 a row of six 100 MB zeroblobs") << 413;
    QTest::addRow("11 random bytes as text") << 422;
    QTest::addRow("12 line breaks and escapes for the log") << 404;
}

void TestServerHostile::hostileRequest()
{
    QFETCH(int, answer);
    const auto attack = attacks().find(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(attack != attacks().end());

    // The normal client: a small query over a fresh connection.
    qint64 probeMs = -1;
    int probeStatus = 0;
    const std::function<void()> probe = [&] {
        QElapsedTimer timer;
        timer.start();
        ServerClient client(*m_server, "leser", "nurlesen");
        probeStatus = client.query("SELECT Lager FROM Lager ORDER BY Lager").status;
        probeMs = timer.elapsed();
    };
    Context context{*m_server, probe};
    QCOMPARE(attack->second(context), answer);
    QCOMPARE(probeStatus, 200);
    QVERIFY2(probeMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(probeMs)));

    // The server is still there afterwards.
    ServerClient after(*m_server);
    QCOMPARE(after.query("SELECT COUNT(*) AS n FROM Lager").status, 200);
}

QTEST_MAIN(TestServerHostile)
#include "test_serverhostile.moc"
