// brelolager-server on PostgreSQL: round trips of the client's lookups and the stock report
// through the server beside the same translated statement sent directly with libpq (as the role
// the server uses) and beside the server on SQLite; saves per second with 1 and 8 clients against
// one and two server instances sharing the database. Starts a private cluster of its own
// (tests/support/pgcluster.sh) and stops it at the end. Usage: brelo-pg-bench [ROWS...]
// (default 10000 1000000); prints a Markdown report. The copy into PostgreSQL sets the
// database's derived data aside and lets create-database fill it, as for an older database.
// Over 600 lines as one program: its measurements share the cluster, the servers and the ledger
// it sets up once.

#include "benchsupport.h"
#include "ledgergenerator.h"
#include "passwordhash.h"
#include "sqldialect.h"
#include "sqlservertext.h"
#include "warehousetables.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Statement
{
    std::string name;
    std::string sql;
    nlohmann::json params;
};

// The small lookups a booking makes and the stock report, as the client sends them.
std::vector<Statement> catalogue()
{
    const std::string nl = "\r\n";
    return {
        {"XDSLager", "select * from Lager", {}},
        {"xdsCheckArtikelnummer",
         "Select Artikelnummer from Artikel WHERE Artikelnummer=:PArtikelnummer",
         {{"PArtikelnummer", "a-12345"}}},
        {"xdsCheckAnmeldung",
         "Select * FROM Personal WHERE LoginName=:PLoginName AND Password=:PPassword",
         {{"PLoginName", "LoginName"}, {"PPassword", "Torwache"}}},
        {"XDSBA",
         "Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
         "ArtikelRegalplatzBewegungen" +
             nl + "WHERE Artikelnummer=:PArtikelnummer" + nl +
             "GROUP BY Artikelnummer, Lager, Regalplatz" + nl + "HAVING SUM(Menge)>0",
         {{"PArtikelnummer", "A-12345"}}},
        {"XDSLetzteBewegungen",
         "SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen" + nl + "ORDER BY ID DESC",
         {}},
        {"xdsBestand",
         "Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, SUM(Menge) AS Bestand "
         "FROM ArtikelRegalplatzBewegungen" +
             nl + "GROUP BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz",
         {}},
    };
}

// The translated statement sent with libpq as the server's role would send it, every value read.
struct DirectPg
{
    brelo::server::TranslatedSql translated;
    std::vector<std::string> values;
};

DirectPg directPg(const Statement& statement)
{
    DirectPg direct;
    direct.translated =
        brelo::server::translateSqlServer(statement.sql, brelo::server::SqlTarget::PostgreSql);
    for (const std::string& name : direct.translated.paramNames)
        direct.values.push_back(statement.params.at(name).get<std::string>());
    return direct;
}

// Sends the statement with its text (parsed and planned each time, as the server sends it) or,
// with `prepared`, as the statement prepared under that name.
size_t runDirectPg(PGconn* conn, const DirectPg& direct, const char* prepared = nullptr)
{
    std::vector<const char*> pointers;
    for (const auto& value : direct.values)
        pointers.push_back(value.c_str());
    PGresult* result = prepared ? PQexecPrepared(conn, prepared, static_cast<int>(pointers.size()),
                                                 pointers.data(), nullptr, nullptr, 0)
                                : PQexecParams(conn, direct.translated.text.c_str(),
                                               static_cast<int>(pointers.size()), nullptr,
                                               pointers.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        fail(std::string("libpq: ") + PQresultErrorMessage(result));
    // Every value read, as a client would.
    unsigned seen = 0;
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            seen += static_cast<unsigned char>(PQgetvalue(result, row, column)[0]) +
                    static_cast<unsigned>(PQgetlength(result, row, column));
    PQclear(result);
    if (seen == 1)
        std::puts("");
    return static_cast<size_t>(rows);
}

// The same statement on the SQLite file through the C API, every value read.
void runDirectSqlite(sqlite3* db, const Statement& statement, const std::string& translated)
{
    sqlite3_stmt* prepared = nullptr;
    sqlite3_prepare_v2(db, translated.c_str(), -1, &prepared, nullptr);
    for (const auto& [name, value] : statement.params.items()) {
        const std::string key = ":" + name;
        sqlite3_bind_text(prepared, sqlite3_bind_parameter_index(prepared, key.c_str()),
                          value.get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
    }
    size_t bytes = 0;
    while (sqlite3_step(prepared) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(prepared); ++i)
            bytes += static_cast<size_t>(sqlite3_column_bytes(prepared, i));
    }
    sqlite3_finalize(prepared);
    if (bytes == 1)
        std::puts("");
}

// CPU time (user and system) used so far by the process, in ms.
double cpuMsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state, ppid, ... utime is the 12th, stime the 13th of these.
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12)
            ticks += std::stod(field);
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time used so far by the children of a process (a cluster's backends), in ms.
double childrenCpuMs(pid_t parent)
{
    double sum = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent)
            sum += cpuMsOf(static_cast<pid_t>(std::stol(name)));
    }
    return sum;
}

