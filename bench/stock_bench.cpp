// brelolager-server on SQLite and on PostgreSQL side by side, for ledgers of a year and of five
// years of movements, spread uniformly and as a site books them (ledgergenerator.h):
// - the heading refresh that runs before every report, beside what it cost the engine when it
//   still had to scan the ledger;
// - the stock statements (the two stock reports, the stock of an article, of a shelf location)
//   through the server, beside the engine's own time for the statement as the server runs it
//   now and as it ran it on the ledger before;
// - a scanner's save, one after another, quiet and while each report runs again and again
//   (p50, p99, max);
// - twenty scanners and two report clients under one database user: the lookups' and saves'
//   latencies and any refusal;
// and once, the search while typing over 100,000 articles. Everything beside a bare HTTP echo
// round trip of the same run. Starts a private PostgreSQL cluster of its own and stops it at
// the end. Usage: brelo-stock-bench [--no-search|--search-only|--site-only] [--uniform|--realistic]
// [--report-nice-ab] [--ab SERVER] [--server-cpus LIST] [ROWS...] (default both shapes,
// 1000000 5000000); prints a Markdown report. With --report-nice-ab the saves and the site are
// measured a second time, in turn, on servers whose reports run at the priority of the rest
// (limits.reportNice 0, reportIdle false); with --ab SERVER, on the server program SERVER of
// another build (on the same files); --site-only measures only the twenty scanners beside the two
// report clients, with the floors of a lookup. --server-cpus 0,1 starts the servers and the
// PostgreSQL cluster on those CPUs (a small server machine); run the benchmark itself elsewhere
// (taskset -c 2-7 ...), as the clients of a site run on their own devices.

#include "benchsupport.h"
#include "ledgergenerator.h"
#include "likepattern.h"
#include "sqldialect.h"
#include "sqlitedatabase.h"
#include "sqlservertext.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

const std::string kCrLf = "\r\n";

struct Statement
{
    std::string name;
    std::string sql;
    nlohmann::json params = nlohmann::json::object();
};

// The heading refresh as the client sends it before each report.
const std::string kRefresh =
    "update ArtikelRegalplatzBewegungen SET "
    "ArtikelRegalplatzBewegungen.Artikelueberschrift=Artikel.Artikelueberschrift" +
    kCrLf + "FROM ArtikelRegalplatzBewegungen, Artikel" + kCrLf +
    "WHERE ArtikelRegalplatzBewegungen.Artikelnummer=Artikel.Artikelnummer" + kCrLf +
    "AND (ISNULL(ArtikelRegalplatzBewegungen.Artikelueberschrift, N'') COLLATE "
    "Latin1_General_BIN2 <> ISNULL(Artikel.Artikelueberschrift, N'') COLLATE Latin1_General_BIN2" +
    kCrLf +
    " OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NULL AND "
    "Artikel.Artikelueberschrift IS NOT NULL)" +
    kCrLf +
    " OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NOT NULL AND "
    "Artikel.Artikelueberschrift IS NULL))";

const std::string kBestand =
    "Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
    "ArtikelRegalplatzBewegungen" +
    kCrLf + "GROUP BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz";
const std::string kBestandNachRegal =
    "Select  Lager, Regalplatz, Artikelnummer, Artikelueberschrift, SUM(Menge) AS Bestand FROM "
    "ArtikelRegalplatzBewegungen" +
    kCrLf + "GROUP BY  Lager, Regalplatz, Artikelnummer, Artikelueberschrift";

// The four reports of the information view, each run after the heading refresh.
std::vector<Statement> reports()
{
    return {{"Bestand nach Artikel", kBestand},
            {"Bestand nach Regalplatz", kBestandNachRegal},
            {"Bewegungen (Letzte 100)",
             "SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen" + kCrLf + "ORDER BY ID DESC"},
            {"Bewegungen (Alle)",
             "SELECT * FROM ArtikelRegalplatzBewegungen" + kCrLf + "ORDER BY ID DESC"}};
}

// The stock statements, with the article booked most and one booked as most are, and the shelf
// location that holds the most groups.
std::vector<Statement> stockStatements(const std::string& hot, const std::string& usual,
                                       const std::string& shelf)
{
    const std::string ba = "Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                           "ArtikelRegalplatzBewegungen" +
                           kCrLf + "WHERE Artikelnummer=:PArtikelnummer" + kCrLf +
                           "GROUP BY Artikelnummer, Lager, Regalplatz" + kCrLf +
                           "HAVING SUM(Menge)>0";
    return {{"xdsBestand", kBestand},
            {"xdsBestandNachRegal", kBestandNachRegal},
            {"XDSBA, the article booked most (" + hot + ")", ba, {{"PArtikelnummer", hot}}},
            {"XDSBA, an article as most (" + usual + ")", ba, {{"PArtikelnummer", usual}}},
            {"XDSBestandRegal (" + shelf + ")",
             "Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, SUM(Menge) AS Bestand "
             "FROM ArtikelRegalplatzBewegungen" +
                 kCrLf + "WHERE Regalplatz=:PRegalplatz" + kCrLf +
                 "GROUP BY Regalplatz, Lager, Artikelnummer, Artikelueberschrift" + kCrLf +
                 "HAVING SUM(Menge)<>0",
             {{"PRegalplatz", shelf}}}};
}

