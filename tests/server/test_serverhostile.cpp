// Hostile and unlucky requests against the real server, each with the answer it must get while
// a normal client on another connection is still served within a second, or beside the
// attack's statements within a quarter of their time.

#include "rawsocket.h"
#include "serverclient.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
constexpr int kMaxConnectionsPerAddress = 250;
constexpr int kMaxResultBytes = 1 << 20;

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
int sendUntilAnswered(RawSocket& socket, const std::string& head, const std::string& piece,
                      size_t total)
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
    // Set by an attack whose statements are at work while that query runs: the shortest time one
    // of them took to its answer. The normal query must take less than a quarter of it.
    qint64 slowMs = -1;
};

using Attack = std::function<int(Context&)>;

int ledgerRowsWith(ServerProcess& server, const std::string& condition)
{
    ServerClient client(server);
    const auto reply =
        client.query("SELECT COUNT(*) AS n FROM ArtikelRegalplatzBewegungen WHERE " + condition);
    return reply.status == 200 ? reply.body["rows"][0][0].get<int>() : -1;
}

int querySql(Context& context, const std::string& sql, std::string* answer = nullptr)
{
    RawSocket socket;
    if (!socket.connectTo(context.server.port(), kAttacker) ||
        !socket.send(post("/dizuzaveriz/remotedb/query", queryBody(sql))))
        return -1;
    context.meanwhile();
    return socket.readAnswer(30000, answer);
}

// The status of a query whose answer must name `refusal`; -4 when it does not.
int queryRefused(Context& context, const std::string& sql, const std::string& refusal)
{
    std::string answer;
    const int status = querySql(context, sql, &answer);
    return answer.find(refusal) != std::string::npos ? status : -4;
}

