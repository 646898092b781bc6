// The statements of data/sqlserver-cases.json against the real server over a small fixture: the
// answers are SQL Server's, so the same file holds for every engine behind the server.

#include "serverclient.h"
#include "serverprocess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// An unreadable file gives null and a file that is not JSON gives a discarded value, since parsing
// runs with exceptions off. Both fail is_object(), the one check callers make.
nlohmann::json loadCases()
{
    QFile file(QStringLiteral(BRELO_SQL_CASES));
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::json();
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// A cell in the form two answers are compared in: numbers by value, and with anyCase texts as
// the collation sees them (case, ß/ss and trailing blanks do not count).
nlohmann::json comparable(const nlohmann::json& cell, bool anyCase)
{
    // As doubles, 3 and 3.0 both dump as 3.0, so an integer and a real of the same value compare
    // equal.
    if (cell.is_number())
        return cell.get<double>();
    if (!cell.is_string() || !anyCase)
        return cell;
    QString text = QString::fromStdString(cell.get<std::string>());
    while (text.endsWith(' '))
        text.chop(1);
    // "STRASSE " and "Straße" both end up as "strasse".
    text = text.toCaseFolded().replace(QStringLiteral("ß"), QStringLiteral("ss"));
    return text.toStdString();
}

nlohmann::json comparableRows(const nlohmann::json& rows, bool anyCase, bool ordered)
{
    nlohmann::json result = nlohmann::json::array();
    for (const auto& row : rows) {
        nlohmann::json converted = nlohmann::json::array();
        for (const auto& cell : row)
            converted.push_back(comparable(cell, anyCase));
        result.push_back(converted);
    }
    // Each row's JSON text gives two answers with the same rows the same order. Duplicates stay,
    // so a row returned twice is not equal to one returned once.
    if (!ordered)
        std::sort(result.begin(), result.end(),
                  [](const auto& a, const auto& b) { return a.dump() < b.dump(); });
    return result;
}

} // namespace

// Qt Test runs initTestCase() first, then cases_data() for the list of rows, then cases() once per
// row. The rows share one server and one fixture, so what an "execute" case changes is visible to
// the cases after it.
class TestServerSqlCases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cases_data();
    void cases();

private:
    QTemporaryDir m_dir;
    // Declared after m_dir and therefore destroyed before it, so the directory outlives the server
    // working in it.
    std::unique_ptr<ServerProcess> m_server;
    nlohmann::json m_cases;
};

void TestServerSqlCases::initTestCase()
{
    m_cases = loadCases();
    QVERIFY2(m_cases.is_object(), BRELO_SQL_CASES);
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QVERIFY(m_server->start());
    // A failed check here ends initTestCase(), and Qt Test then runs none of the cases, so they
    // never meet half a fixture.
    for (const auto& statement : m_cases["fixture"])
        QVERIFY2(m_server->execute(QString::fromStdString(statement.get<std::string>())) > 0,
                 statement.get<std::string>().c_str());
}

void TestServerSqlCases::cleanupTestCase()
{
    m_server.reset();
}

void TestServerSqlCases::cases_data()
{
    QTest::addColumn<int>("index");
    const nlohmann::json cases = loadCases();
    // The load is repeated here and a failed one adds no rows. initTestCase() is where that
    // failure gets reported.
    if (!cases.is_object())
        return;
    for (size_t i = 0; i < cases["cases"].size(); ++i)
        QTest::addRow("%s", cases["cases"][i]["name"].get<std::string>().c_str())
            << static_cast<int>(i);
}

void TestServerSqlCases::cases()
{
    QFETCH(int, index);
    const nlohmann::json& c = m_cases["cases"][static_cast<size_t>(index)];
    ServerClient client(*m_server);

    if (c.contains("execute")) {
        const auto reply =
            client.post("execute", nlohmann::json{{"sql", c["execute"]}, {"params", {}}});
        QVERIFY2(reply.status == 200, reply.text.c_str());
        QCOMPARE(reply.body["rowsAffected"].get<int>(), c["rowsAffected"].get<int>());
        return;
    }
    const auto reply =
        client.query(c["sql"].get<std::string>(), c.value("params", nlohmann::json::object()));
    if (c.contains("status")) {
        QVERIFY2(reply.status == c["status"].get<int>(), reply.text.c_str());
        // The server's own words, the same whatever engine holds the data: they tell which check
        // refused, where a status alone would also come from any other.
        QVERIFY2(c.contains("error"), "a refusal needs its \"error\"");
        QVERIFY2(reply.body.contains("error"), reply.text.c_str());
        QCOMPARE(QString::fromStdString(reply.body["error"].get<std::string>()),
                 QString::fromStdString(c["error"].get<std::string>()));
        return;
    }
    QVERIFY2(reply.status == 200, reply.text.c_str());
    if (c.contains("columns"))
        QCOMPARE(QString::fromStdString(reply.body["columns"].dump()),
                 QString::fromStdString(c["columns"].dump()));
    if (!c.contains("rows"))
        return; // the values change from run to run (GETDATE)
    const bool anyCase = c.value("anyCase", false);
    const bool ordered = c.value("ordered", false);
    QCOMPARE(QString::fromStdString(comparableRows(reply.body["rows"], anyCase, ordered).dump()),
             QString::fromStdString(comparableRows(c["rows"], anyCase, ordered).dump()));
}

QTEST_GUILESS_MAIN(TestServerSqlCases)
#include "test_serversqlcases.moc"