// The statement as it read the ledger before: a condition on ID keeps the server from using the
// stock table.
std::string onTheLedger(const std::string& sql)
{
    const size_t where = sql.find("WHERE ");
    if (where != std::string::npos)
        return sql.substr(0, where + 6) + "ID > 0 AND " + sql.substr(where + 6);
    const size_t group = sql.find("GROUP BY");
    return sql.substr(0, group) + "WHERE ID > 0" + kCrLf + sql.substr(group);
}

// A request whose answer is counted, not kept: a five-million-row answer stays out of memory.
struct Answer
{
    int status = 0;
    size_t bytes = 0;
    std::string start; // the first bytes, for an error
};

Answer post(httplib::Client& http, const std::string& operation, const std::string& body)
{
    Answer answer;
    httplib::Request request;
    request.method = "POST";
    request.path = "/dizuzaveriz/remotedb/" + operation;
    request.body = body;
    request.set_header("Content-Type", "application/json");
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (answer.start.size() < 400)
            answer.start.append(data, std::min<size_t>(length, 400));
        answer.bytes += length;
        return true;
    };
    const auto result = http.send(request);
    answer.status = result ? result->status : 0;
    return answer;
}

std::string queryBody(const Statement& statement)
{
    return nlohmann::json{{"sql", statement.sql}, {"params", statement.params}}.dump();
}

Answer query(httplib::Client& http, const Statement& statement)
{
    const Answer answer = post(http, "query", queryBody(statement));
    if (answer.status != 200)
        fail(statement.name + ": " + std::to_string(answer.status) + " " + answer.start);
    return answer;
}

size_t rowsOf(httplib::Client& http, const Statement& statement)
{
    const auto reply =
        http.Post("/dizuzaveriz/remotedb/query", queryBody(statement), "application/json");
    if (!reply || reply->status != 200)
        fail(statement.name + ": " + (reply ? reply->body : std::string("no answer")));
    return nlohmann::json::parse(reply->body)["rows"].size();
}

void refresh(httplib::Client& http)
{
    const Answer answer =
        post(http, "execute", nlohmann::json{{"sql", kRefresh}, {"params", {}}}.dump());
    if (answer.status != 200)
        fail("heading refresh: " + answer.start);
}

// The engines without the server: the statement as the server translates it, every value read.
struct Engines
{
    sqlite3* sqlite = nullptr;
    std::unique_ptr<PgConnection> pg;

    Engines(const fs::path& file, const std::string& url)
    {
        sqlite3_open_v2(file.string().c_str(), &sqlite, SQLITE_OPEN_READWRITE, nullptr);
        brelo::server::registerSqlServerText(sqlite);
        pg = std::make_unique<PgConnection>(url);
        pg->setUpAsServer();
    }
    ~Engines() { sqlite3_close(sqlite); }
    Engines(const Engines&) = delete;
    Engines& operator=(const Engines&) = delete;

    // Translated, prepared and run each time.
    size_t sqliteRun(const Statement& statement) const
    {
        sqlite3_stmt* prepared = sqlitePrepare(statement);
        const size_t rows = sqliteStep(prepared, statement);
        sqlite3_finalize(prepared);
        return rows;
    }

