// What a site's administrator runs beside the server: the backup command while clients keep
// booking, and /health and /metrics on the monitoring address.

#include "serverclient.h"
#include "serverprocess.h"
#include "sqlservertext.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Adds to the server's configuration before it starts.
void configure(const ServerProcess& server, const QJsonObject& more)
{
    QFile file(server.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    for (auto it = more.begin(); it != more.end(); ++it)
        config.insert(it.key(), it.value());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(config).toJson());
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runServerCommand(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(BRELOLAGER_SERVER_PATH), arguments);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The IDs of the ledger in a SQLite file, after its integrity check passed ("" then).
QString readLedgerIds(const QString& path, std::set<int64_t>* ids)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        const QString problem = sqlite3_errmsg(db);
        sqlite3_close(db);
        return problem;
    }
    brelo::server::registerSqlServerText(db);
    QString problem;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    QString integrity;
    while (sqlite3_step(statement) == SQLITE_ROW)
        integrity += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    if (integrity != "ok")
        problem = "integrity_check: " + integrity;
    sqlite3_prepare_v2(db, "SELECT ID FROM ArtikelRegalplatzBewegungen", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        ids->insert(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return problem;
}

// One sample of the Prometheus text format: its name, labels (in order) and value.
struct Sample
{
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// A strict reader of the Prometheus text exposition format (0.0.4): HELP and TYPE before the
// samples of their metric and once each, names and label names of the allowed characters,
// escapes of label values, numbers or +Inf/-Inf/NaN, a line feed after every line, no series
// twice; histograms with rising cumulative buckets up to le="+Inf" equal to _count. Gives the
// samples, or "" and `error`.
std::vector<Sample> parseExposition(const std::string& text, QString* error)
{
    std::vector<Sample> samples;
    const QRegularExpression metricName("^[a-zA-Z_:][a-zA-Z0-9_:]*$");
    const QRegularExpression labelName("^[a-zA-Z_][a-zA-Z0-9_]*$");
    std::map<std::string, std::string> types;
    std::set<std::string> helped;
    std::set<std::string> sampled; // metric families that have samples
    std::set<std::string> series;
    auto fail = [&](const std::string& why, const std::string& line) {
        *error = QString::fromStdString(why + ": " + line);
        return std::vector<Sample>();
    };
    auto familyOf = [&](const std::string& name) {
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string s = suffix;
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
                const std::string base = name.substr(0, name.size() - s.size());
                if (types.count(base) && types[base] == "histogram")
                    return base;
            }
        }
        return name;
    };
    if (text.empty() || text.back() != '\n')
        return fail("the text does not end with a line feed", text.substr(text.size() - 20));
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        if (line[0] == '#') {
            std::istringstream in(line.substr(1));
            std::string keyword, name;
            in >> keyword >> name;
            if (keyword != "HELP" && keyword != "TYPE")
                continue; // a plain comment
            if (!metricName.match(QString::fromStdString(name)).hasMatch())
                return fail("bad metric name", line);
            if (sampled.count(name))
                return fail(keyword + " after the samples of its metric", line);
            if (keyword == "HELP") {
                if (!helped.insert(name).second)
                    return fail("HELP twice", line);
            } else {
                std::string type, rest;
                in >> type >> rest;
                static const std::set<std::string> known = {"counter", "gauge", "histogram",
                                                            "summary", "untyped"};
                if (!known.count(type) || !rest.empty())
                    return fail("bad TYPE", line);
                if (types.count(name))
                    return fail("TYPE twice", line);
                types[name] = type;
            }
            continue;
        }
        Sample sample;
        size_t i = 0;
        while (i < line.size() && line[i] != '{' && line[i] != ' ')
            ++i;
        sample.name = line.substr(0, i);
        if (!metricName.match(QString::fromStdString(sample.name)).hasMatch())
            return fail("bad metric name", line);
        if (i < line.size() && line[i] == '{') {
            ++i;
            while (i < line.size() && line[i] != '}') {
                const size_t equals = line.find('=', i);
                if (equals == std::string::npos || equals + 1 >= line.size() ||
                    line[equals + 1] != '"')
                    return fail("bad label", line);
                const std::string label = line.substr(i, equals - i);
                if (!labelName.match(QString::fromStdString(label)).hasMatch())
                    return fail("bad label name", line);
                std::string value;
                size_t j = equals + 2;
                for (; j < line.size() && line[j] != '"'; ++j) {
                    if (line[j] == '\\') {
                        ++j;
                        if (j >= line.size() ||
                            (line[j] != '\\' && line[j] != '"' && line[j] != 'n'))
                            return fail("bad escape in a label value", line);
                        value += line[j] == 'n' ? '\n' : line[j];
                    } else {
                        value += line[j];
                    }
                }
                if (j >= line.size())
                    return fail("unterminated label value", line);
                if (!sample.labels.emplace(label, value).second)
                    return fail("label twice", line);
                i = j + 1;
                if (i < line.size() && line[i] == ',')
                    ++i;
                else if (i >= line.size() || line[i] != '}')
                    return fail("labels not separated by commas", line);
            }
            if (i >= line.size())
                return fail("unterminated labels", line);
            ++i;
        }
        if (i >= line.size() || line[i] != ' ')
            return fail("no value", line);
        const std::string value = line.substr(i + 1);
        if (value == "+Inf") {
            sample.value = INFINITY;
        } else if (value == "-Inf") {
            sample.value = -INFINITY;
        } else if (value == "NaN") {
            sample.value = NAN;
        } else {
            size_t used = 0;
            try {
                sample.value = std::stod(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != value.size())
                return fail("bad value (or a timestamp, which we never send)", line);
        }
        const std::string family = familyOf(sample.name);
        if (!types.count(family))
            return fail("a sample without TYPE", line);
        if (types[family] == "counter" && !(sample.value >= 0))
            return fail("a counter below 0", line);
        sampled.insert(family);
        std::string key = sample.name;
        for (const auto& [label, text] : sample.labels)
            key += "|" + label + "=" + text;
        if (!series.insert(key).second)
            return fail("a series twice", line);
        samples.push_back(sample);
    }
    // Histograms: per label set without le, buckets rising, +Inf last and equal to _count.
    for (const auto& [family, type] : types) {
        if (type != "histogram")
            continue;
        std::map<std::map<std::string, std::string>, std::vector<std::pair<double, double>>>
            buckets;
        std::map<std::map<std::string, std::string>, double> counts;
        for (const Sample& sample : samples) {
            auto labels = sample.labels;
            if (sample.name == family + "_bucket") {
                if (!labels.count("le"))
                    return fail("a bucket without le", sample.name);
                const std::string le = labels["le"];
                labels.erase("le");
                buckets[labels].emplace_back(le == "+Inf" ? INFINITY : std::stod(le), sample.value);
            } else if (sample.name == family + "_count") {
                counts[labels] = sample.value;
            }
        }
        for (const auto& [labels, list] : buckets) {
            for (size_t k = 1; k < list.size(); ++k) {
                if (!(list[k].first > list[k - 1].first) || list[k].second < list[k - 1].second)
                    return fail("buckets not rising", family);
            }
            if (list.empty() || !std::isinf(list.back().first) || !counts.count(labels) ||
                counts[labels] != list.back().second)
                return fail("+Inf bucket missing or not equal to _count", family);
        }
    }
    return samples;
}