size_t queryRows(httplib::Client& http, const std::string& body, const std::string& name)
{
    const auto reply = http.Post("/dizuzaveriz/remotedb/query", body, "application/json");
    if (!reply || reply->status != 200)
        fail(name + ": " + (reply ? reply->body : std::string("no answer")));
    return nlohmann::json::parse(reply->body)["rows"].size();
}

// One put-away of one movement, as the booking view saves it: with a booking key of its own
// (32 hex digits, as the client makes them), or without one, as before the key.
bool saveThroughServer(httplib::Client& http, bool keyed = false)
{
    static const std::string inserts =
        R"("inserts":[{"table":"ArtikelRegalplatzBewegungen","values":{"DatumUhrzeit":)"
        R"("2026-12-14T09:51:02.000","Artikelnummer":"A-10001","Lager":"Hauptlager",)"
        R"("Regalplatz":"R01-01","Nummerkomplett":"","Benutzer":"MM","Eingang":1,"Menge":5}}]})";
    static std::atomic<uint64_t> counter{0};
    std::string body = "{" + inserts;
    if (keyed) {
        char key[40];
        std::snprintf(key, sizeof key, "%08x%024llx", static_cast<unsigned>(getpid()),
                      static_cast<unsigned long long>(++counter));
        body = R"({"key":")" + std::string(key) + "\"," + inserts;
    }
    const auto reply = http.Post("/dizuzaveriz/remotedb/save", body, "application/json");
    return reply && reply->status == 200 && reply->body.find("repeated") == std::string::npos;
}

// The same movement with the INSERT the server sends for it, one implicit transaction.
bool saveDirectly(PGconn* conn)
{
    const char* values[] = {"A-10001", "MM",    "2026-12-14 09:51:02.000", "1", "Hauptlager", "5",
                            "",        "R01-01"};
    PGresult* result = PQexecParams(
        conn,
        "INSERT INTO public.artikelregalplatzbewegungen (artikelnummer, benutzer, datumuhrzeit, "
        "eingang, lager, menge, nummerkomplett, regalplatz) VALUES ($1, $2, $3, $4, $5, $6, $7, "
        "$8) RETURNING id",
        8, nullptr, values, nullptr, nullptr, 0);
    const bool saved = PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    return saved;
}

