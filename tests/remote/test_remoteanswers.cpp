// The columns form of a query's answer gives the client exactly the dataset the JSON form gives,
// and a streamed answer broken off by the server is an error at the client.

#include "common/errors.h"
#include "remote/columnarresult.h"
#include "remote/remoteconnection.h"
#include "remotefixture.h"
#include "serverprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

// The numbers 1 to `count`, one a row, as `select`.
QString numbers(int count, const QString& select)
{
    return QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE "
                          "x < %1) SELECT %2 FROM c")
        .arg(count)
        .arg(select);
}

// The same columns, values and texts in the same order.
bool sameResult(const ColumnarResult& a, const ColumnarResult& b)
{
    if (a.rowCount() != b.rowCount() || a.columnCount() != b.columnCount())
        return false;
    for (int c = 0; c < a.columnCount(); ++c) {
        const auto& x = a.column(c);
        const auto& y = b.column(c);
        if (x.info.name != y.info.name || x.info.kind != y.info.kind ||
            x.info.size != y.info.size || x.ints != y.ints || x.doubles != y.doubles ||
            x.codes != y.codes || x.texts != y.texts || x.nulls != y.nulls)
            return false;
    }
    return true;
}

} // namespace

class TestRemoteAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void columnsFormGivesTheSameDataset_data();
    void columnsFormGivesTheSameDataset();
    void brokenOffAnswerIsAnError();
    void decoderTakesTheAnswerInAnyPieces();

private:
    // The statement's answer in the JSON form, decoded as the client decodes it.
    ColumnarResult fromJson(const QString& sql);
    std::unique_ptr<RemoteConnection> connection();

    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
};

void TestRemoteAnswers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QVERIFY(m_server->setLimits(QJsonObject{{"maxResultBytes", 4 * 1024 * 1024}}));
    QVERIFY(m_server->start());
    QVERIFY(fillWarehouse(*m_server));
    QCOMPARE(m_server->execute(QStringLiteral(
                 "INSERT INTO Artikel (Artikelnummer, Artikelueberschrift, Artikelbeschreibung) "
                 "VALUES ('C-300', 'Größe ß', 'ÄÖÜ äöü ß €')")),
             1);
    // Values at the edges of the server's conversion: fractions of a second, a "T", a date
    // alone; umlauts past the first eight bytes; characters JSON escapes; the limits of INT.
    QCOMPARE(m_server->execute(QStringLiteral(
                 "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
                 "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
                 "('2026-12-16 09:51:02.123', 'C-300', 'Außenlager', 'Regal-001-Süd', "
                 "'\"x\"\\y', 'MM', 2147483647, 2.5), "
                 "('2026-12-16T10:00:00', 'C-300', 'Außenlager', 'Regal-001-Süd', 'Größe', 'MM', "
                 "-2147483648, -0.001), "
                 "('2026-12-17', 'C-300', 'Außenlager', 'R01-01', '', 'MM', 1, 0.001)")),
             3);
}

std::unique_ptr<RemoteConnection> TestRemoteAnswers::connection()
{
    auto remote = std::make_unique<RemoteConnection>();
    remote->setServerAddress(endpointOf(*m_server));
    remote->setUserName(kWriterUser);
    remote->setPassword(kWriterPassword);
    remote->setTimeoutMs(60000);
    return remote;
}

ColumnarResult TestRemoteAnswers::fromJson(const QString& sql)
{
    httplib::Client client(m_server->host().toStdString(), m_server->port());
    client.set_basic_auth(kWriterUser.toStdString(), kWriterPassword.toStdString());
    client.set_read_timeout(60, 0);
    const auto result =
        client.Post("/dizuzaveriz/remotedb/query",
                    nlohmann::json{{"sql", sql.toStdString()}}.dump(), "application/json");
    if (!result)
        qWarning().noquote() << m_server->serverLog();
    if (!result || result->status != 200)
        throw RemoteError(
            QStringLiteral("JSON answer failed: %1")
                .arg(result ? QString::fromStdString(result->body) + QString::number(result->status)
                            : QString::fromStdString(httplib::to_string(result.error()))));
    if (result->get_header_value("Content-Type") != "application/json")
        throw RemoteError(QStringLiteral("JSON was not the default"));
    return ColumnarResult::fromAnswer(result->body);
}