// The value of the series `name` whose labels include `labels`, 0 when there is none.
double valueOf(const std::vector<Sample>& samples, const std::string& name,
               const std::map<std::string, std::string>& labels = {})
{
    for (const Sample& sample : samples) {
        if (sample.name != name)
            continue;
        bool all = true;
        for (const auto& [label, value] : labels) {
            const auto found = sample.labels.find(label);
            all = all && found != sample.labels.end() && found->second == value;
        }
        if (all)
            return sample.value;
    }
    return 0;
}

} // namespace

class TestServerOperations : public QObject
{
    Q_OBJECT

private slots:
    void backupWhileSaving();
    void backupNamesPgDumpForPostgres();
    void health_data();
    void health();
    void metricsMoveWithRequests();
    void reportsYieldToBookings_data();
    void reportsYieldToBookings();
    void reportsGiveWayToLookups_data();
    void reportsGiveWayToLookups();

private:
    // Starts `server` with monitoring on a free port; its address, "host:port".
    static std::string startWithMonitoring(ServerProcess& server);
};

std::string TestServerOperations::startWithMonitoring(ServerProcess& server)
{
    configure(server, {{"monitoring", QJsonObject{{"listen", "127.0.0.1:0"}}}});
    if (!server.start())
        return std::string();
    const QRegularExpression line("/health and /metrics on http://([0-9.]+:[0-9]+)");
    QRegularExpressionMatch match;
    for (int i = 0; i < 300 && !match.hasMatch(); ++i) {
        match = line.match(server.serverLog());
        if (!match.hasMatch())
            QTest::qWait(10);
    }
    return match.captured(1).toStdString();
}

