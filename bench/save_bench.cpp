// brelo-save-bench: what a save of one movement costs beside the size of the stock group it goes
// into, through brelolager-server on loopback (keep-alive, TCP_NODELAY), on SQLite and on
// PostgreSQL. A group of 100,000 movements with fractions (one article on one shelf location:
// whole quantities, then fractions) and as many groups of one movement as there are samples;
// then, in turn, a save of one movement of 0.1 into the large group and one into the next group
// of one, the large group's first or second by turns, so that what the machine does meanwhile
// falls on both alike. Per round the p50, p90 and p99 of each and their ratio; at the end one save
// of 1,500 movements into the large group. Starts a private PostgreSQL cluster and stops it at
// the end.
//
// Usage: brelo-save-bench [--server PATH] [--server-cpus LIST] [--engine sqlite|postgres]
//                         [--group N] [--samples N] [--rounds N]
// --server runs another build's server program (it makes its own databases with create-database);
// --server-cpus starts the servers and the cluster on those CPUs (run the benchmark itself on
// others: taskset -c 8-9 brelo-save-bench --server-cpus 10-13). Prints a Markdown report.

#include "benchsupport.h"

#include "sqlservertext.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Options
{
    std::string server = BRELOLAGER_SERVER_PATH;
    std::string serverCpus;
    std::vector<std::string> engines = {"sqlite", "postgres"};
    int group = 100000;
    int samples = 500;
    int rounds = 3;
};

nlohmann::json movement(const std::string& article, double quantity)
{
    return {{"table", "ArtikelRegalplatzBewegungen"},
            {"values",
             {{"DatumUhrzeit", "2027-01-04T09:51:02.000"},
              {"Artikelnummer", article},
              {"Lager", "Hauptlager"},
              {"Regalplatz", "R01"},
              {"Nummerkomplett", ""},
              {"Benutzer", "MM"},
              {"Eingang", quantity >= 0 ? 1 : 2},
              {"Menge", quantity}}}};
}

void post(httplib::Client& http, const std::string& operation, const nlohmann::json& body)
{
    const auto result =
        http.Post("/dizuzaveriz/remotedb/" + operation, body.dump(), "application/json");
    if (!result || result->status != 200)
        fail(operation + " failed: " + (result ? result->body : std::string("no answer")));
}

// `count` movements numbered from 0 as `i`: of the article `article` (an SQL text expression of
// i) with the quantity `quantity` (one of i), in one statement on the engine itself, its
// triggers keeping the stock (through the server's execute a statement of 1,000 rows takes
// 0.6 s).
std::string fillSql(bool sqlite, int count, const std::string& article, const std::string& quantity)
{
    const std::string numbers =
        !sqlite ? "generate_series(0, " + std::to_string(count - 1) + ") AS n(i)"
                : "(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i "
                  "< " +
                      std::to_string(count - 1) + ") SELECT i FROM n) AS n";
    return "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
           "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) SELECT '2027-01-04 08:00:00', " +
           article + ", 'Hauptlager', 'R01', '', 'MM', 1, " + quantity + " FROM " + numbers;
}

void fill(const std::string& engine, const std::string& database,
          const std::vector<std::string>& statements)
{
    if (engine == "postgres") {
        const PgConnection owner(database);
        for (const std::string& sql : statements)
            owner.run(sql);
        owner.run("VACUUM ANALYZE");
        return;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("cannot open " + database);
    brelo::server::registerSqlServerText(db);
    for (const std::string& sql : statements) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            fail(sql.substr(0, 80) + ": " + (error ? error : "failed"));
    }
    sqlite3_close(db);
}

struct Percentiles
{
    double p50, p90, p99;
};

Percentiles percentiles(const std::vector<double>& samples)
{
    return {percentileMs(samples, 0.5), percentileMs(samples, 0.9), percentileMs(samples, 0.99)};
}