    // The statement as the server translates and chooses it, prepared once: the engine's own
    // time for a run of it (bind, step, every value read) without translation and prepare.
    sqlite3_stmt* sqlitePrepare(const Statement& statement) const
    {
        const auto translated = brelo::server::translateSqlServer(statement.sql);
        // The server's choice: the search narrowed by the index when the pattern allows.
        std::string text = translated.text;
        if (translated.narrowed && !translated.narrowed->param.empty()) {
            const std::string pattern =
                statement.params.at(translated.narrowed->param).get<std::string>();
            for (const auto& run : brelo::server::LikePattern::literalRuns(pattern, std::nullopt))
                if (run.size() >= 3)
                    text = translated.narrowed->text;
        }
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v3(sqlite, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                               nullptr) != SQLITE_OK)
            fail(statement.name + " on SQLite: " + sqlite3_errmsg(sqlite));
        return prepared;
    }

    static size_t sqliteStep(sqlite3_stmt* prepared, const Statement& statement)
    {
        sqlite3_reset(prepared);
        for (const auto& [name, value] : statement.params.items()) {
            const std::string key = ":" + name;
            sqlite3_bind_text(prepared, sqlite3_bind_parameter_index(prepared, key.c_str()),
                              value.get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
        }
        size_t rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(prepared) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < sqlite3_column_count(prepared); ++i)
                bytes += static_cast<size_t>(sqlite3_column_bytes(prepared, i));
        }
        return rows + (bytes == 1 ? 1 : 0);
    }

    // The same on PostgreSQL: prepared once under a name as the server prepares it (the engine
    // chooses between a plan for the values and a generic one as it does for the server).
    // Gives the parameters' values in the order of the prepared statement's places.
    std::vector<std::string> pgPrepare(const Statement& statement, const std::string& name) const
    {
        const auto translated =
            brelo::server::translateSqlServer(statement.sql, brelo::server::SqlTarget::PostgreSql);
        PGresult* result =
            PQprepare(pg->conn, name.c_str(), pgText(translated, statement).c_str(), 0, nullptr);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            fail(statement.name + " on PostgreSQL: " + PQresultErrorMessage(result));
        PQclear(result);
        std::vector<std::string> values;
        for (const std::string& param : translated.paramNames)
            values.push_back(statement.params.at(param).get<std::string>());
        return values;
    }

    size_t pgRunPrepared(const std::string& name, const std::vector<std::string>& values) const
    {
        std::vector<const char*> pointers;
        for (const auto& value : values)
            pointers.push_back(value.c_str());
        PGresult* result = PQexecPrepared(pg->conn, name.c_str(), static_cast<int>(pointers.size()),
                                          pointers.data(), nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            fail(name + " on PostgreSQL: " + PQresultErrorMessage(result));
        const auto rows = static_cast<size_t>(PQntuples(result));
        PQclear(result);
        return rows;
    }

    size_t pgRun(const Statement& statement) const
    {
        const auto translated =
            brelo::server::translateSqlServer(statement.sql, brelo::server::SqlTarget::PostgreSql);
        std::vector<std::string> values;
        for (const std::string& name : translated.paramNames)
            values.push_back(statement.params.at(name).get<std::string>());
        return pg->receiveAll(pgText(translated, statement), values, statement.name);
    }

    // The server's choice on PostgreSQL: its own LIKE where the patterns' values allow.
    static std::string pgText(const brelo::server::TranslatedSql& translated,
                              const Statement& statement)
    {
        std::map<std::string, std::optional<std::string>> values;
        for (const auto& [name, value] : statement.params.items())
            values.emplace(name, value.get<std::string>());
        return translated.postgresText(values);
    }

    // The heading refresh as the server ran it before the database kept the headings: the whole
    // UPDATE, which finds nothing to write, in a transaction rolled back.
    std::pair<double, double> oldRefreshMs() const
    {
        // A condition more keeps the translation from knowing the statement.
        const Statement old{"old refresh", kRefresh + kCrLf + "AND 1 = 1"};
        const auto sqliteText = brelo::server::translateSqlServer(old.sql).text;
        const auto pgText =
            brelo::server::translateSqlServer(old.sql, brelo::server::SqlTarget::PostgreSql).text;
        std::vector<double> onSqlite;
        std::vector<double> onPg;
        for (int i = 0; i < 3; ++i) {
            onSqlite.push_back(timeMs([&] {
                sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
                char* error = nullptr;
                if (sqlite3_exec(sqlite, sqliteText.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
                    fail(std::string("old refresh on SQLite: ") + (error ? error : "?"));
                sqlite3_exec(sqlite, "ROLLBACK", nullptr, nullptr, nullptr);
            }));
            onPg.push_back(timeMs([&] {
                pg->run("BEGIN");
                pg->run(pgText);
                pg->run("ROLLBACK");
            }));
        }
        return {medianMs(onSqlite), medianMs(onPg)};
    }
};

struct Latencies
{
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    size_t saves = 0;
    int reportRuns = 0;
};

// A put-away of one movement of `article` onto `shelf`, as the booking view saves it.
std::string saveBody(const std::string& article, const std::string& warehouse,
                     const std::string& shelf)
{
    return nlohmann::json{{"inserts",
                           {{{"table", "ArtikelRegalplatzBewegungen"},
                             {"values",
                              {{"DatumUhrzeit", "2027-01-04T09:51:02.000"},
                               {"Artikelnummer", article},
                               {"Lager", warehouse},
                               {"Regalplatz", shelf},
                               {"Nummerkomplett", ""},
                               {"Benutzer", "S01"},
                               {"Eingang", 1},
                               {"Menge", 1}}}}}}}
        .dump();
}

// A scanner's saves one after another: quiet, or while another client runs `report` (with its
// heading refresh) again and again, until the report has run `runs` times and at least `least`
// saves are made.
Latencies scannerSaves(const Server& server, const std::vector<std::string>& bodies,
                       const Statement* report, int runs, size_t least)
{
    auto scanner = client(server);
    std::atomic<bool> stop = false;
    std::atomic<bool> started = report == nullptr;
    std::atomic<int> done = 0;
    std::thread reporter;
    if (report) {
        reporter = std::thread([&] {
            auto http = client(server);
            while (!stop) {
                started = true;
                refresh(*http);
                query(*http, *report);
                ++done;
            }
        });
    }
    while (!started) {
    }
    std::vector<double> samples;
    for (size_t i = 0; samples.size() < least || (report && done < runs); ++i) {
        const std::string& body = bodies[i % bodies.size()];
        samples.push_back(timeMs([&] {
            const auto reply =
                scanner->Post("/dizuzaveriz/remotedb/save", body, "application/json");
            if (!reply || reply->status != 200)
                fail("a save failed: " + (reply ? reply->body : std::string("no answer")));
        }));
    }
    stop = true;
    if (reporter.joinable())
        reporter.join();
    Latencies result;
    result.p50 = percentileMs(samples, 0.5);
    result.p99 = percentileMs(samples, 0.99);
    result.max = percentileMs(samples, 1.0);
    result.saves = samples.size();
    result.reportRuns = done;
    return result;
}

// A site under one database user: twenty scanners, each a lookup every `pauseMs` (the stock of
// an article, an article by its number, in turn) and a put-away after every third, while two
// report clients open "Bestand nach Artikel" and "Bewegungen (Alle)" (each with its heading
// refresh) again and again, or quiet. Until each report client has run `runs` reports and the
// scanners have made at least `least` lookups. With `Lookup::Connect` the scanners send `connect`
// (which asks no database) where they would look up: the floor of the server's own way for a
// request under this load; with `Lookup::Echo` they send the lookup to a bare cpp-httplib echo
// in this process instead (the saves still go to the server): the floor of the machine.
enum class Lookup
{
    Query,
    Connect,
    Echo
};

struct SiteLatencies
{
    Latencies lookups;
    Latencies saves;
    int refused = 0; // answers other than 200, by status 503 or anything else
    int reportRuns[2] = {0, 0};
};

SiteLatencies siteLoad(const Server& server, const std::vector<std::string>& articles,
                       const std::vector<std::string>& bodies, bool reporting, int runs,
                       size_t least, int pauseMs, Lookup lookup = Lookup::Query)
{
    constexpr int kScanners = 20;
    // A thread per keep-alive connection: more than the scanners, or some would queue.
    std::optional<BareEcho> echo;
    if (lookup == Lookup::Echo)
        echo.emplace(kScanners + 4);
    std::atomic<bool> stop = false;
    std::atomic<int> done[2] = {0, 0};
    std::atomic<int> refused = 0;
    std::vector<std::thread> reporters;
    if (reporting) {
        const std::vector<Statement> all = reports();
        for (int r = 0; r < 2; ++r) {
            reporters.emplace_back([&, r, report = all[r == 0 ? 0 : 3]] {
                auto http = client(server);
                while (!stop) {
                    refresh(*http);
                    query(*http, report);
                    ++done[r];
                }
            });
        }
    }
    const std::string ba = "Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                           "ArtikelRegalplatzBewegungen" +
                           kCrLf + "WHERE Artikelnummer=:PArtikelnummer" + kCrLf +
                           "GROUP BY Artikelnummer, Lager, Regalplatz" + kCrLf +
                           "HAVING SUM(Menge)>0";
    const std::string article =
        "SELECT Artikelnummer, Artikelueberschrift, Artikelbeschreibung FROM Artikel WHERE "
        "Artikelnummer = :PArtikelnummer";
    std::mutex mutex;
    std::vector<double> lookups;
    std::vector<double> saves;
    std::atomic<size_t> lookupCount = 0;
    std::vector<std::thread> scanners;
    for (int t = 0; t < kScanners; ++t) {
        scanners.emplace_back([&, t] {
            auto http = client(server);
            std::unique_ptr<httplib::Client> echoed;
            if (lookup == Lookup::Echo)
                echoed = client(Server{0, "127.0.0.1", echo->port()});
            httplib::Client& looking = echoed ? *echoed : *http;
            // Untimed: the first requests open the connections of the server's pools.
            for (int i = 0; i < 5; ++i)
                post(*http, "query",
                     nlohmann::json{{"sql", article}, {"params", {{"PArtikelnummer", "A-1"}}}}
                         .dump());
            if (echoed)
                post(*echoed, "query", "{}");
            // A site's scanners do not scan in step: each starts at a moment of its own within
            // the first pause.
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<int>(0, pauseMs * 1000)(random)));
            std::vector<double> mine;
            std::vector<double> mySaves;
            for (size_t i = 0; !stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                const std::string& number = articles[(size_t(t) * 7919 + i) % articles.size()];
                const std::string body = nlohmann::json{{"sql", i % 2 == 0 ? ba : article},
                                                        {"params", {{"PArtikelnummer", number}}}}
                                             .dump();
                int status = 0;
                mine.push_back(timeMs([&] {
                    status = lookup == Lookup::Connect
                                 ? post(looking, "connect", std::string()).status
                                 : post(looking, "query", body).status;
                }));
                if (status != 200)
                    ++refused;
                ++lookupCount;
                if (i % 3 == 2) {
                    const std::string& save = bodies[(size_t(t) * 31 + i) % bodies.size()];
                    mySaves.push_back(timeMs([&] { status = post(*http, "save", save).status; }));
                    if (status != 200)
                        ++refused;
                }
            }
            std::lock_guard lock(mutex);
            lookups.insert(lookups.end(), mine.begin(), mine.end());
            saves.insert(saves.end(), mySaves.begin(), mySaves.end());
        });
    }
    while (lookupCount < least || (reporting && (done[0] < runs || done[1] < runs)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    for (auto& thread : scanners)
        thread.join();
    for (auto& thread : reporters)
        thread.join();
    SiteLatencies result;
    const auto fill = [](Latencies& l, const std::vector<double>& samples) {
        l.p50 = percentileMs(samples, 0.5);
        l.p99 = percentileMs(samples, 0.99);
        l.max = percentileMs(samples, 1.0);
        l.saves = samples.size();
    };
    fill(result.lookups, lookups);
    fill(result.saves, saves);
    result.refused = refused;
    result.reportRuns[0] = done[0];
    result.reportRuns[1] = done[1];
    return result;
}

// The search while typing over 100,000 articles (A-100000 ... A-199999, every 50th KÜ-...).
void searchBenchmark(const fs::path& root, const std::string& base, double echo)
{
    const fs::path folder = root / "search";
    fs::create_directories(folder);
    const fs::path file = folder / "warehouse.db";
    brelo::server::SqliteDatabase::createFile(file);
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        brelo::server::registerSqlServerText(db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Artikel VALUES (?, ?, 'Beschreibung')", -1, &insert,
                           nullptr);
        char number[32];
        for (int i = 0; i < 100000; ++i) {
            std::snprintf(number, sizeof number, i % 50 == 0 ? "KÜ-%06d" : "A-%06d", 100000 + i);
            const std::string heading = "Artikel " + std::to_string(i);
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, number, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, heading.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string url = loadIntoPostgres(file, base, "bench_search");
    std::ofstream(folder / "sqlite.json") << serverConfig(file.string()).dump(2);
    std::ofstream(folder / "postgres.json") << serverConfig(url).dump(2);
    const Server onSqlite = startServer(folder / "sqlite.json");
    const Server onPg = startServer(folder / "postgres.json");
    auto viaSqlite = client(onSqlite);
    auto viaPg = client(onPg);
    const Engines engines(file, url);

    std::printf(
        "### Search while typing over 100,000 articles\n\n"
        "`XDSArtikelsuche` with `PSuchwert` = \"%%\" + text + \"%%\"; median of 301 after "
        "a warm-up (21 or 5 for a text that takes over 10 or 100 ms), the two servers in turn; "
        "\"in a row\": the same number of runs on one server after the other, as the echo is "
        "timed.\n\n"
        "\"alone\": the statement translated, prepared and run in the engine without the "
        "server, every value read; \"prepared\": only run, prepared once before as the server "
        "keeps it.\n\n"
        "| text typed | rows | server on SQLite | / echo | in a row | / echo | SQLite alone | "
        "SQLite prepared | server on PostgreSQL | / echo | in a row | / echo | libpq alone | "
        "libpq prepared |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    int searchNumber = 0;
    const char* const texts[] = {"12",     "A-1",    "1234", "12345", "ü-1999",
                                 "199999", "KÜ-199", "xyz",  "Z-99",  "[xy]9"};
    for (const char* text : texts) {
        const Statement statement{text,
                                  "Select Top 10 Artikelnummer, Artikelueberschrift, "
                                  "Artikelbeschreibung from Artikel WHERE Artikelnummer LIKE "
                                  ":PSuchwert",
                                  {{"PSuchwert", std::string("%") + text + "%"}}};
        const size_t rows = rowsOf(*viaSqlite, statement);
        if (rowsOf(*viaPg, statement) != rows)
            fail(std::string("the search for ") + text + " differs between the engines");
        std::vector<double> s;
        std::vector<double> p;
        std::vector<double> sqliteAlone;
        std::vector<double> pgAlone;
        std::vector<double> sqliteStepped;
        std::vector<double> pgStepped;
        sqlite3_stmt* prepared = engines.sqlitePrepare(statement);
        const std::string pgName = "search_" + std::to_string(searchNumber++);
        const std::vector<std::string> values = engines.pgPrepare(statement, pgName);
        const std::string body = queryBody(statement);
        // A text that reads every article takes long on PostgreSQL: fewer runs of it.
        const double first = std::max(timeMs([&] { post(*viaSqlite, "query", body); }),
                                      timeMs([&] { post(*viaPg, "query", body); }));
        const int repeats = first > 100 ? 5 : first > 10 ? 21 : 301;
        for (int i = 0; i < repeats; ++i) {
            s.push_back(timeMs([&] { post(*viaSqlite, "query", body); }));
            p.push_back(timeMs([&] { post(*viaPg, "query", body); }));
            sqliteAlone.push_back(timeMs([&] { engines.sqliteRun(statement); }));
            pgAlone.push_back(timeMs([&] { engines.pgRun(statement); }));
            sqliteStepped.push_back(timeMs([&] { Engines::sqliteStep(prepared, statement); }));
            pgStepped.push_back(timeMs([&] { engines.pgRunPrepared(pgName, values); }));
        }
        sqlite3_finalize(prepared);
        // The same search again and again on one server, as the echo is timed: each process
        // on the way is still awake from the request before.
        std::vector<double> sInRow;
        std::vector<double> pInRow;
        for (int i = 0; i < repeats; ++i)
            sInRow.push_back(timeMs([&] { post(*viaSqlite, "query", body); }));
        for (int i = 0; i < repeats; ++i)
            pInRow.push_back(timeMs([&] { post(*viaPg, "query", body); }));
        std::printf("| `%s` | %zu | %.3f ms | %.1f× | %.3f ms | %.1f× | %.3f ms | %.3f ms | %.3f "
                    "ms | %.1f× | %.3f ms | %.1f× | %.3f ms | %.3f ms |\n",
                    text, rows, medianMs(s), medianMs(s) / echo, medianMs(sInRow),
                    medianMs(sInRow) / echo, medianMs(sqliteAlone), medianMs(sqliteStepped),
                    medianMs(p), medianMs(p) / echo, medianMs(pInRow), medianMs(pInRow) / echo,
                    medianMs(pgAlone), medianMs(pgStepped));
        std::fflush(stdout);
    }
    std::printf("\n");
    viaSqlite.reset();
    viaPg.reset();
    stopServer(onSqlite);
    stopServer(onPg);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    bool search = true;
    bool niceAb = false;
    std::string abServer; // another build's server, measured in turn with this one's
    bool ledgers = true;
    bool siteOnly = false;  // only the twenty scanners and the two report clients
    std::string serverCpus; // where the servers and the cluster run, if not where the clients do
    std::vector<LedgerShape> shapes{LedgerShape::Uniform, LedgerShape::Realistic};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-search")
            search = false;
        else if (std::string(argv[i]) == "--report-nice-ab")
            niceAb = true;
        else if (std::string(argv[i]) == "--ab" && i + 1 < argc)
            abServer = argv[++i];
        else if (std::string(argv[i]) == "--server-cpus" && i + 1 < argc)
            serverCpus = argv[++i];
        else if (std::string(argv[i]) == "--search-only")
            ledgers = false;
        else if (std::string(argv[i]) == "--site-only") {
            siteOnly = true;
            search = false;
        } else if (std::string(argv[i]) == "--realistic")
            shapes = {LedgerShape::Realistic};
        else if (std::string(argv[i]) == "--uniform")
            shapes = {LedgerShape::Uniform};
        else
            sizes.push_back(std::stoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1000000, 5000000};
    const fs::path root = startRun("brelo-stock-bench");
    if (!serverCpus.empty())
        startServersOn(serverCpus);
    const std::string base = startCluster();
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("SQLite %s, PostgreSQL 15 (private cluster), load average at the start %.1f\n\n",
                sqlite3_libversion(), load[0]);
    const double echo = echoRoundTripMs();
    std::printf("HTTP echo round trip (cpp-httplib, loopback, keep-alive): median %.3f ms\n\n",
                echo);
    if (search)
        searchBenchmark(root, base, echo);

    if (!ledgers)
        shapes.clear();
    for (const LedgerShape shape : shapes) {
        const bool realistic = shape == LedgerShape::Realistic;
        for (const int rows : sizes) {
            const std::string name =
                std::string(realistic ? "realistic" : "uniform") + "_" + std::to_string(rows);
            const fs::path folder = root / name;
            fs::create_directories(folder);
            const fs::path file = folder / "warehouse.db";
            const double generateMs = timeMs([&] { generateLedger(file, rows, shape); });
            std::string url;
            const double copyMs =
                timeMs([&] { url = loadIntoPostgres(file, base, "bench_" + name); });
            std::ofstream(folder / "sqlite.json") << serverConfig(file.string()).dump(2);
            std::ofstream(folder / "postgres.json") << serverConfig(url).dump(2);
            const Server onSqlite = startServer(folder / "sqlite.json");
            const Server onPg = startServer(folder / "postgres.json");
            std::optional<Server> evenSqlite;
            std::optional<Server> evenPg;
            std::optional<Server> otherSqlite;
            std::optional<Server> otherPg;
            if (!abServer.empty()) {
                otherSqlite = startServer(folder / "sqlite.json", abServer);
                otherPg = startServer(folder / "postgres.json", abServer);
            }
            if (niceAb) {
                auto even = [&](const std::string& database, const char* name) {
                    nlohmann::json config = serverConfig(database);
                    config["limits"]["reportNice"] = 0;
                    config["limits"]["reportIdle"] = false;
                    std::ofstream(folder / name) << config.dump(2);
                    return startServer(folder / name);
                };
                evenSqlite = even(file.string(), "sqlite-even.json");
                evenPg = even(url, "postgres-even.json");
            }
            auto viaSqlite = client(onSqlite);
            auto viaPg = client(onPg);
            Engines engines(file, url);

            // The article booked most, one booked as most are, the fullest shelf location.
            std::string hot = realistic ? "A-100000" : "A-12345";
            std::string usual = realistic ? "A-112345" : "A-12345";
            std::string shelf;
            {
                sqlite3_stmt* busiest = nullptr;
                sqlite3_prepare_v2(engines.sqlite,
                                   "SELECT Artikelnummer FROM brelo_stock GROUP BY Artikelnummer "
                                   "ORDER BY sum(Movements) DESC LIMIT 1",
                                   -1, &busiest, nullptr);
                if (sqlite3_step(busiest) == SQLITE_ROW)
                    hot = reinterpret_cast<const char*>(sqlite3_column_text(busiest, 0));
                sqlite3_finalize(busiest);
                sqlite3_prepare_v2(engines.sqlite,
                                   "SELECT Regalplatz FROM brelo_stock GROUP BY Regalplatz "
                                   "ORDER BY count(*) DESC LIMIT 1",
                                   -1, &busiest, nullptr);
                if (sqlite3_step(busiest) == SQLITE_ROW)
                    shelf = reinterpret_cast<const char*>(sqlite3_column_text(busiest, 0));
                sqlite3_finalize(busiest);
            }

            std::printf("### %s, %d movements (generated in %.0f s, into PostgreSQL in %.0f s)\n\n",
                        realistic ? "As a site books" : "Uniform", rows, generateMs / 1000,
                        copyMs / 1000);

            if (!siteOnly) {
                // The heading refresh.
                std::vector<double> refreshSqlite;
                std::vector<double> refreshPg;
                for (int i = 0; i < 301; ++i) {
                    refreshSqlite.push_back(timeMs([&] { refresh(*viaSqlite); }));
                    refreshPg.push_back(timeMs([&] { refresh(*viaPg); }));
                }
                const auto [oldSqlite, oldPg] = engines.oldRefreshMs();
                std::printf(
                    "Heading refresh (median of 301): server on SQLite %.3f ms (%.1f× echo), "
                    "server on PostgreSQL %.3f ms (%.1f× echo). The UPDATE it was before, "
                    "finding nothing to write, in the engine alone: SQLite %.0f ms, "
                    "PostgreSQL %.0f ms.\n\n",
                    medianMs(refreshSqlite), medianMs(refreshSqlite) / echo, medianMs(refreshPg),
                    medianMs(refreshPg) / echo, oldSqlite, oldPg);
                std::fflush(stdout);

                // The stock statements.
                std::printf("| statement | rows | server on SQLite | SQLite alone | SQLite alone, "
                            "ledger | server on PostgreSQL | libpq alone | libpq alone, ledger |\n"
                            "|---|---:|---:|---:|---:|---:|---:|---:|\n");
                for (const Statement& statement : stockStatements(hot, usual, shelf)) {
                    const size_t count = rowsOf(*viaSqlite, statement);
                    if (rowsOf(*viaPg, statement) != count)
                        fail(statement.name + " differs between the engines");
                    const Statement ledger{statement.name, onTheLedger(statement.sql),
                                           statement.params};
                    const double first = timeMs([&] { query(*viaSqlite, statement); });
                    const int repeats = first > 100 ? 5 : first > 10 ? 21 : 101;
                    std::vector<double> serverSqlite;
                    std::vector<double> serverPg;
                    std::vector<double> sqliteAlone;
                    std::vector<double> pgAlone;
                    std::vector<double> sqliteLedger;
                    std::vector<double> pgLedger;
                    const std::string body = queryBody(statement);
                    for (int i = 0; i < repeats; ++i) {
                        serverSqlite.push_back(timeMs([&] { post(*viaSqlite, "query", body); }));
                        serverPg.push_back(timeMs([&] { post(*viaPg, "query", body); }));
                        sqliteAlone.push_back(timeMs([&] { engines.sqliteRun(statement); }));
                        pgAlone.push_back(timeMs([&] { engines.pgRun(statement); }));
                    }
                    for (int i = 0; i < std::min(repeats, 3); ++i) {
                        sqliteLedger.push_back(timeMs([&] { engines.sqliteRun(ledger); }));
                        pgLedger.push_back(timeMs([&] { engines.pgRun(ledger); }));
                    }
                    std::printf(
                        "| %s | %zu | %.1f ms | %.1f ms | %.0f ms | %.1f ms | %.1f ms | %.0f "
                        "ms |\n",
                        statement.name.c_str(), count, medianMs(serverSqlite),
                        medianMs(sqliteAlone), medianMs(sqliteLedger), medianMs(serverPg),
                        medianMs(pgAlone), medianMs(pgLedger));
                    std::fflush(stdout);
                }
            }

            // A scanner's saves, quiet and while each report runs.
            std::vector<std::string> bodies;
            {
                sqlite3_stmt* places = nullptr;
                sqlite3_prepare_v2(engines.sqlite,
                                   "SELECT Artikelnummer, Lager, Regalplatz FROM brelo_stock "
                                   "ORDER BY rowid LIMIT 500",
                                   -1, &places, nullptr);
                while (sqlite3_step(places) == SQLITE_ROW)
                    bodies.push_back(
                        saveBody(reinterpret_cast<const char*>(sqlite3_column_text(places, 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(places, 1)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(places, 2))));
                sqlite3_finalize(places);
                std::shuffle(bodies.begin(), bodies.end(), std::mt19937(5));
            }
            // The servers measured: those of this run, and in turn those whose reports run at
            // the priority of the rest.
            struct Pair
            {
                const char* label;
                const Server* sqlite;
                const Server* pg;
            };
            std::vector<Pair> pairs{{"", &onSqlite, &onPg}};
            if (niceAb)
                pairs.push_back({" (reports as the rest)", &*evenSqlite, &*evenPg});
            if (otherSqlite)
                pairs.push_back({" (other build)", &*otherSqlite, &*otherPg});
            if (!siteOnly) {
                std::printf("\nA scanner's save (one put-away a request, one after another), "
                            "p50 / p99 / max:\n\n"
                            "| while | SQLite | saves | report runs | PostgreSQL | saves | report "
                            "runs |\n|---|---:|---:|---:|---:|---:|---:|\n");
                const auto print = [](const Latencies& l) {
                    std::printf(" %.1f / %.1f / %.1f ms | %zu | %d |", l.p50, l.p99, l.max, l.saves,
                                l.reportRuns);
                };
                for (const Pair& pair : pairs) {
                    std::printf("| quiet%s |", pair.label);
                    print(scannerSaves(*pair.sqlite, bodies, nullptr, 0, 1000));
                    print(scannerSaves(*pair.pg, bodies, nullptr, 0, 1000));
                    std::printf("\n");
                    std::fflush(stdout);
                }
                for (const Statement& report : reports()) {
                    for (const Pair& pair : pairs) {
                        std::printf("| %s runs%s |", report.name.c_str(), pair.label);
                        print(scannerSaves(*pair.sqlite, bodies, &report, 3, 300));
                        print(scannerSaves(*pair.pg, bodies, &report, 3, 300));
                        std::printf("\n");
                        std::fflush(stdout);
                    }
                }
                std::printf("\n");
            }

            // Twenty scanners and two report clients under one database user.
            std::vector<std::string> articles;
            {
                sqlite3_stmt* numbers = nullptr;
                sqlite3_prepare_v2(engines.sqlite,
                                   "SELECT Artikelnummer FROM Artikel ORDER BY rowid LIMIT 2000",
                                   -1, &numbers, nullptr);
                while (sqlite3_step(numbers) == SQLITE_ROW)
                    articles.push_back(
                        reinterpret_cast<const char*>(sqlite3_column_text(numbers, 0)));
                sqlite3_finalize(numbers);
            }
            constexpr int kPauseMs = 100;
            const auto printSite = [echo](const std::string& engine, const std::string& during,
                                          const SiteLatencies& l) {
                std::printf("| %s | %s | %.2f / %.2f / %.1f ms | %.1f× | %zu | %.1f / %.1f / "
                            "%.1f ms | %d | %d + %d |\n",
                            engine.c_str(), during.c_str(), l.lookups.p50, l.lookups.p99,
                            l.lookups.max, l.lookups.p99 / echo, l.lookups.saves, l.saves.p50,
                            l.saves.p99, l.saves.max, l.refused, l.reportRuns[0], l.reportRuns[1]);
                std::fflush(stdout);
            };
            std::printf("Twenty scanners (a lookup every %d ms each, a put-away after every "
                        "third, each starting at a moment of its own within the first pause) under "
                        "the one database user of two report clients, which open "
                        "\"Bestand nach Artikel\" and \"Bewegungen (Alle)\" again and again; "
                        "p50 / p99 / max, and answers other than 200:\n\n"
                        "| engine | while | lookups | p99 / echo | lookups timed | saves | "
                        "not 200 | report runs |\n|---|---|---:|---:|---:|---:|---:|---:|\n",
                        kPauseMs);
            for (const bool onPostgres : {false, true}) {
                for (const bool reporting : {false, true}) {
                    for (const Pair& pair : pairs) {
                        if (!reporting && evenSqlite && pair.sqlite == &*evenSqlite)
                            continue; // quiet, no report runs at any priority
                        const Server& server = onPostgres ? *pair.pg : *pair.sqlite;
                        const SiteLatencies l =
                            siteLoad(server, articles, bodies, reporting, 2, 2000, kPauseMs);
                        printSite(
                            onPostgres ? "PostgreSQL" : "SQLite",
                            std::string(reporting ? "both reports run" : "quiet") + pair.label, l);
                    }
                }
            }
            // Each report alone, through each server measured, so that what the saves and the
            // lookups gain can be set against what the report pays for it.
            std::printf("\nEach report alone through the server, nothing else at work (median of "
                        "5):\n\n| report | server | SQLite | PostgreSQL |\n|---|---|---:|---:|\n");
            for (const Statement& report : reports()) {
                for (const Pair& pair : pairs) {
                    auto viaOne = client(*pair.sqlite);
                    auto viaOther = client(*pair.pg);
                    std::vector<double> onOne;
                    std::vector<double> onOther;
                    for (int i = 0; i < 5; ++i) {
                        onOne.push_back(timeMs([&] { query(*viaOne, report); }));
                        onOther.push_back(timeMs([&] { query(*viaOther, report); }));
                    }
                    std::printf("| %s | %s | %.1f ms | %.1f ms |\n", report.name.c_str(),
                                *pair.label ? pair.label + 1 : "this build", medianMs(onOne),
                                medianMs(onOther));
                    std::fflush(stdout);
                }
            }
            std::printf("\n| engine | while | lookups | p99 / echo | lookups timed | saves | "
                        "not 200 | report runs |\n|---|---|---:|---:|---:|---:|---:|---:|\n");

            // The floors: the server's own way for a request (`connect`) and a bare echo in
            // the benchmark's process, where the scanners look up, quiet and while both reports
            // run (the saves and the reports go to the server as above).
            struct Floor
            {
                const char* label;
                Lookup lookup;
                bool onPostgres;
                bool reporting;
            };
            for (const Floor& floor : {
                     Floor{"SQLite, `connect` (no database) where the scanners look up",
                           Lookup::Connect, false, false},
                     Floor{"SQLite, `connect` (no database) where the scanners look up",
                           Lookup::Connect, false, true},
                     Floor{"SQLite, a bare echo where the scanners look up", Lookup::Echo, false,
                           false},
                     Floor{"SQLite, a bare echo where the scanners look up", Lookup::Echo, false,
                           true},
                     Floor{"PostgreSQL, `connect` (no database) where the scanners look up",
                           Lookup::Connect, true, true},
                     Floor{"PostgreSQL, a bare echo where the scanners look up", Lookup::Echo, true,
                           true},
                 }) {
                const SiteLatencies l =
                    siteLoad(floor.onPostgres ? onPg : onSqlite, articles, bodies, floor.reporting,
                             2, 2000, kPauseMs, floor.lookup);
                printSite(floor.label, floor.reporting ? "both reports run" : "quiet", l);
            }
            std::printf("\n");
            viaSqlite.reset();
            viaPg.reset();
            stopServer(onSqlite);
            stopServer(onPg);
            if (evenSqlite) {
                stopServer(*evenSqlite);
                stopServer(*evenPg);
            }
            if (otherSqlite) {
                stopServer(*otherSqlite);
                stopServer(*otherPg);
            }
            fs::remove_all(folder);
            engines.pg.reset();
            const PgConnection admin(base + "postgres");
            admin.run("DROP DATABASE bench_" + name);
        }
    }
    return 0;
}