void TestRemoteAnswers::columnsFormGivesTheSameDataset_data()
{
    QTest::addColumn<QString>("sql");

    QTest::addRow("movements: date-times, texts, numbers, nulls")
        << QStringLiteral("SELECT * FROM ArtikelRegalplatzBewegungen ORDER BY ID");
    QTest::addRow("staff: boolean, whole numbers, null date-time")
        << QStringLiteral("SELECT * FROM Personal");
    QTest::addRow("umlauts and ß, null description")
        << QStringLiteral("SELECT Artikelnummer, Artikelueberschrift, Artikelbeschreibung FROM "
                          "Artikel ORDER BY Artikelnummer");
    QTest::addRow("date-times with and without fraction, texts past eight bytes, INT limits")
        << QStringLiteral("SELECT DatumUhrzeit, Regalplatz, Nummerkomplett, Menge, CAST(Menge AS "
                          "INT) AS Ganz, Eingang FROM ArtikelRegalplatzBewegungen WHERE "
                          "Artikelnummer = 'C-300' ORDER BY ID");
    QTest::addRow("empty result") << QStringLiteral(
        "SELECT * FROM ArtikelRegalplatzBewegungen WHERE Menge > 1000");
    QTest::addRow("sums and an expression without name")
        << QStringLiteral("SELECT Artikelnummer, SUM(Menge) AS Bestand, MAX(DatumUhrzeit), "
                          "COUNT(*) FROM ArtikelRegalplatzBewegungen GROUP BY Artikelnummer "
                          "ORDER BY Artikelnummer");
    // Past the held-back MB, so both forms are streamed in several pieces and blocks.
    QTest::addRow("100,000 rows") << numbers(
        100000, QStringLiteral("x AS n, CAST(x % 7 AS NVARCHAR(5)) AS t, "
                               "CAST(x AS FLOAT) / 4 AS d, CASE WHEN x % 5 = 0 "
                               "THEN NULL ELSE CAST(x AS NVARCHAR(10)) END AS u"));
}

void TestRemoteAnswers::columnsFormGivesTheSameDataset()
{
    QFETCH(QString, sql);

    const ColumnarResult json = fromJson(sql);
    const auto remote = connection();
    const ColumnarResult columns = remote->queryColumns(sql);

    QCOMPARE(columns.rowCount(), json.rowCount());
    QCOMPARE(columns.columnCount(), json.columnCount());
    for (int c = 0; c < json.columnCount(); ++c) {
        const auto& want = json.column(c);
        const auto& got = columns.column(c);
        QCOMPARE(got.info.name, want.info.name);
        QCOMPARE(got.info.kind, want.info.kind);
        QCOMPARE(got.info.size, want.info.size);
        QVERIFY(got.ints == want.ints);
        QVERIFY(got.doubles == want.doubles);
        QVERIFY(got.codes == want.codes);
        QCOMPARE(got.texts, want.texts);
        QVERIFY(got.nulls == want.nulls);
        for (qsizetype r = 0; r < json.rowCount(); r += 997)
            QCOMPARE(columns.value(c, r), json.value(c, r));
    }

    // The client got the columns form, and decoded all of it while it arrived: a fall-back to
    // JSON or a decoding of the whole answer afterwards would give the same dataset.
    QCOMPARE(remote->lastAnswerType(), QStringLiteral("application/x-brelo-columns"));
    httplib::Client client(m_server->host().toStdString(), m_server->port());
    client.set_basic_auth(kWriterUser.toStdString(), kWriterPassword.toStdString());
    client.set_read_timeout(60, 0);
    const auto result =
        client.Post("/dizuzaveriz/remotedb/query", {{"Accept", "application/x-brelo-columns"}},
                    nlohmann::json{{"sql", sql.toStdString()}}.dump(), "application/json");
    QVERIFY(result && result->status == 200);
    QCOMPARE(remote->lastAnswerBytesDecodedWhileArriving(), qint64(result->body.size()));
}