void TestServerOperations::backupWhileSaving()
{
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("server"), ServerProcess::Engine::Sqlite);
    QVERIFY(server.start());
    const QString database = server.databasePath();
    // A site's own mode of the file is what the copy gets.
    QVERIFY(
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    // Clients save one movement at a time; every answered ID is noted.
    std::mutex mutex;
    std::vector<int64_t> answered;
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([&, t] {
            ServerClient client(server);
            for (int i = 0; !stop; ++i) {
                const auto reply = client.post(
                    "save", nlohmann::json{
                                {"inserts",
                                 {movementInsert("B" + std::to_string(t) + "-" + std::to_string(i),
                                                 "R01", 1 + i % 5)}}});
                if (reply.status != 200) {
                    failed.fetch_add(1);
                    return;
                }
                std::lock_guard lock(mutex);
                answered.push_back(reply.body["ids"][0].get<int64_t>());
            }
        });
    }
    auto answeredCount = [&] {
        std::lock_guard lock(mutex);
        return answered.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(answeredCount() >= 300, 60000);

    // Everything answered up to here must be in the copy.
    std::vector<int64_t> before;
    {
        std::lock_guard lock(mutex);
        before = answered;
    }
    const QString folder = dir.filePath("backup");
    const Run backup = runServerCommand({"--config", server.configPath(), "backup", folder});
    const size_t beforeEnd = answeredCount();
    // The saves go on after the copy too.
    QTRY_VERIFY_WITH_TIMEOUT(answeredCount() >= beforeEnd + 100, 60000);
    stop = true;
    for (auto& client : clients)
        client.join();

    QCOMPARE(backup.exitCode, 0);
    QVERIFY2(backup.err.contains("integrity check ok"), qPrintable(backup.err));
    QCOMPARE(failed.load(), 0);
    const QString copy = QDir(folder).filePath(QFileInfo(database).fileName());
    std::set<int64_t> ids;
    const QString problem = readLedgerIds(copy, &ids);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (int64_t id : before)
        QVERIFY2(ids.count(id), qPrintable(QString("movement %1 was answered before the backup "
                                                   "began and is not in the copy")
                                               .arg(id)));
    // One self-contained file with the source's mode.
    QVERIFY(!QFile::exists(copy + "-wal"));
    struct stat source
    {
    }, copied{};
    QCOMPARE(::stat(database.toUtf8().constData(), &source), 0);
    QCOMPARE(::stat(copy.toUtf8().constData(), &copied), 0);
    QCOMPARE(copied.st_mode & 07777, source.st_mode & 07777);
    QCOMPARE(copied.st_mode & 07777, 0640u);

    // A second backup into the same folder replaces the copy with the newer state.
    const Run again = runServerCommand({"--config", server.configPath(), "backup", folder});
    QCOMPARE(again.exitCode, 0);
    std::set<int64_t> newer;
    QVERIFY(readLedgerIds(copy, &newer).isEmpty());
    QCOMPARE(newer.size(), answeredCount());
    // One copy per database (the default tenant's and mandant01's), nothing left beside them.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestServerOperations::backupNamesPgDumpForPostgres()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("server.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"database": "postgresql://brelo@dbhost:5432/lager", "users": []})");
    file.close();
    const Run run =
        runServerCommand({"--config", file.fileName(), "backup", dir.filePath("copies")});
    // Nothing was copied: not a success.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("pg_dump"), qPrintable(run.err));
    QCOMPARE(run.out, "pg_dump --format=custom --file='" + dir.filePath("copies") +
                          "/default.pgdump' --dbname='postgresql://brelo@dbhost:5432/lager'\n");
}

