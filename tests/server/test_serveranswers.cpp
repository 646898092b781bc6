// The forms of a query's answer: whole or streamed while the rows are read.

#include "serverclient.h"
#include "serverprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

namespace {

constexpr int kMaxResultBytes = 4 * 1024 * 1024;

// The numbers 1 to `count`, one a row.
std::string numbers(int count, const std::string& select = "x")
{
    return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
           std::to_string(count) + ") SELECT " + select + " FROM c";
}

} // namespace

class TestServerAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void streamed_data();
    void streamed();
    void lateFaultBreaksTheAnswerOff_data();
    void lateFaultBreaksTheAnswerOff();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
};

void TestServerAnswers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QVERIFY(m_server->setLimits(QJsonObject{{"maxResultBytes", kMaxResultBytes}}));
    QVERIFY(m_server->start());
}

void TestServerAnswers::cleanupTestCase()
{
    m_server.reset();
}

void TestServerAnswers::streamed_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("chunked");

    QTest::addRow("small: whole, with its length") << 1000 << false;
    QTest::addRow("large: streamed") << 300000 << true;
}

// A large answer comes in chunks and is the same answer a small one would be; the connection
// serves the next request after it.
void TestServerAnswers::streamed()
{
    QFETCH(int, rows);
    QFETCH(bool, chunked);

    ServerClient client(*m_server);
    // The client would open a new connection for the second request without a word.
    int connections = 0;
    client.raw().set_socket_options([&connections](socket_t) { ++connections; });
    for (int round = 0; round < 2; ++round) {
        const auto result =
            client.raw().Post("/dizuzaveriz/remotedb/query",
                              nlohmann::json{{"sql", numbers(rows)}}.dump(), "application/json");
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        QCOMPARE(result->get_header_value("Transfer-Encoding") == "chunked", chunked);
        QCOMPARE(result->has_header("Content-Length"), !chunked);
        const auto answer = nlohmann::json::parse(result->body);
        QCOMPARE(answer["columns"].size(), size_t(1));
        QCOMPARE(answer["rows"].size(), size_t(rows));
        QCOMPARE(answer["rows"][0][0].get<int>(), 1);
        QCOMPARE(answer["rows"][size_t(rows - 1)][0].get<int>(), rows);
        QCOMPARE(connections, 1);
    }
}

void TestServerAnswers::lateFaultBreaksTheAnswerOff_data()
{
    QTest::addColumn<std::string>("sql");
    QTest::addColumn<int>("status"); // the status the log line counts

    // Over 1 MB of good rows went out before the fault.
    QTest::addRow("the result limit") << numbers(1000000) << 413;
    QTest::addRow("a value that does not fit its column")
        << numbers(200000, "CAST(CASE WHEN x < 199000 THEN CAST(x AS NVARCHAR(10)) ELSE 'kaputt' "
                           "END AS INT) AS n")
        << 422;
}

// A fault after the answer's head went out can no longer change its status: the answer is
// broken off, and the client must see a broken answer, never a short one.
void TestServerAnswers::lateFaultBreaksTheAnswerOff()
{
    QFETCH(std::string, sql);
    QFETCH(int, status);

    // Twice: the second run is a report's, which PostgreSQL reads a batch at a time.
    const QString line = QStringLiteral("POST /dizuzaveriz/remotedb/query dbuser %1 ").arg(status);
    for (int round = 1; round <= 2; ++round) {
        ServerClient client(*m_server);
        const auto result =
            client.raw().Post("/dizuzaveriz/remotedb/query", httplib::Headers(),
                              nlohmann::json{{"sql", sql}}.dump(), "application/json");
        QVERIFY2(!result, result ? std::to_string(result->status).c_str() : "");
        QTRY_COMPARE(m_server->serverLog().count(line), round);

        // The server goes on.
        ServerClient after(*m_server);
        QCOMPARE(after.query(numbers(3)).status, 200);
    }
}

QTEST_MAIN(TestServerAnswers)
#include "test_serveranswers.moc"