// Over 1 MB of good rows go out before the fault; the client must not show them as the result.
void TestRemoteAnswers::brokenOffAnswerIsAnError()
{
    const auto remote = connection();
    for (const QString& sql :
         {numbers(1000000, QStringLiteral("x")),
          numbers(200000, QStringLiteral("CAST(CASE WHEN x < 199000 THEN CAST(x AS NVARCHAR(10)) "
                                         "ELSE 'kaputt' END AS INT) AS n"))}) {
        QVERIFY_THROWS_EXCEPTION(RemoteError, remote->queryColumns(sql));
        // The connection recovers for the next statement.
        QCOMPARE(remote->queryColumns(numbers(3, QStringLiteral("x"))).rowCount(), 3);
    }
}

// The client decodes the columns form while it arrives, in whatever pieces the transfer gives:
// any cut gives the result of the whole answer, and an answer that stops early is an error.
void TestRemoteAnswers::decoderTakesTheAnswerInAnyPieces()
{
    httplib::Client client(m_server->host().toStdString(), m_server->port());
    client.set_basic_auth(kWriterUser.toStdString(), kWriterPassword.toStdString());
    client.set_read_timeout(60, 0);
    const auto columnsOf = [&](const QString& sql) {
        const auto result =
            client.Post("/dizuzaveriz/remotedb/query", {{"Accept", "application/x-brelo-columns"}},
                        nlohmann::json{{"sql", sql.toStdString()}}.dump(), "application/json");
        return result && result->status == 200 ? result->body : std::string();
    };
    const std::string small = columnsOf("SELECT * FROM ArtikelRegalplatzBewegungen ORDER BY ID");
    // Over a block of rows, with texts new in every block.
    const std::string large = columnsOf(
        numbers(100000, QStringLiteral("x AS n, CAST(x AS NVARCHAR(10)) AS t, CAST(x % 3 AS "
                                       "NVARCHAR(5)) AS k, CAST(x AS FLOAT) / 4 AS d")));
    QVERIFY(!small.empty() && large.size() > 2 * 1024 * 1024);

    for (const std::string* answer : {&small, &large}) {
        const ColumnarResult whole = ColumnarResult::fromColumns(*answer);
        QVERIFY(whole.rowCount() > 0);
        for (const std::size_t piece :
             {std::size_t(1), std::size_t(3), std::size_t(4096), std::size_t(100003)}) {
            ColumnsDecoder decoder;
            for (std::size_t at = 0; at < answer->size(); at += piece)
                decoder.feed(answer->data() + at, std::min(piece, answer->size() - at));
            QVERIFY2(sameResult(decoder.finish(), whole), qPrintable(QString::number(piece)));
        }
    }

    // Cut anywhere in the small answer, at a block's edge and one byte short in the large one.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < small.size(); ++cut)
        cuts.push_back(cut);
    for (const std::string* answer : {&small, &large}) {
        for (const std::size_t cut :
             answer == &small
                 ? cuts
                 : std::vector<std::size_t>{large.size() / 2, large.size() - 4, large.size() - 1}) {
            ColumnsDecoder decoder;
            decoder.feed(answer->data(), cut);
            QVERIFY_THROWS_EXCEPTION(RemoteError, decoder.finish());
        }
        // Bytes after the end are no answer either, also when they come in a piece of their own.
        ColumnsDecoder decoder;
        decoder.feed(answer->data(), answer->size());
        decoder.feed("x", 1);
        QVERIFY_THROWS_EXCEPTION(RemoteError, decoder.finish());
    }
}

QTEST_MAIN(TestRemoteAnswers)
#include "test_remoteanswers.moc"