void TestServerOperations::health_data()
{
    QTest::addColumn<bool>("tenantFileThere");
    QTest::addColumn<int>("status");
    QTest::addRow("alle Datenbanken antworten") << true << 200;
    QTest::addRow("Datei eines Mandanten fehlt") << false << 503;
}

void TestServerOperations::health()
{
    QFETCH(bool, tenantFileThere);
    QFETCH(int, status);
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("server"), ServerProcess::Engine::Sqlite);
    const std::string monitoring = startWithMonitoring(server);
    QVERIFY(!monitoring.empty());
    const QString tenantFile = server.databasePath("mandant01");
    if (!tenantFileThere)
        QVERIFY(QFile::rename(tenantFile, tenantFile + ".away"));

    httplib::Client client("http://" + monitoring);
    const auto reply = client.Get("/health");
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    // No data of the warehouse, and no authentication asked.
    QVERIFY(reply->body.size() < 64);
    QVERIFY(!reply->has_header("WWW-Authenticate"));
    // The API's address does not serve it.
    ServerClient api(server);
    QCOMPARE(api.raw().Get("/health")->status, 404);

    if (!tenantFileThere) {
        QVERIFY(QFile::rename(tenantFile + ".away", tenantFile));
        QCOMPARE(client.Get("/health")->status, 200);
    }
}

void TestServerOperations::metricsMoveWithRequests()
{
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("server"), ServerProcess::Engine::Sqlite);
    const std::string monitoring = startWithMonitoring(server);
    QVERIFY(!monitoring.empty());
    httplib::Client scraper("http://" + monitoring);
    auto scrape = [&](std::vector<Sample>* samples) {
        const auto reply = scraper.Get("/metrics");
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QVERIFY(reply->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0) == 0);
        QString error;
        *samples = parseExposition(reply->body, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    };
    std::vector<Sample> first;
    scrape(&first);
    QCOMPARE(valueOf(first, "brelolager_build_info", {{"version", "1.5.3.0"}}), 1.0);
    QCOMPARE(valueOf(first, "brelolager_saves_total"), 0.0);

    ServerClient client(server);
    QCOMPARE(client.post("connect", std::string()).status, 200);
    QCOMPARE(client
                 .post("save", nlohmann::json{{"inserts",
                                               {movementInsert("M-1", "R01", 3),
                                                movementInsert("M-1", "R02", 4)}}})
                 .status,
             200);
    QCOMPARE(client.query("SELECT COUNT(*) AS n FROM ArtikelRegalplatzBewegungen").status, 200);
    QCOMPARE(client.query("PRAGMA user_version").status, 422);
    ServerClient wrong(server, "dbuser", "falsch");
    QCOMPARE(wrong.post("connect", std::string()).status, 401);

    std::vector<Sample> after;
    scrape(&after);
    auto requests = [&](const char* operation, const char* status) {
        return valueOf(after, "brelolager_requests_total",
                       {{"operation", operation}, {"status", status}});
    };
    QCOMPARE(requests("connect", "200"), 1.0);
    QCOMPARE(requests("connect", "401"), 1.0);
    QCOMPARE(requests("save", "200"), 1.0);
    QCOMPARE(requests("query", "200"), 1.0);
    QCOMPARE(requests("query", "422"), 1.0);
    QCOMPARE(valueOf(after, "brelolager_saves_total"), 1.0);
    QCOMPARE(valueOf(after, "brelolager_movements_written_total"), 2.0);
    QCOMPARE(valueOf(after, "brelolager_statements_refused_total"), 1.0);
    QCOMPARE(valueOf(after, "brelolager_login_failures_total"), 1.0);
    QCOMPARE(valueOf(after, "brelolager_database_errors_total"), 0.0);
    QCOMPARE(valueOf(after, "brelolager_request_duration_seconds_count", {{"operation", "query"}}),
             2.0);
    QVERIFY(valueOf(after, "brelolager_request_duration_seconds_sum", {{"operation", "save"}}) > 0);
    // Both clients keep their connections open.
    QCOMPARE(valueOf(after, "brelolager_open_connections"), 2.0);
}