// Runs SQL on the server's database file with the system SQLite, past the server's own checks;
// empty on success.
QString writeDirectly(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QString problem;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        problem = sqlite3_errmsg(db);
    } else {
        sqlite3_busy_timeout(db, 10000);
        // The file's triggers name the server's collation; these changes touch no text that it
        // compares, so a stand-in that compares bytes lets them be read.
        sqlite3_create_collation(db, "CI_AS", SQLITE_UTF8, nullptr,
                                 [](void*, int la, const void* a, int lb, const void* b) {
                                     const int c = std::memcmp(a, b, size_t(std::min(la, lb)));
                                     return c != 0 ? c : la - lb;
                                 });
        // Nor any quantity: the stock's sums must only be named for the triggers to be read.
        for (const char* name : {"brelo_exact_add", "brelo_exact_value"})
            sqlite3_create_function(
                db, name, -1, SQLITE_UTF8, nullptr,
                [](sqlite3_context* context, int, sqlite3_value**) {
                    sqlite3_result_error(context, "not for this change", -1);
                },
                nullptr, nullptr);
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
            problem = error ? error : "failed";
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return problem;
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
        {"2 chunked body of 5 MB",
         [](Context& context) {
             RawSocket socket;
             if (!socket.connectTo(context.server.port(), kAttacker))
                 return -1;
             const std::string piece = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
             const int status =
                 sendUntilAnswered(socket,
                                   "POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nHost: x\r\n" +
                                       kWriterAuth + "Transfer-Encoding: chunked\r\n\r\n",
                                   piece, 5u << 20);
             context.meanwhile();
             return status;
         }},
        {"2 chunked body of 300 MB",
         [](Context& context) {
             RawSocket socket;
             if (!socket.connectTo(context.server.port(), kAttacker))
                 return -1;
             const std::string piece = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
             const int status =
                 sendUntilAnswered(socket,
                                   "POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nHost: x\r\n" +
                                       kWriterAuth + "Transfer-Encoding: chunked\r\n\r\n",
                                   piece, 300u << 20);
             context.meanwhile();
             return status;
         }},
        {"3 gzip body",
         [](Context& context) {
             RawSocket socket;
             if (!socket.connectTo(context.server.port(), kAttacker))
                 return -1;
             // The first bytes of a gzip stream; it is refused before any unpacking.
             const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
             const int status = sendUntilAnswered(
                 socket,
                 "POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nHost: x\r\n" + kWriterAuth +
                     "Content-Encoding: gzip\r\nContent-Length: 300000\r\n\r\n" + gzip,
                 std::string(1000, '\0'), 300000 - 1000);
             context.meanwhile();
             return status;
         }},
        {"5 forty heads at one byte a second",
         [](Context& context) {
             using Clock = std::chrono::steady_clock;
             std::vector<RawSocket> sockets(40);
             std::vector<Clock::time_point> firstByte;
             const std::string head =
                 "POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nX-Slow: " + std::string(100, 'a');
             for (auto& socket : sockets) {
                 if (!socket.connectTo(context.server.port(), kAttacker) ||
                     !socket.send(head.substr(0, 1)))
                     return -1;
                 firstByte.push_back(Clock::now());
             }
             context.meanwhile();
             // Each goes on trickling a byte every 500 ms and is still dropped once its head is
             // overdue, counted from its first byte: no byte restarts the head's time.
             const auto allowed = std::chrono::milliseconds(kHeaderTimeoutMs + 3000);
             std::vector<bool> open(sockets.size(), true);
             size_t sent = 1;
             auto nextByte = Clock::now();
             for (;;) {
                 const bool byteDue = Clock::now() >= nextByte;
                 if (byteDue) {
                     nextByte += std::chrono::milliseconds(500);
                     if (++sent >= head.size())
                         return -2;
                 }
                 std::vector<pollfd> waiting;
                 for (size_t i = 0; i < sockets.size(); ++i) {
                     if (!open[i])
                         continue;
                     pollfd entry{sockets[i].fd(), POLLIN, 0};
                     if (::poll(&entry, 1, 0) > 0 ||
                         (byteDue && !sockets[i].send(head.substr(sent - 1, 1)))) {
                         const int answer = sockets[i].readAnswer(1000);
                         if (answer != 0)
                             return answer == -1 ? -3 : answer; // not closed, or answered
                         open[i] = false;
                     } else if (Clock::now() - firstByte[i] > allowed) {
                         return -2;
                     } else {
                         waiting.push_back(entry);
                     }
                 }
                 if (waiting.empty())
                     return 0;
                 const auto wait =
                     std::chrono::duration_cast<std::chrono::milliseconds>(nextByte - Clock::now());
                 ::poll(waiting.data(), waiting.size(), std::max<int>(0, int(wait.count())));
             }
         }},
        {"6 two hundred silent and idle connections",
         [](Context& context) {
             std::vector<RawSocket> sockets(200);
             for (size_t i = 0; i < sockets.size(); ++i) {
                 if (!sockets[i].connectTo(context.server.port(), kAttacker))
                     return -1;
                 // Every other one made a request and keeps the connection idle.
                 if (i % 2 == 1 &&
                     (!sockets[i].send(post("/dizuzaveriz/remotedb/connect", "", "")) ||
                      sockets[i].readAnswer(5000) != 401))
                     return -1;
             }
             context.meanwhile();
             for (auto& socket : sockets) {
                 if (!socket.waitClosed(kIdleTimeoutMs + kHeaderTimeoutMs + 3000))
                     return -2;
             }
             return 0;
         }},
        {"7 forty endless statements of one user",
         [](Context& context) {
             const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x "
                                         "+ 1 FROM c) SELECT COUNT(*) FROM c";
             std::vector<RawSocket> sockets(40);
             for (auto& socket : sockets) {
                 if (!socket.connectTo(context.server.port(), kAttacker) ||
                     !socket.send(post("/dizuzaveriz/remotedb/query", queryBody(endless))))
                     return -1;
             }
             QElapsedTimer sent;
             sent.start();
             context.meanwhile();
             // The normal query ran while all of them were still at work.
             for (auto& socket : sockets) {
                 pollfd entry{socket.fd(), POLLIN, 0};
                 if (::poll(&entry, 1, 0) > 0)
                     return -3;
             }
             // Four run into the time limit, the others find no place: all 503.
             int status = 503;
             for (auto& socket : sockets) {
                 std::string body;
                 const int answer = socket.readAnswer(kStatementTimeoutMs + 10000, &body);
                 if (answer != 503)
                     status = answer;
                 if (body.find("time limit") != std::string::npos &&
                     (context.slowMs < 0 || sent.elapsed() < context.slowMs))
                     context.slowMs = sent.elapsed();
             }
             return status;
         }},
        {"8 sixty-four wrong passwords at once",
         [](Context& context) {
             // dbuser with a wrong password.
             const std::string wrong = "Authorization: Basic ZGJ1c2VyOmdlcmF0ZW4=\r\n";
             std::vector<RawSocket> sockets(64);
             for (auto& socket : sockets) {
                 if (!socket.connectTo(context.server.port(), kAttacker) ||
                     !socket.send(post("/dizuzaveriz/remotedb/connect", "", wrong)))
                     return -1;
             }
             context.meanwhile();
             int status = 401;
             for (auto& socket : sockets) {
                 const int answer = socket.readAnswer(15000);
                 if (answer != 401)
                     status = answer;
             }
             // The failures from this address are forgotten by the next success from it.
             RawSocket right;
             if (!right.connectTo(context.server.port(), kAttacker) ||
                 !right.send(post("/dizuzaveriz/remotedb/connect", "")) ||
                 right.readAnswer(15000) != 200)
                 return -2;
             return status;
         }},
        {"9 a million header fields",
         [](Context& context) {
             RawSocket socket;
             if (!socket.connectTo(context.server.port(), kAttacker))
                 return -1;
             std::string fields;
             for (int i = 0; i < 1000; ++i)
                 fields += "X-" + std::to_string(i) + ": 1\r\n";
             const int status =
                 sendUntilAnswered(socket, "POST /dizuzaveriz/remotedb/connect HTTP/1.1\r\n",
                                   fields, fields.size() * 1000);
             context.meanwhile();
             return status;
         }},
        {"9 a hundred and one small header fields",
         [](Context& context) {
             RawSocket socket;
             std::string fields;
             for (int i = 0; i < 100; ++i)
                 fields += "X-" + std::to_string(i) + ": 1\r\n";
             if (!socket.connectTo(context.server.port(), kAttacker) ||
                 !socket.send(post("/dizuzaveriz/remotedb/connect", "", kWriterAuth + fields)))
                 return -1;
             context.meanwhile();
             return socket.readAnswer(5000);
         }},
        {"9 one header line of 300 MB",
         [](Context& context) {
             RawSocket socket;
             if (!socket.connectTo(context.server.port(), kAttacker))
                 return -1;
             const int status = sendUntilAnswered(
                 socket, "POST /dizuzaveriz/remotedb/connect HTTP/1.1\r\nX-Long: ",
                 std::string(1 << 20, 'a'), 300u << 20);
             context.meanwhile();
             return status;
         }},
        {"10 save body ended by closing the write side",
         [](Context& context) {
             const int before = ledgerRowsWith(context.server, "1 = 1");
             RawSocket socket;
             const std::string body =
                 nlohmann::json{{"inserts", {movementInsert("A-10", "R10", 1)}}}.dump();
             if (!socket.connectTo(context.server.port(), kAttacker) ||
                 !socket.send("POST /dizuzaveriz/remotedb/save HTTP/1.1\r\nHost: x\r\n" +
                              kWriterAuth + "Content-Type: application/json\r\n\r\n" + body))
                 return -1;
             socket.shutdownWrite();
             const int status = socket.readAnswer(5000);
             context.meanwhile();
             return ledgerRowsWith(context.server, "1 = 1") == before ? status : -2;
         }},
        {"13 negative Content-Length",
         [](Context& context) {
             RawSocket socket;
             if (!socket.connectTo(context.server.port(), kAttacker) ||
                 !socket.send("POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nHost: x\r\n" +
                              kWriterAuth + "Content-Length: -5\r\n\r\n{}"))
                 return -1;
             const int status = socket.readAnswer(1000);
             context.meanwhile();
             return status;
         }},
        {"13 Content-Length of 2^64+1",
         [](Context& context) {
             RawSocket socket;
             if (!socket.connectTo(context.server.port(), kAttacker) ||
                 !socket.send("POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nHost: x\r\n" +
                              kWriterAuth + "Content-Length: 18446744073709551617\r\n\r\n{}"))
                 return -1;
             const int status = socket.readAnswer(1000);
             context.meanwhile();
             return status;
         }},
        {"connections past the cap of one address",
         [](Context& context) {
             std::vector<RawSocket> sockets(kMaxConnectionsPerAddress);
             for (auto& socket : sockets) {
                 if (!socket.connectTo(context.server.port(), "127.0.0.3"))
                     return -1;
             }
             context.meanwhile();
             // The next one is closed at once, without waiting for its head.
             RawSocket extra;
             if (!extra.connectTo(context.server.port(), "127.0.0.3"))
                 return 0;
             return extra.waitClosed(kHeaderTimeoutMs / 2) ? 0 : -2;
         }},
        {"4 a row of six 100 MB zeroblobs",
         [](Context& context) {
             return querySql(context, "SELECT zeroblob(1e8), zeroblob(1e8), zeroblob(1e8), "
                                      "zeroblob(1e8), zeroblob(1e8), zeroblob(1e8)");
         }},
        {"11 random bytes as text",
         [](Context& context) {
             return querySql(context, "SELECT CAST(randomblob(16) AS TEXT) AS t");
         }},
        {"4 a stored row over the result limit",
         [](Context& context) {
             // Each value fits on its own, the row does not once the first is escaped: the
             // second is refused before it is converted.
             return queryRefused(context,
                                 "SELECT Artikelbeschreibung AS a, Artikelbeschreibung AS b FROM "
                                 "Artikel WHERE Artikelnummer = 'X-GROSS'",
                                 "the result is larger than the limit of " +
                                     std::to_string(kMaxResultBytes) + " bytes");
         }},
        {"11 stored text that is not UTF-8",
         [](Context& context) {
             return queryRefused(
                 context, "SELECT Artikelbeschreibung FROM Artikel WHERE Artikelnummer = 'X-BYTES'",
                 "column Artikelbeschreibung holds text that is not valid UTF-8");
         }},
        {"11 stored text that is not UTF-8 after plain letters",
         [](Context& context) {
             return queryRefused(
                 context,
                 "SELECT Artikelbeschreibung FROM Artikel WHERE Artikelnummer = 'X-BYTES-2'",
                 "column Artikelbeschreibung holds text that is not valid UTF-8");
         }},
        {"12 line breaks and escapes for the log",
         [](Context& context) {
             RawSocket socket;
             // A path with %0a, the user "x\nFORGED 200", a user of ANSI escapes.
             const std::string forgedUser = "Authorization: Basic eApGT1JHRUQgMjAwOnk=\r\n";
             if (!socket.connectTo(context.server.port(), kAttacker) ||
                 !socket.send(post("/dizuzaveriz/remotedb/query%0aFORGED%20200", "{}")) ||
                 socket.readAnswer(5000) != 404 ||
                 !socket.send(post("/dizuzaveriz/remotedb/connect", "", forgedUser)) ||
                 socket.readAnswer(5000) != 401 ||
                 !socket.send(post("/dizuzaveriz/remotedb/connect", "",
                                   "Authorization: Basic G1syShtbMzFtOnk=\r\n")) ||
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
    QVERIFY(m_server->setLimits(QJsonObject{{"statementTimeoutMs", kStatementTimeoutMs},
                                            {"headerTimeoutMs", kHeaderTimeoutMs},
                                            {"idleTimeoutMs", kIdleTimeoutMs},
                                            {"maxConnectionsPerAddress", kMaxConnectionsPerAddress},
                                            {"maxResultBytes", kMaxResultBytes},
                                            // A bound per user below the workers keeps one user's
                                            // statements from taking those of the others.
                                            {"maxStatementsPerUser", 4}}));
    QVERIFY(m_server->start());
    QCOMPARE(m_server->execute("INSERT INTO Lager (Lager) VALUES ('Hauptlager')"), 1);
    // The database and its WAL and shared-memory files are the owner's alone.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QFileDevice::Permissions permissions =
            QFile::permissions(m_server->databasePath() + suffix);
        QVERIFY2(permissions != QFileDevice::Permissions(), qPrintable(suffix));
        QCOMPARE(permissions & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::Permissions());
    }
    QCOMPARE(m_server->execute("INSERT INTO Lager (Lager) VALUES ('Außenlager')"), 1);
    // Values the server would never write: a description of 400,000 quotes (twice as long
    // once escaped for the answer) and bytes that are no UTF-8, stored as text.
    QCOMPARE(m_server->execute("INSERT INTO Artikel (Artikelnummer) VALUES ('X-GROSS')"), 1);
    QCOMPARE(m_server->execute("INSERT INTO Artikel (Artikelnummer) VALUES ('X-BYTES')"), 1);
    QCOMPARE(m_server->execute("INSERT INTO Artikel (Artikelnummer) VALUES ('X-BYTES-2')"), 1);
    QCOMPARE(writeDirectly(m_server->databasePath(),
                           "UPDATE Artikel SET Artikelbeschreibung = "
                           "replace(hex(zeroblob(200000)), '0', '\"') WHERE rowid = 1; "
                           "UPDATE Artikel SET Artikelbeschreibung = CAST(X'41C328FF' AS TEXT) "
                           "WHERE rowid = 2; "
                           // Thirteen letters first: the bad byte is past the first eight.
                           "UPDATE Artikel SET Artikelbeschreibung = "
                           "CAST(X'4142434445464748494A4B4C4DC328' AS TEXT) WHERE rowid = 3"),
             QString());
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
    QTest::addRow("2 chunked body of 5 MB") << 413;
    QTest::addRow("2 chunked body of 300 MB") << 413;
    QTest::addRow("3 gzip body") << 415;
    QTest::addRow("5 forty heads at one byte a second") << 0;
    QTest::addRow("6 two hundred silent and idle connections") << 0;
    QTest::addRow("7 forty endless statements of one user") << 503;
    QTest::addRow("8 sixty-four wrong passwords at once") << 401;
    QTest::addRow("9 a million header fields") << 431;
    QTest::addRow("9 a hundred and one small header fields") << 431;
    QTest::addRow("9 one header line of 300 MB") << 431;
    QTest::addRow("10 save body ended by closing the write side") << 411;
    QTest::addRow("13 negative Content-Length") << 400;
    QTest::addRow("13 Content-Length of 2^64+1") << 400;
    QTest::addRow("connections past the cap of one address") << 0;
    QTest::addRow("1 NUL in a DELETE") << 422;
    QTest::addRow("1 escape character in a statement") << 422;
    // SQLite's blob functions are no SQL Server functions and are refused before anything
    // runs; what is in the file already is measured before it is converted, and text that is
    // not UTF-8 is refused.
    QTest::addRow("4 a row of six 100 MB zeroblobs") << 422;
    QTest::addRow("11 random bytes as text") << 422;
    QTest::addRow("4 a stored row over the result limit") << 413;
    QTest::addRow("11 stored text that is not UTF-8") << 422;
    QTest::addRow("11 stored text that is not UTF-8 after plain letters") << 422;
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
    if (context.slowMs >= 0) {
        QVERIFY2(probeMs * 4 < context.slowMs,
                 qPrintable(QStringLiteral("%1 ms beside %2 ms").arg(probeMs).arg(context.slowMs)));
    } else {
        QVERIFY2(probeMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(probeMs)));
    }

    // The server is still there afterwards.
    ServerClient after(*m_server);
    QCOMPARE(after.query("SELECT COUNT(*) AS n FROM Lager").status, 200);
}

QTEST_MAIN(TestServerHostile)
#include "test_serverhostile.moc"
