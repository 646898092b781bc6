/*
 * Checks the client's connection object against small servers run inside the test process: which
 * addresses it refuses, how it words failures, when it drops or replaces a connection, and how it
 * resends a save. A test starts a server on a free local port, gives its address to a fresh
 * connection, makes a call and compares the error text, the connection's state and the requests
 * counted on both sides. The servers answer in threads of their own while the test's thread is
 * blocked in the call, so what they record is atomic or locked. The last tests need no server:
 * they check the date-time texts of the wire format, which depend on the time zone set before the
 * application starts.
 */
#include "common/errors.h"
#include "common/waitcursor.h"
#include "errortext.h"
#include "remote/remoteconnection.h"
#include "remote/remotedataset.h"
#include "remote/wirevalues.h"
#include "support/linuxonly.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A small HTTP server in a thread of its own that gives every request the same answer.
class CannedServer
{
public:
    // The caller may hand in a prepared server, for instance one with TLS or with another
    // keep-alive time; the constructor adds the handler and starts it. The dynamic_cast finds out
    // whether the address has to begin with https.
    CannedServer(int status, std::string body,
                 std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server)),
          m_scheme(dynamic_cast<httplib::SSLServer*>(m_server.get()) ? QStringLiteral("https")
                                                                     : QStringLiteral("http"))
    {
        const std::string contentType = "application/json";
        // Small answers go out at once instead of waiting in the socket for more data.
        m_server->set_tcp_nodelay(true);
        // The pattern matches any path, so connect, query and save all get this answer. Status,
        // body and content type are captured by value, because the handler still runs after the
        // constructor's parameters are gone.
        m_server->Post(".*", [this, status, body, contentType](const httplib::Request&,
                                                               httplib::Response& response) {
            // The handler runs while the client's thread waits for the answer, so this is the
            // cursor shown during the call. Without an override cursor -1 is kept.
            const QCursor* cursor = QGuiApplication::overrideCursor();
            m_cursorDuringCall = cursor ? int(cursor->shape()) : -1;
            ++m_requests;
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
        // Binding happens before the thread starts, so the port is known as soon as the
        // constructor returns.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // Waiting here means that a test's first request, and the stop() of a test that ends
        // early, meet a server that is already running.
        while (!m_server->is_running())
            std::this_thread::yield();
    }
    ~CannedServer()
    {
        // stop() makes listen_after_bind() return, and only then can the join end. The thread has
        // to be joined before its member is destroyed, since destroying a joinable std::thread
        // terminates the program.
        m_server->stop();
        m_thread.join();
    }

    QString address() const
    {
        return QStringLiteral("%1://127.0.0.1:%2/dizuzaveriz/remotedb").arg(m_scheme).arg(m_port);
    }
    int requests() const { return m_requests; }
    int cursorDuringCall() const { return m_cursorDuringCall; }

private:
    // Has to stay declared before m_scheme: members are initialised in the order of declaration,
    // and the initialiser of m_scheme looks into this pointer.
    std::unique_ptr<httplib::Server> m_server;
    QString m_scheme;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests = 0;
    // -2 means that no request has come yet, -1 that one came without an override cursor; other
    // values are a Qt::CursorShape.
    std::atomic<int> m_cursorDuringCall = -2;
};

// A server that answers the saves in turn with the given statuses, then with one new ID;
// connect is answered as a warehouse server does.
class ScriptedSaveServer
{
public:
    // With the statuses 503 and 500, the first save gets 503, the second 500, and the third and
    // later ones get 200 with the ID 7. An empty list confirms the first save at once.
    explicit ScriptedSaveServer(std::vector<int> statuses) : m_statuses(std::move(statuses))
    {
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Connect returns before the counting below, so it neither uses up a scripted status
            // nor shows up in saves() or keys().
            if (request.path.ends_with("/connect")) {
                response.set_content(R"({"dialect": "MSSQL", "version": "test"})",
                                     "application/json");
                return;
            }
            {
                // The key each try carried, "" for none.
                const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
                std::lock_guard lock(m_mutex);
                m_keys << (body.is_object() && body.contains("key") && body["key"].is_string()
                               ? QString::fromStdString(body["key"].get<std::string>())
                               : QString());
            }
            // The old value of the counter is this save's index into the statuses, so each request
            // takes a turn of its own even if two overlap.
            const std::size_t turn = m_saves++;
            response.status = turn < m_statuses.size() ? m_statuses[turn] : 200;
            response.set_content(response.status == 200 ? R"({"ids": [7]})"
                                                        : R"({"error": "scripted"})",
                                 "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ScriptedSaveServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(m_port);
    }
    int saves() const { return int(m_saves); }
    QStringList keys() const
    {
        // The handler appends to the list in a server thread, so the copy is made under the same
        // lock.
        std::lock_guard lock(m_mutex);
        return m_keys;
    }

private:
    std::vector<int> m_statuses;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Counts requests, not bookings: a resend of the same save counts again.
    std::atomic<std::size_t> m_saves = 0;
    mutable std::mutex m_mutex;
    QStringList m_keys;
};

// One insert with a single field, in keeping with the single ID that the scripted server returns.
QList<EntityInsert> oneInsert()
{
    return {{QStringLiteral("ArtikelRegalplatzBewegungen"),
             {{QStringLiteral("Artikelnummer"), QStringLiteral("A-100")}}}};
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills a table, and the slot of the same name without the ending runs once for each row of
// it.
class TestRemoteConnection : public QObject
{
    Q_OBJECT

public:
    // Central European time with its summer time, before anything reads the zone: on UTC a
    // conversion to or from UTC would shift nothing.
    static void initMain()
    {
        // POSIX counts the offset westwards, so CET-1 is one hour ahead of UTC. Summer time runs
        // from the last Sunday in March (M3.5.0) to the last Sunday in October at 3:00
        // (M10.5.0/3). A December time is thus 3600 seconds ahead of UTC, a July time 7200.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // Makes the C library take over the changed variable now.
        tzset();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unusableAddressFailsWithoutRequest_data();
    void unusableAddressFailsWithoutRequest();
    void closedPortIsUnreachable();
    void silentServerFailsWithinTimeout();
    void foreignServerIsRefused_data();
    void foreignServerIsRefused();
    void untrustedCertificateIsRefused();
    void callShowsWaitCursorAndRunsNoEventLoop();
    void changingAccountDisconnects();
    void connectionClosedByTheServerIsReplaced();
    void keyedSaveIsResentAfterAnAnswerFromBetween_data();
    void keyedSaveIsResentAfterAnAnswerFromBetween();
    void wireDateTime_data();
    void wireDateTime();
    void wireDateTimeTextIsLocalWithMilliseconds();

private:
    // The wait cursor, as the window shows it (with its overlay) for every call.
    WaitCursorDisplay m_windowWait;
};

void TestRemoteConnection::initTestCase()
{
    // Registered once for all tests; the checks of the override cursor further down depend on it.
    setServerWaitDisplay(&m_windowWait);
}

void TestRemoteConnection::cleanupTestCase()
{
    // The display is a member of this object, so the registered pointer must not outlive it.
    setServerWaitDisplay(nullptr);
}

void TestRemoteConnection::unusableAddressFailsWithoutRequest_data()
{
    // The empty address has a message of its own; the other rows share one that quotes the address
    // as entered. The address with three slashes has a path but no host.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error");
    QTest::addRow("leer") << QString() << QStringLiteral("Keine Serveradresse eingestellt");
    QTest::addRow("Host mit Leerzeichen")
        << QStringLiteral("http://IPADRESSE EINTRAGEN/dizuzaveriz/remotedb")
        << QStringLiteral("Die Serveradresse „http://IPADRESSE EINTRAGEN/dizuzaveriz/remotedb“ "
                          "ist ungültig");
    QTest::addRow("ohne Host") << QStringLiteral("http:///dizuzaveriz/remotedb")
                               << QStringLiteral("Die Serveradresse „http:///dizuzaveriz/remotedb“ "
                                                 "ist ungültig");
    QTest::addRow("anderes Protokoll")
        << QStringLiteral("ftp://localhost/dizuzaveriz/remotedb")
        << QStringLiteral("Die Serveradresse „ftp://localhost/dizuzaveriz/remotedb“ ist ungültig");
}

void TestRemoteConnection::unusableAddressFailsWithoutRequest()
{
    QFETCH(QString, address);
    QFETCH(QString, error);
    RemoteConnection connection;
    connection.setServerAddress(address);
    QCOMPARE(errorOf([&] { connection.setConnected(true); }), error);
    QVERIFY(!connection.connected());
    // The count of zero shows that the address was turned down before anything was sent, not after
    // a failed attempt.
    QCOMPARE(connection.requestCount(), 0);
}

void TestRemoteConnection::closedPortIsUnreachable()
{
    // Listening for a moment lets the system pick a free port; once the probe is closed nobody
    // listens there, and connecting to it is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    RemoteConnection connection;
    connection.setServerAddress(
        QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(port));
    // The statement is sent without setConnected() before it, so this also covers an unreachable
    // server first noticed by a query.
    const QString error = errorOf([&] { connection.query(QStringLiteral("select * from Lager")); });
    QCOMPARE(error, QStringLiteral("Der Server ist nicht erreichbar. Bitte Adresse und Netzwerk "
                                   "prüfen und erneut versuchen.\n") +
                        connection.serverAddress());
    QVERIFY(!connection.connected());
}

void TestRemoteConnection::silentServerFailsWithinTimeout()
{
    // The kernel completes the handshake on a listening socket; nobody ever answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));

    RemoteConnection connection;
    connection.setServerAddress(
        QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(silent.serverPort()));
    // No timeout is set on the connection, so its default applies. The limit of 15 seconds below
    // only has to tell a timeout from a call that hangs.
    QElapsedTimer timer;
    timer.start();
    const QString error = errorOf([&] { connection.setConnected(true); });
    QCOMPARE(error, QStringLiteral("Der Server antwortet nicht. Bitte Netzwerk prüfen und erneut "
                                   "versuchen.\n") +
                        connection.serverAddress());
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!connection.connected());
}

void TestRemoteConnection::foreignServerIsRefused_data()
{
    // A %1 in an expected text stands for the server's address, which is known only once the
    // server has its port. Texts without it are compared as they are.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addRow("anderer Dialekt")
        << 200 << QByteArray(R"({"dialect": "SQLite", "version": "1"})")
        << QStringLiteral("Der Server meldet den Datenbankdialekt „SQLite“, benötigt wird „MSSQL“");
    QTest::addRow("kein Dialekt") << 200 << QByteArray(R"({"version": "1"})")
                                  << QStringLiteral("Unerwartete Antwort des Servers: kein "
                                                    "Datenbankdialekt genannt");
    QTest::addRow("Webseite") << 200 << QByteArray("<html><body>Hallo</body></html>")
                              << QStringLiteral("Unerwartete Antwort des Servers: keine gültige "
                                                "Antwort auf „connect“");
    QTest::addRow("Pfad unbekannt")
        << 404 << QByteArray("<html>Not Found</html>")
        << QStringLiteral("Unter dieser Adresse antwortet kein Lagerserver. Bitte Host, Port und "
                          "Mandant in den Einstellungen prüfen.\n%1");
    QTest::addRow("Anmeldung abgelehnt")
        << 401 << QByteArray(R"({"error": "Benutzer oder Passwort falsch"})")
        << QStringLiteral("Der Server hat die Anmeldung abgelehnt. Bitte RemoteDB-Benutzer und "
                          "RemoteDB-Passwort in den Einstellungen prüfen.\n%1");
    // The same status 404 as in the row with the unknown path, but with a JSON body that has an
    // "error" text: the message then passes on the server's words instead of saying that no
    // warehouse server answers there.
    QTest::addRow("Fehlertext des Servers")
        << 404 << QByteArray(R"({"error": "unknown tenant"})")
        << QStringLiteral("Mandant oder Adresse auf dem Server unbekannt: unknown tenant");
    QTest::addRow("Datenbank belegt")
        << 503 << QByteArray(R"({"error": "the database is busy"})")
        << QStringLiteral(
               "Die Datenbank ist belegt oder die Anweisung lief zu lange: the database is busy");
}

void TestRemoteConnection::foreignServerIsRefused()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    CannedServer server(status, body.toStdString());
    RemoteConnection connection;
    connection.setServerAddress(server.address());
    connection.setUserName(QStringLiteral("dbuser"));
    connection.setPassword(QStringLiteral("quellbox"));
    // arg() is called only where there is a %1, because QString warns about an argument that has
    // no place marker.
    QCOMPARE(errorOf([&] { connection.setConnected(true); }),
             error.contains(QLatin1String("%1")) ? error.arg(server.address()) : error);
    QVERIFY(!connection.connected());
    // Exactly one request: a refusal is final and is not tried again. The next line checks that
    // the wait cursor is taken away after a failed call too.
    QCOMPARE(server.requests(), 1);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestRemoteConnection::untrustedCertificateIsRefused()
{
    // A certificate that no authority of the system's trust store has signed. (Both platforms:
    // test_tlstrust.)
    BRELO_LINUX_ONLY_FROM_HERE("openssl makes the certificate");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString certificate = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // Only a program that cannot be started skips the test; an openssl that runs and fails is a
    // failure of the test.
    if (!openssl.waitForStarted())
        QSKIP("openssl is not installed");
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);

    // The answer would be accepted over plain HTTP, so the refusal can come only from the
    // certificate.
    CannedServer server(200, R"({"dialect": "MSSQL", "version": "test"})",
                        std::make_unique<httplib::SSLServer>(certificate.toLocal8Bit().constData(),
                                                             key.toLocal8Bit().constData()));
    RemoteConnection connection;
    connection.setServerAddress(server.address());
    QCOMPARE(errorOf([&] { connection.setConnected(true); }),
             QStringLiteral("Das Zertifikat des Servers ist nicht vertrauenswürdig. Bitte die "
                            "Adresse prüfen oder den Administrator fragen.\n%1")
                 .arg(server.address()));
    QVERIFY(!connection.connected());
    // The client gives up during the TLS handshake, so no request, and with it no password,
    // reaches the handler.
    QCOMPARE(server.requests(), 0);
}

void TestRemoteConnection::callShowsWaitCursorAndRunsNoEventLoop()
{
    CannedServer server(200, R"({"dialect": "MSSQL", "version": "test"})");
    RemoteConnection connection;
    connection.setServerAddress(server.address());

    // A scanner's keys queued before the call must still be queued after it.
    bool delivered = false;
    // A queued call is delivered only by an event loop. If the flag is still false after
    // setConnected(), none ran during the call; QTRY_VERIFY below then runs one, which shows that
    // the call was waiting and not lost.
    QMetaObject::invokeMethod(
        this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    connection.setConnected(true);
    QVERIFY(connection.connected());
    QVERIFY(!delivered);
    QCOMPARE(server.cursorDuringCall(), int(Qt::WaitCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QTRY_VERIFY(delivered);

    // Connecting again on a live connection asks nothing.
    connection.setConnected(true);
    QCOMPARE(server.requests(), 1);
}

void TestRemoteConnection::changingAccountDisconnects()
{
    // Each setter is tried on a live connection: password, user name, then address, where one
    // added slash already counts as a change. The three connects are the only requests, so the
    // setters themselves send nothing.
    CannedServer server(200, R"({"dialect": "MSSQL", "version": "test"})");
    RemoteConnection connection;
    connection.setServerAddress(server.address());
    connection.setConnected(true);
    connection.setPassword(QStringLiteral("neu"));
    QVERIFY(!connection.connected());
    connection.setConnected(true);
    connection.setUserName(QStringLiteral("anderer"));
    QVERIFY(!connection.connected());
    connection.setConnected(true);
    connection.setServerAddress(server.address() + QLatin1Char('/'));
    QVERIFY(!connection.connected());
    QCOMPARE(connection.requestCount(), 3);
}

void TestRemoteConnection::connectionClosedByTheServerIsReplaced()
{
    // This server closes every connection right after its answer, without saying so.
    auto closing = std::make_unique<httplib::Server>();
    // With no keep-alive time the server does not wait for a second request on the same
    // connection, so the client's next call finds it closed.
    closing->set_keep_alive_timeout(0);
    // One body serves three calls: connect reads the dialect, query the columns and rows, and
    // execute the affected rows.
    CannedServer server(200,
                        R"({"dialect": "MSSQL", "version": "test", "columns": [], "rows": [],)"
                        R"( "rowsAffected": 1})",
                        std::move(closing));
    RemoteConnection connection;
    connection.setServerAddress(server.address());
    connection.setConnected(true);

    QVERIFY(connection.query(QStringLiteral("Select * from Lager")).rows.isEmpty());
    QCOMPARE(connection.execute(QStringLiteral("DELETE FROM Lager WHERE 1=0")), 1);
    // Three calls, three requests on both sides: replacing the closed connection neither runs a
    // statement twice nor is counted as a further request.
    QCOMPARE(server.requests(), 3);
    QCOMPARE(connection.requestCount(), 3);
}

void TestRemoteConnection::keyedSaveIsResentAfterAnAnswerFromBetween_data()
{
    // The column "saves" is the number of tries the server must see; -1 stands for as many as fit
    // into the resend window.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<int>("saves");
    QTest::addColumn<QString>("error");
    const QString unconfirmed = QStringLiteral(
        "Die Buchung ist nicht bestätigt. Der Server hat auf das Speichern nicht geantwortet. "
        "Bitte Netzwerk prüfen und mit unveränderten Eingaben erneut „speichern“ drücken – eine "
        "schon gespeicherte Buchung wird dabei nicht doppelt gebucht.\n%1");
    QTest::addRow("502, 503, 504, dann gespeichert")
        << QList<int>{502, 503, 504} << true << 4 << QStringLiteral("<kein Fehler>");
    // The list is far longer than the tries expected within the window, so that the script does
    // not run out and confirm the save with its closing 200.
    QTest::addRow("immer 503: nicht bestätigt")
        << QList<int>(100, 503) << true << -1 << unconfirmed;
    // After the 503 it is open whether the first try was booked, and a 500 does not settle it. The
    // save is therefore reported as unconfirmed and not as failed.
    QTest::addRow("503, dann ein Fehler des Servers: nicht bestätigt")
        << QList<int>{503, 500} << true << 2 << unconfirmed;
    // A 422 is a definite no, so the server's own message is shown even though a 503 came before
    // it.
    QTest::addRow("503, dann abgelehnt")
        << QList<int>{503, 422} << true << 2
        << QStringLiteral("Der Server hat die Anweisung abgelehnt: scripted");
    QTest::addRow("abgelehnt: nicht wiederholt")
        << QList<int>{422} << true << 1
        << QStringLiteral("Der Server hat die Anweisung abgelehnt: scripted");
    // The same 503 that is resent with a key is final without one, and the ordinary message for a
    // busy database appears.
    QTest::addRow("ohne Schlüssel: nicht wiederholt")
        << QList<int>{503} << false << 1
        << QStringLiteral("Die Datenbank ist belegt oder die Anweisung lief zu lange: scripted");
}

void TestRemoteConnection::keyedSaveIsResentAfterAnAnswerFromBetween()
{
    QFETCH(QList<int>, statuses);
    QFETCH(bool, keyed);
    QFETCH(int, saves);
    QFETCH(QString, error);
    ScriptedSaveServer server(std::vector<int>(statuses.cbegin(), statuses.cend()));
    RemoteConnection connection;
    connection.setServerAddress(server.address());
    // Bounds the row that gets nothing but 503; the check of the elapsed time below has to match
    // this value.
    connection.setResendWindowMs(3000);
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    QElapsedTimer timer;
    timer.start();
    QList<qint64> ids;
    // The row that succeeds expects the text errorOf() gives when nothing was thrown, so success
    // and failure go through the same comparison.
    QCOMPARE(errorOf([&] { ids = connection.save(oneInsert(), {}, keyed ? key : QString()); }),
             error.contains(QLatin1String("%1")) ? error.arg(server.address()) : error);
    if (saves >= 0)
        QCOMPARE(server.saves(), saves);
    else // resent until the window passed, with pauses between
        QVERIFY2(server.saves() >= 4 && timer.elapsed() >= 3000,
                 qPrintable(QString::number(server.saves())));
    if (error == QLatin1String("<kein Fehler>"))
        QCOMPARE(ids, QList<qint64>{7});
    // The first try carries the key already, and every resend the same one.
    const QStringList keys = server.keys();
    // One key is noted for each save, also for one without a key. The next line compares with a
    // list of that many copies, so a single differing resend fails the test.
    QCOMPARE(keys.size(), server.saves());
    QCOMPARE(keys, QStringList(keys.size(), keyed ? key : QString()));
}

void TestRemoteConnection::wireDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDate day(2026, 12, 14);
    QTest::addRow("Sekunden") << QStringLiteral("2026-12-14T09:51:02")
                              << QDateTime(day, QTime(9, 51, 2));
    QTest::addRow("Millisekunden")
        << QStringLiteral("2026-12-14T09:51:02.250") << QDateTime(day, QTime(9, 51, 2, 250));
    // The digits after the point are a decimal fraction of a second: .5 is 500 milliseconds, not
    // 5.
    QTest::addRow("Zehntel") << QStringLiteral("2026-12-14T09:51:02.5")
                             << QDateTime(day, QTime(9, 51, 2, 500));
    QTest::addRow("Leerzeichen") << QStringLiteral("2026-12-14 09:51:02")
                                 << QDateTime(day, QTime(9, 51, 2));
    QTest::addRow("nur Datum") << QStringLiteral("2026-12-14") << QDateTime(day, QTime(0, 0));
    QTest::addRow("Sommerzeit") << QStringLiteral("2026-07-14T09:51:02.250")
                                << QDateTime(QDate(2026, 7, 14), QTime(9, 51, 2, 250));
    // From here on the texts must give an invalid QDateTime. One with a zone is refused as well,
    // rather than converted to local time.
    QTest::addRow("deutsches Datum") << QStringLiteral("14.12.2026") << QDateTime();
    QTest::addRow("Monat 13") << QStringLiteral("2026-13-14T09:51:02") << QDateTime();
    QTest::addRow("Stunde 25") << QStringLiteral("2026-12-14T25:51:02") << QDateTime();
    QTest::addRow("mit Zone") << QStringLiteral("2026-12-14T09:51:02Z") << QDateTime();
    QTest::addRow("leer") << QString() << QDateTime();
}

void TestRemoteConnection::wireDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = parseWireDateTime(text);
    QCOMPARE(parsed, expected);
    // The wall-clock time is the local one: nothing shifts it.
    if (expected.isValid()) {
        // Guards the test itself: at an offset of zero a wrong conversion from UTC would go
        // unnoticed. The rows with valid times are 3600 or 7200 seconds ahead.
        QVERIFY(expected.offsetFromUtc() != 0);
        QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
        QCOMPARE(parsed.date(), expected.date());
        QCOMPARE(parsed.time(), expected.time());
    }
}

void TestRemoteConnection::wireDateTimeTextIsLocalWithMilliseconds()
{
    // The milliseconds are written with three digits even when they are zero, and 7 becomes .007.
    // The July time would read 21:30 if it were converted to UTC, so the last case catches a
    // shift.
    QCOMPARE(wireDateTimeText(QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2))),
             QStringLiteral("2026-12-14T09:51:02.000"));
    QCOMPARE(wireDateTimeText(QDateTime(QDate(2026, 1, 5), QTime(0, 0, 0, 7))),
             QStringLiteral("2026-01-05T00:00:00.007"));
    QCOMPARE(wireDateTimeText(QDateTime(QDate(2026, 7, 14), QTime(23, 30))),
             QStringLiteral("2026-07-14T23:30:00.000"));
}

// Calls initMain() before it creates the application, which is why the time zone is set there and
// not in initTestCase(). The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestRemoteConnection)
#include "test_remoteconnection.moc"