void TestServerOperations::reportsYieldToBookings_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<double>("lowered"); // report runs after the large query's second run
    QTest::addColumn<bool>("idle");      // limits.reportIdle
    QTest::newRow("SQLite") << false << 1.0 << true;
    QTest::newRow("SQLite, reports by their nice value alone") << false << 1.0 << false;
    // PostgreSQL works on a report only while the workers ask for its rows.
    QTest::newRow("PostgreSQL") << true << 1.0 << true;
}

// A query that gave a large answer runs again on the workers of reports, whose threads have a
// lower CPU priority (on SQLite also the idle scheduling class); lookups and bookings stay where
// they were.
void TestServerOperations::reportsYieldToBookings()
{
    QFETCH(bool, postgres);
    QFETCH(double, lowered);
    QFETCH(bool, idle);
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("server"), postgres ? ServerProcess::Engine::PostgreSql
                                                          : ServerProcess::Engine::Sqlite);
    QVERIFY(server.setLimits({{"threads", 3}, {"reportNice", 7}, {"reportIdle", idle}}));
    const std::string monitoring = startWithMonitoring(server);
    QVERIFY(!monitoring.empty());
    httplib::Client scraper("http://" + monitoring);
    auto reportRuns = [&] {
        const auto reply = scraper.Get("/metrics");
        QString error;
        const std::vector<Sample> samples =
            parseExposition(reply ? reply->body : std::string(), &error);
        return error.isEmpty() ? valueOf(samples, "brelolager_report_runs_total") : -1.0;
    };

    // The server's threads: nice value, scheduling policy (5: SCHED_IDLE) and time on a processor.
    struct Thread
    {
        int nice = 0;
        bool idleClass = false;
        qint64 ranNs = 0;
    };
    const auto threads = [&] {
        std::map<QString, Thread> found;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(server.processId()));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + "/stat"));
            QFile schedstat(tasks.filePath(task + "/schedstat"));
            if (!stat.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // After the name in parentheses: state, then fields 4 to 41; the nice value is the
            // 19th, the policy the 41st.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() <= 38)
                continue;
            found[task] = {fields[16].toInt(), fields[38].toInt() == 5,
                           schedstat.readAll().split(' ').value(0).toLongLong()};
        }
        return found;
    };
    const std::map<QString, Thread> before = threads();
    std::map<int, int> threadsByNice;
    int idleThreads = 0;
    for (const auto& [task, thread] : before) {
        ++threadsByNice[thread.nice];
        if (thread.idleClass) {
            ++idleThreads;
            QCOMPARE(thread.nice, 7);
        }
    }
    // Three workers for reports that the server reads itself, three for those of PostgreSQL.
    QCOMPARE(threadsByNice[7], 6);
    QVERIFY(threadsByNice[0] > 3); // the loops, the workers, the writer, ...
    QCOMPARE(idleThreads, idle ? 3 : 0);

    const std::string large = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                              "WHERE x < 100000) SELECT x, 'Hauptlager, Regal' AS t FROM c";
    const std::string lookup = "SELECT Lager FROM Lager ORDER BY Lager";
    ServerClient client(server);
    QCOMPARE(reportRuns(), 0.0);
    const ServerClient::Reply first = client.query(large);
    QCOMPARE(first.status, 200);
    QVERIFY(first.text.size() > 2 * 1024 * 1024);
    QCOMPARE(client.query(lookup).status, 200);
    QCOMPARE(reportRuns(), 0.0); // unknown until it answered large
    const std::map<QString, Thread> beforeReport = threads();
    const ServerClient::Reply again = client.query(large);
    QCOMPARE(again.status, 200);
    QVERIFY(again.text == first.text);
    QCOMPARE(reportRuns(), lowered);
    // The report ran on a worker of its kind: in the idle class only where the server read its
    // rows itself (SQLite) and reportIdle holds.
    qint64 ranIdle = 0;
    qint64 ranByNice = 0;
    for (const auto& [task, thread] : threads()) {
        const auto was = beforeReport.find(task);
        if (thread.nice != 7 || was == beforeReport.end())
            continue;
        (thread.idleClass ? ranIdle : ranByNice) += thread.ranNs - was->second.ranNs;
    }
    const bool inIdleClass = idle && !postgres;
    QVERIFY2((inIdleClass ? ranIdle : ranByNice) > 0, "the report ran on no worker of its kind");
    QCOMPARE(inIdleClass ? ranByNice : ranIdle, qint64(0));
    QCOMPARE(client.query(lookup).status, 200);
    QCOMPARE(
        client.post("save", nlohmann::json{{"inserts", {movementInsert("M-1", "R01", 3)}}}).status,
        200);
    QCOMPARE(reportRuns(), lowered);
}