// Saves of one movement each; the clients are spread over the servers in turn.
double savesPerSecond(const std::vector<Server>& servers, int clients, int savesEach,
                      bool keyed = false)
{
    std::atomic<int> failed = 0;
    const double ms = timeMs([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&, t] {
                auto c = client(servers[static_cast<size_t>(t) % servers.size()]);
                for (int i = 0; i < savesEach; ++i) {
                    if (!saveThroughServer(*c, keyed))
                        ++failed;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    });
    if (failed > 0)
        fail(std::to_string(failed) + " saves failed");
    return clients * savesEach / (ms / 1000.0);
}

// The floor of a save on PostgreSQL: the INSERT the server sends for one movement, sent with
// libpq directly as the server's role, one implicit transaction each, `clients` connections.
double directSavesPerSecond(const std::string& url, int clients, int savesEach,
                            bool waitForDisk = true)
{
    std::atomic<int> failed = 0;
    std::vector<std::unique_ptr<PgConnection>> connections;
    for (int t = 0; t < clients; ++t) {
        connections.push_back(std::make_unique<PgConnection>(url));
        connections.back()->run("SET search_path = public; SET ROLE brelo_rw");
        if (!waitForDisk)
            connections.back()->run("SET synchronous_commit = off");
    }
    const double ms = timeMs([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&, t] {
                PGconn* conn = connections[static_cast<size_t>(t)]->conn;
                for (int i = 0; i < savesEach; ++i) {
                    if (!saveDirectly(conn))
                        ++failed;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    });
    if (failed > 0)
        fail(std::to_string(failed) + " direct saves failed");
    return clients * savesEach / (ms / 1000.0);
}

// One save at a time, the three ways in turn, so the disk's changing load falls on each alike:
// the median time of one save through the server on SQLite, through the server on PostgreSQL,
// and with libpq directly.
std::array<double, 3> saveLatenciesMs(const Server& sqliteServer, const Server& pgServer,
                                      const std::string& url)
{
    auto viaSqlite = client(sqliteServer);
    auto viaPg = client(pgServer);
    const PgConnection direct(url);
    direct.run("SET search_path = public; SET ROLE brelo_rw");
    const std::array<std::function<bool()>, 3> ways = {
        [&] { return saveThroughServer(*viaSqlite); },
        [&] { return saveThroughServer(*viaPg); },
        [&] { return saveDirectly(direct.conn); },
    };
    // The order turns each time: a save that follows the other engine's flush may wait for the
    // file system's journal.
    std::array<std::vector<double>, 3> samples;
    for (int i = 0; i < 300; ++i) {
        for (size_t k = 0; k < ways.size(); ++k) {
            const size_t way = (k + static_cast<size_t>(i)) % ways.size();
            samples[way].push_back(timeMs([&] {
                if (!ways[way]())
                    fail("a save failed");
            }));
        }
    }
    return {medianMs(samples[0]), medianMs(samples[1]), medianMs(samples[2])};
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::stoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 1000000};
    const fs::path root = startRun("brelo-pg-bench");
    const std::string base = startCluster();
    {
        const PgConnection admin(base + "postgres");
        PGresult* version = PQexec(admin.conn, "SHOW server_version");
        PGresult* commit = PQexec(admin.conn, "SELECT current_setting('synchronous_commit') || "
                                              "', fsync ' || current_setting('fsync') || "
                                              "', wal_sync_method ' || "
                                              "current_setting('wal_sync_method')");
        std::printf("PostgreSQL %s (synchronous_commit %s), SQLite %s\n\n",
                    PQgetvalue(version, 0, 0), PQgetvalue(commit, 0, 0), sqlite3_libversion());
        PQclear(version);
        PQclear(commit);
    }

    const double echo = echoRoundTripMs();
    std::printf("HTTP echo round trip (cpp-httplib, loopback, keep-alive): median %.3f ms\n\n",
                echo);

    for (const int rows : sizes) {
        const fs::path folder = root / std::to_string(rows);
        fs::create_directories(folder);
        const double generateMs = timeMs([&] { generateLedger(folder / "warehouse.db", rows); });
        std::string url;
        const double copyMs = timeMs([&] {
            url = loadIntoPostgres(folder / "warehouse.db", base, "bench_" + std::to_string(rows));
        });

        std::ofstream(folder / "sqlite.json") << serverConfig("warehouse.db").dump(2);
        std::ofstream(folder / "postgres.json") << serverConfig(url).dump(2);
        const Server sqliteServer = startServer(folder / "sqlite.json");
        const Server pgServer = startServer(folder / "postgres.json");
        const Server pgSecond = startServer(folder / "postgres.json");
        auto viaSqlite = client(sqliteServer);
        auto viaPg = client(pgServer);
        // A second build of the server to compare with, on the same database, its requests taken
        // in turn with the others (BRELO_PG_BENCH_OTHER_SERVER=path).
        const char* otherBinary = std::getenv("BRELO_PG_BENCH_OTHER_SERVER");
        std::optional<Server> pgOther;
        std::unique_ptr<httplib::Client> viaOther;
        std::optional<Server> sqliteOther;
        if (otherBinary && *otherBinary) {
            pgOther = startServer(folder / "postgres.json", otherBinary);
            viaOther = client(*pgOther);
            // Its saves on SQLite go to a copy of the file in the form it knows (before the
            // booking keys: schema version 2).
            fs::copy_file(folder / "warehouse.db", folder / "warehouse-other.db");
            sqlite3* other = nullptr;
            sqlite3_open_v2((folder / "warehouse-other.db").string().c_str(), &other,
                            SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(other, "DROP TABLE IF EXISTS brelo_BookingKeys; PRAGMA user_version=2;",
                         nullptr, nullptr, nullptr);
            sqlite3_close(other);
            std::ofstream(folder / "sqlite-other.json")
                << serverConfig("warehouse-other.db").dump(2);
            sqliteOther = startServer(folder / "sqlite-other.json", otherBinary);
        }

        sqlite3* db = nullptr;
        sqlite3_open_v2((folder / "warehouse.db").string().c_str(), &db, SQLITE_OPEN_READWRITE,
                        nullptr);
        brelo::server::registerSqlServerText(db);
        // The role and settings the server's connections use.
        const PgConnection direct(url);
        direct.setUpAsServer();

        std::printf("### %d movements (generated in %.1f s, copied into PostgreSQL in %.1f s)\n\n",
                    rows, generateMs / 1000, copyMs / 1000);
        std::printf("| statement | rows | server on PostgreSQL | libpq direct | server / libpq | "
                    "libpq, prepared | server on SQLite | SQLite C API |%s\n"
                    "|---|---:|---:|---:|---:|---:|---:|---:|%s\n",
                    pgOther ? " other server on PostgreSQL |" : "", pgOther ? "---:|" : "");
        for (const Statement& statement : catalogue()) {
            const std::string body =
                nlohmann::json{{"sql", statement.sql}, {"params", statement.params}}.dump();
            const DirectPg pgStatement = directPg(statement);
            const std::string sqliteText = brelo::server::translateSqlServer(statement.sql).text;
            // A first run of each warms the caches; big statements get fewer repetitions.
            size_t pgRows = 0;
            const double first = timeMs([&] { pgRows = queryRows(*viaPg, body, statement.name); });
            const size_t directRows = runDirectPg(direct.conn, pgStatement);
            const size_t sqliteRows = queryRows(*viaSqlite, body, statement.name);
            {
                PGresult* result = PQprepare(direct.conn, "measured",
                                             pgStatement.translated.text.c_str(), 0, nullptr);
                if (PQresultStatus(result) != PGRES_COMMAND_OK)
                    fail(std::string("prepare: ") + PQresultErrorMessage(result));
                PQclear(result);
            }
            if (pgRows != directRows || pgRows != sqliteRows)
                fail(statement.name + ": " + std::to_string(pgRows) + " rows through the server, " +
                     std::to_string(directRows) + " directly, " + std::to_string(sqliteRows) +
                     " on SQLite");
            const int repeats = first > 500 ? 3 : first > 20 ? 11 : 501;
            std::vector<double> server;
            std::vector<double> libpq;
            std::vector<double> libpqPrepared;
            std::vector<double> sqliteServerMs;
            std::vector<double> sqliteApi;
            std::vector<double> other;
            if (viaOther)
                queryRows(*viaOther, body, statement.name);
            for (int i = 0; i < repeats; ++i) {
                if (viaOther)
                    other.push_back(timeMs([&] {
                        viaOther->Post("/dizuzaveriz/remotedb/query", body, "application/json");
                    }));
                server.push_back(timeMs(
                    [&] { viaPg->Post("/dizuzaveriz/remotedb/query", body, "application/json"); }));
                libpq.push_back(timeMs([&] { runDirectPg(direct.conn, pgStatement); }));
                libpqPrepared.push_back(
                    timeMs([&] { runDirectPg(direct.conn, pgStatement, "measured"); }));
                sqliteServerMs.push_back(timeMs([&] {
                    viaSqlite->Post("/dizuzaveriz/remotedb/query", body, "application/json");
                }));
                sqliteApi.push_back(timeMs([&] { runDirectSqlite(db, statement, sqliteText); }));
            }
            const double s = medianMs(server);
            const double d = medianMs(libpq);
            std::printf("| %s | %zu | %.3f ms | %.3f ms | %.2f× | %.3f ms | %.3f ms | %.3f ms |",
                        statement.name.c_str(), pgRows, s, d, s / d, medianMs(libpqPrepared),
                        medianMs(sqliteServerMs), medianMs(sqliteApi));
            if (viaOther)
                std::printf(" %.3f ms |", medianMs(other));
            std::printf("\n");
            direct.run("DEALLOCATE measured");
            std::fflush(stdout);
        }
        sqlite3_close(db);

        // Each figure is the median of three rounds, the configurations taken in turn within a
        // round, so a change in the disk's load (shared machine) falls on all of them alike.
        struct SaveRow
        {
            std::string label;
            std::function<double(int clients, int savesEach)> run;
            int minClients = 1;
        };
        std::vector<SaveRow> saveRows = {
            {"server on SQLite",
             [&](int clients, int each) { return savesPerSecond({sqliteServer}, clients, each); }},
            {"server on SQLite, a booking key on each save",
             [&](int clients, int each) {
                 return savesPerSecond({sqliteServer}, clients, each, true);
             }},
            {"1 server on PostgreSQL",
             [&](int clients, int each) { return savesPerSecond({pgServer}, clients, each); }},
            {"1 server on PostgreSQL, a booking key on each save",
             [&](int clients, int each) {
                 return savesPerSecond({pgServer}, clients, each, true);
             }},
            {"2 servers on PostgreSQL (clients split)",
             [&](int clients, int each) {
                 return savesPerSecond({pgServer, pgSecond}, clients, each);
             },
             2},
            {"libpq direct, the server's INSERT",
             [&](int clients, int each) { return directSavesPerSecond(url, clients, each); }},
            {"libpq direct, synchronous_commit off (diagnosis only)",
             [&](int clients, int each) {
                 return directSavesPerSecond(url, clients, each, false);
             }},
        };
        if (sqliteOther) {
            saveRows.insert(saveRows.begin() + 2,
                            {"other server on SQLite (no key)", [&](int clients, int each) {
                                 return savesPerSecond({*sqliteOther}, clients, each);
                             }});
            saveRows.insert(saveRows.begin() + 5,
                            {"other server on PostgreSQL (no key)", [&](int clients, int each) {
                                 return savesPerSecond({*pgOther}, clients, each);
                             }});
        }
        const int clientCounts[] = {1, 2, 8, 16};
        std::vector<std::vector<std::vector<double>>> figures(
            saveRows.size(), std::vector<std::vector<double>>(std::size(clientCounts)));
        for (int round = 0; round < 3; ++round) {
            for (size_t r = 0; r < saveRows.size(); ++r) {
                for (size_t c = 0; c < std::size(clientCounts); ++c) {
                    const int clients = clientCounts[c];
                    if (clients >= saveRows[r].minClients)
                        figures[r][c].push_back(
                            saveRows[r].run(clients, std::max(100, 400 / clients)));
                }
            }
        }
        std::printf("\n| saves of one movement each (median of 3 rounds) | 1 client | 2 clients | "
                    "8 clients | 16 clients |\n|---|---:|---:|---:|---:|\n");
        for (size_t r = 0; r < saveRows.size(); ++r) {
            std::printf("| %s |", saveRows[r].label.c_str());
            for (size_t c = 0; c < std::size(clientCounts); ++c) {
                if (figures[r][c].empty())
                    std::printf(" – |");
                else
                    std::printf(" %.0f/s |", medianMs(figures[r][c]));
            }
            std::printf("\n");
        }
        // The booking key's cost in pairs: this build's saves without and with a key, and the
        // other build's (without), in short slices taken in turn over 15 rounds, the order
        // turning each round, so the disk's changing pace falls on all three alike.
        {
            struct Engine
            {
                const char* name;
                const Server* server;
                const Server* other;
            };
            const Engine engines[] = {
                {"SQLite", &sqliteServer, sqliteOther ? &*sqliteOther : nullptr},
                {"PostgreSQL", &pgServer, pgOther ? &*pgOther : nullptr}};
            // The work a save costs, apart from the disk's pace: CPU time of the server and, on
            // PostgreSQL, of the cluster's backends, per save.
            pid_t postmaster = 0;
            std::ifstream(clusterDir() / "data" / "postmaster.pid") >> postmaster;
            std::printf("\n| booking key, pairs of slices (15 rounds) | clients | without key | "
                        "with key | key / without (median of the rounds' ratios) | other "
                        "build, without key | other / this, without key | CPU per save: "
                        "without key, with key, other build |\n"
                        "|---|---:|---:|---:|---:|---:|---:|---:|\n");
            for (const Engine& engine : engines) {
                for (const int clients : {1, 8, 16}) {
                    std::vector<double> plain;
                    std::vector<double> keyed;
                    std::vector<double> other;
                    std::vector<double> keyRatios;
                    std::vector<double> otherRatios;
                    const int each = clients == 1 ? 150 : 480 / clients;
                    double cpuMs[3] = {0, 0, 0};
                    const bool onPg = engine.server == &pgServer;
                    const auto cpuNow = [&](const Server& server) {
                        return cpuMsOf(server.pid) + (onPg ? childrenCpuMs(postmaster) : 0.0);
                    };
                    for (int round = 0; round < 15; ++round) {
                        double figures[3] = {0, 0, 0};
                        for (int k = 0; k < 3; ++k) {
                            const int which = (k + round) % 3;
                            const Server* server = which == 2 ? engine.other : engine.server;
                            if (!server)
                                continue;
                            const double before = cpuNow(*server);
                            figures[which] = savesPerSecond({*server}, clients, each, which == 1);
                            cpuMs[which] += cpuNow(*server) - before;
                        }
                        plain.push_back(figures[0]);
                        keyed.push_back(figures[1]);
                        keyRatios.push_back(figures[1] / figures[0]);
                        if (engine.other) {
                            other.push_back(figures[2]);
                            otherRatios.push_back(figures[2] / figures[0]);
                        }
                    }
                    std::printf("| %s | %d | %.0f/s | %.0f/s | %.2f |", engine.name, clients,
                                medianMs(plain), medianMs(keyed), medianMs(keyRatios));
                    const double saves = 15.0 * clients * each;
                    if (engine.other)
                        std::printf(" %.0f/s | %.2f |", medianMs(other), medianMs(otherRatios));
                    else
                        std::printf(" – | – |");
                    std::printf(" %.0f µs, %.0f µs, %.0f µs |\n", cpuMs[0] * 1000 / saves,
                                cpuMs[1] * 1000 / saves, cpuMs[2] * 1000 / saves);
                    std::fflush(stdout);
                }
            }
        }
        const auto latency = saveLatenciesMs(sqliteServer, pgServer, url);
        std::printf("\nOne save at a time (median of 300, the three in turn): server on SQLite "
                    "%.3f ms, server on PostgreSQL %.3f ms, libpq direct %.3f ms\n\n",
                    latency[0], latency[1], latency[2]);
        std::fflush(stdout);

        viaSqlite.reset();
        viaPg.reset();
        stopServer(sqliteServer);
        stopServer(pgServer);
        stopServer(pgSecond);
        viaOther.reset();
        if (pgOther)
            stopServer(*pgOther);
        if (sqliteOther)
            stopServer(*sqliteOther);
    }
    return 0;
}