void measure(const Options& options, const fs::path& root, const std::string& base,
             const std::string& engine)
{
    const fs::path folder = root / engine;
    fs::create_directories(folder);
    std::string database;
    if (engine == "sqlite") {
        database = (folder / "save.db").string();
    } else {
        const PgConnection admin(base + "postgres");
        admin.run("CREATE DATABASE save_bench");
        database = base + "save_bench";
    }
    if (runProcess({options.server, "create-database", database}, true) != 0)
        fail("create-database " + database + " failed");

    // The large group: whole quantities first, then the fractions, one statement each (a server
    // that sums a group with a fraction again at every change pays for those alone); and a group
    // of one for every save into a group of one.
    const int fractions = options.group / 1000;
    const bool sqlite = engine == "sqlite";
    const std::string text = sqlite ? "CAST(i AS TEXT)" : "i::text";
    std::vector<std::string> statements = {
        fillSql(sqlite, options.group - fractions, "'G-1'", "1 + i % 20")};
    for (int i = 0; i < fractions; ++i)
        statements.push_back(fillSql(sqlite, 1, "'G-1'", "0.1"));
    statements.push_back(
        fillSql(sqlite, options.samples * (options.rounds + 1), "'S-' || " + text, "0.5"));
    const double fillMs = timeMs([&] { fill(engine, database, statements); });

    std::ofstream(folder / "server.json") << serverConfig(database).dump(2);
    const Server server = startServer(folder / "server.json", options.server);
    auto http = client(server);

    std::printf("### %s: a group of %d movements (%d of them fractions, filled in %.1f s)\n\n",
                engine == "sqlite" ? "SQLite" : "PostgreSQL", options.group, fractions,
                fillMs / 1000);
    std::printf(
        "| round | saves | into the large group p50 / p90 / p99 | into a group of one p50 / "
        "p90 / p99 | ratio p50 | ratio p99 |\n|---|---:|---:|---:|---:|---:|\n");
    int next = 0;
    const auto saveInto = [&](const std::string& article) {
        return timeMs([&] {
            post(*http, "save", nlohmann::json{{"inserts", {movement(article, 0.1)}}});
        });
    };
    // A round of warm-up, not shown.
    for (int round = 0; round <= options.rounds; ++round) {
        std::vector<double> large;
        std::vector<double> one;
        for (int i = 0; i < options.samples; ++i) {
            const std::string own = "S-" + std::to_string(next++);
            if (i % 2 == 0) {
                large.push_back(saveInto("G-1"));
                one.push_back(saveInto(own));
            } else {
                one.push_back(saveInto(own));
                large.push_back(saveInto("G-1"));
            }
        }
        if (round == 0)
            continue;
        const Percentiles l = percentiles(large);
        const Percentiles o = percentiles(one);
        std::printf("| %d | %d + %d | %.3f / %.3f / %.3f ms | %.3f / %.3f / %.3f ms | %.2f | %.2f "
                    "|\n",
                    round, options.samples, options.samples, l.p50, l.p90, l.p99, o.p50, o.p90,
                    o.p99, l.p50 / o.p50, l.p99 / o.p99);
    }
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 1500; ++i)
        many.push_back(movement("G-1", i % 2 == 0 ? 0.1 : 0.25));
    const double manyMs = timeMs([&] { post(*http, "save", nlohmann::json{{"inserts", many}}); });
    std::printf("\nOne save of 1,500 movements into the large group: %.1f ms\n\n", manyMs);
    http.reset();
    stopServer(server);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(argument + " needs a value");
            return argv[++i];
        };
        if (argument == "--server")
            options.server = value();
        else if (argument == "--server-cpus")
            options.serverCpus = value();
        else if (argument == "--engine")
            options.engines = {value()};
        else if (argument == "--group")
            options.group = std::stoi(value());
        else if (argument == "--samples")
            options.samples = std::stoi(value());
        else if (argument == "--rounds")
            options.rounds = std::stoi(value());
        else
            fail("unknown argument " + argument);
    }
    const fs::path root = startRun("brelo-save-bench");
    if (!options.serverCpus.empty())
        startServersOn(options.serverCpus);
    const bool postgres = std::find(options.engines.begin(), options.engines.end(), "postgres") !=
                          options.engines.end();
    const std::string base = postgres ? startCluster() : std::string();
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Server %s; load average at the start %.1f\n\n", options.server.c_str(), load[0]);
    for (const std::string& engine : options.engines)
        measure(options, root, base, engine);
    return 0;
}