void TestServerOperations::reportsGiveWayToLookups_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

// A large answer waits between its rows while other requests are at work, on both engines, and
// never for itself: alone it does not wait at all.
void TestServerOperations::reportsGiveWayToLookups()
{
    QFETCH(bool, postgres);
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("server"), postgres ? ServerProcess::Engine::PostgreSql
                                                          : ServerProcess::Engine::Sqlite);
    const std::string monitoring = startWithMonitoring(server);
    QVERIFY(!monitoring.empty());
    httplib::Client scraper("http://" + monitoring);
    auto waited = [&] {
        const auto reply = scraper.Get("/metrics");
        QString error;
        const std::vector<Sample> samples =
            parseExposition(reply ? reply->body : std::string(), &error);
        return error.isEmpty() ? valueOf(samples, "brelolager_report_give_way_seconds_total")
                               : -1.0;
    };

    const std::string large = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                              "WHERE x < 200000) SELECT x, 'Hauptlager, Regal' AS t FROM c";
    ServerClient client(server);
    const ServerClient::Reply alone = client.query(large);
    QCOMPARE(alone.status, 200);
    QVERIFY(alone.text.size() > 4 * 1024 * 1024);
    QCOMPARE(waited(), 0.0);

    // Another client looks up again and again while the large answer goes out.
    std::atomic<bool> done = false;
    std::atomic<int> lookups = 0;
    std::atomic<int> failed = 0;
    std::thread scanner([&] {
        ServerClient other(server);
        while (!done) {
            if (other.query("SELECT Lager FROM Lager ORDER BY Lager").status != 200)
                ++failed;
            ++lookups;
        }
    });
    while (lookups == 0)
        std::this_thread::yield();
    const ServerClient::Reply beside = client.query(large);
    done = true;
    scanner.join();
    QCOMPARE(beside.status, 200);
    QVERIFY(beside.text == alone.text);
    QCOMPARE(failed.load(), 0);
    QVERIFY2(waited() > 0, qPrintable(QString("%1 lookups").arg(lookups.load())));
}

QTEST_GUILESS_MAIN(TestServerOperations)
#include "test_serveroperations.moc"
