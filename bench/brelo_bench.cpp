// Round trips of the client's statements through brelolager-server beside the same statements
// run directly on the SQLite file and beside a bare HTTP echo; saves per second with 1 and 8
// clients; "search": the article search over 100,000 articles. Usage: brelo-bench [search]
// [ROWS...] (default 10000 1000000); prints a Markdown report.

#include "benchsupport.h"
#include "ledgergenerator.h"
#include "passwordhash.h"
#include "sqldialect.h"
#include "sqlitedatabase.h"
#include "sqlservertext.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Statement
{
    std::string name;
    std::string sql;
    nlohmann::json params;
    bool writes = false;
};

std::vector<Statement> catalogue()
{
    const std::string nl = "\r\n";
    return {
        {"XDSRegalplaetze", "Select * from Regalplaetze", {}},
        {"XDSLager", "select * from Lager", {}},
        {"XDSPersonal", "Select * FROM Personal", {}},
        {"XDSArtikelsuche",
         "Select Top 10 Artikelnummer, Artikelueberschrift, Artikelbeschreibung from Artikel "
         "WHERE Artikelnummer LIKE :PSuchwert",
         {{"PSuchwert", "%1234%"}}},
        {"XDSSucheWareneingang",
         "SELECT TOP 100 Nummerkomplett, Datum, Kundennummer FROM Wareneingang " + nl +
             "WHERE Nummerkomplett LIKE :PSuchwert" + nl + "order by Nummerkomplett DESC",
         {{"PSuchwert", "%WE-0261%"}}},
        {"xdsSucheAuftrag",
         "SELECT TOP 100 Nummerkomplett, Datum, Kundennummer FROM Auftrag " + nl +
             "WHERE Nummerkomplett LIKE :PSuchwert" + nl + "order by Nummerkomplett DESC",
         {{"PSuchwert", "%AU-0261%"}}},
        {"xdsCheckArtikelnummer",
         "Select Artikelnummer from Artikel WHERE Artikelnummer=:PArtikelnummer",
         {{"PArtikelnummer", "a-12345"}}},
        {"xdscheckWareneingang",
         "Select Nummerkomplett from Wareneingang where Nummerkomplett=:PNummerkomplett",
         {{"PNummerkomplett", "WE-026100"}}},
        {"XDScheckauftrag",
         "Select Nummerkomplett from Auftrag where Nummerkomplett=:PNummerkomplett",
         {{"PNummerkomplett", "AU-026100"}}},
        {"xdsCheckAnmeldung",
         "Select * FROM Personal WHERE LoginName=:PLoginName AND Password=:PPassword",
         {{"PLoginName", "LoginName"}, {"PPassword", "Torwache"}}},
        {"XDSBA",
         "Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
         "ArtikelRegalplatzBewegungen" +
             nl + "WHERE Artikelnummer=:PArtikelnummer" + nl +
             "GROUP BY Artikelnummer, Lager, Regalplatz" + nl + "HAVING SUM(Menge)>0",
         {{"PArtikelnummer", "A-12345"}}},
        {"XDSBestandRegal",
         "Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, SUM(Menge) AS Bestand "
         "FROM ArtikelRegalplatzBewegungen" +
             nl + "WHERE Regalplatz=:PRegalplatz" + nl +
             "GROUP BY Regalplatz, Lager, Artikelnummer, Artikelueberschrift" + nl +
             "HAVING SUM(Menge)<>0",
         {{"PRegalplatz", "R05-05"}}},
        {"XDSLetzteBewegungen",
         "SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen" + nl + "ORDER BY ID DESC",
         {}},
        {"xdsBestand",
         "Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, SUM(Menge) AS Bestand "
         "FROM ArtikelRegalplatzBewegungen" +
             nl + "GROUP BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz",
         {}},
        {"xdsBestandNachRegal",
         "Select  Lager, Regalplatz, Artikelnummer, Artikelueberschrift, SUM(Menge) AS Bestand "
         "FROM ArtikelRegalplatzBewegungen" +
             nl + "GROUP BY  Lager, Regalplatz, Artikelnummer, Artikelueberschrift",
         {}},
        {"XDSAlleBewegungen",
         "SELECT * FROM ArtikelRegalplatzBewegungen" + nl + "ORDER BY ID DESC",
         {}},
        {"xdsUpdateArtikelueberschrift",
         "update ArtikelRegalplatzBewegungen SET "
         "ArtikelRegalplatzBewegungen.Artikelueberschrift=Artikel.Artikelueberschrift" +
             nl + "FROM ArtikelRegalplatzBewegungen, Artikel" + nl +
             "WHERE ArtikelRegalplatzBewegungen.Artikelnummer=Artikel.Artikelnummer",
         {},
         true},
    };
}

// Runs the statement on the file through the C API and reads every value, as the server does.
double direct(sqlite3* db, const Statement& statement)
{
    const auto translated = brelo::server::translateSqlServer(statement.sql);
    return timeMs([&] {
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(db, translated.text.c_str(), -1, &prepared, nullptr);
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
    });
}

double savesPerSecond(const Server& server, int clients, int savesEach)
{
    std::atomic<int> failed = 0;
    const double ms = timeMs([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&] {
                auto c = client(server);
                const std::string body =
                    R"({"inserts":[{"table":"ArtikelRegalplatzBewegungen","values":{"DatumUhrzeit":)"
                    R"("2026-12-14T09:51:02.000","Artikelnummer":"A-10001","Lager":"Hauptlager",)"
                    R"("Regalplatz":"R01-01","Nummerkomplett":"","Benutzer":"MM","Eingang":1,"Menge":5}}]})";
                for (int i = 0; i < savesEach; ++i) {
                    const auto reply =
                        c->Post("/dizuzaveriz/remotedb/save", body, "application/json");
                    if (!reply || reply->status != 200)
                        ++failed;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    });
    if (failed > 0)
        std::cerr << failed << " saves failed\n";
    return clients * savesEach / (ms / 1000.0);
}

// The median of a small query while 8 clients query at once, each its own keep-alive
// connection; `idle` further connections (each made one request) stay open meanwhile.
double smallQueryUnderLoadMs(const Server& server, int idle)
{
    std::vector<int> sockets;
    const std::string request = "POST /dizuzaveriz/remotedb/connect HTTP/1.1\r\nHost: x\r\n"
                                "Authorization: Basic ZGJ1c2VyOnF1ZWxsYm94\r\n"
                                "Content-Length: 0\r\n\r\n";
    for (int i = 0; i < idle; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(server.port));
        inet_pton(AF_INET, server.host.c_str(), &to.sin_addr);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            std::cerr << "cannot open idle connection " << i << "\n";
            std::exit(1);
        }
        char buffer[512];
        if (read(fd, buffer, sizeof buffer) <= 0) {
            std::cerr << "no answer on idle connection " << i << "\n";
            std::exit(1);
        }
        sockets.push_back(fd);
    }
    std::mutex mutex;
    std::vector<double> samples;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            auto c = client(server);
            const std::string body = R"({"sql":"SELECT * FROM Lager"})";
            std::vector<double> mine;
            for (int i = 0; i < 1100; ++i) {
                const double ms = timeMs([&] {
                    const auto reply =
                        c->Post("/dizuzaveriz/remotedb/query", body, "application/json");
                    if (!reply || reply->status != 200)
                        std::exit(1);
                });
                if (i >= 100)
                    mine.push_back(ms);
            }
            std::lock_guard lock(mutex);
            samples.insert(samples.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const int fd : sockets)
        close(fd);
    return medianMs(samples);
}

nlohmann::json serverConfig()
{
    return {{"listen", "127.0.0.1:0"},
            {"database", "warehouse.db"},
            {"users",
             {{{"name", "dbuser"}, {"password", brelo::server::hashPassword("quellbox", 1000)}}}},
            {"limits",
             {{"maxResultBytes", 1024LL * 1024 * 1024},
              {"statementTimeoutMs", 600000},
              {"idleTimeoutMs", 600000},
              {"maxConnectionsPerAddress", 5000}}}};
}

// The article search while typing (XDSArtikelsuche, "%text%") over 100,000 articles: through the
// server, through the C API with the server's LIKE, and with SQLite's own LIKE (ASCII case only)
// for comparison.
void searchBenchmark(const std::string& binary, const fs::path& root, double echo)
{
    const fs::path folder = root / "search";
    fs::create_directories(folder);
    brelo::server::SqliteDatabase::createFile(folder / "warehouse.db");
    sqlite3* db = nullptr;
    sqlite3_open_v2((folder / "warehouse.db").string().c_str(), &db, SQLITE_OPEN_READWRITE,
                    nullptr);
    brelo::server::registerSqlServerText(db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Artikel VALUES (?, ?, ?)", -1, &insert, nullptr);
    char number[32];
    for (int i = 0; i < 100000; ++i) {
        // Every 50th article number carries an umlaut, as some sites' numbers do.
        std::snprintf(number, sizeof number, i % 50 == 0 ? "KÜ-%06d" : "A-%06d", 100000 + i);
        const std::string heading = "Artikel " + std::to_string(i);
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, heading.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "Beschreibung", -1, SQLITE_STATIC);
        sqlite3_step(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    std::ofstream(folder / "server.json") << serverConfig().dump(2);
    const Server server = startServer(folder / "server.json", binary);
    auto http = client(server);
    sqlite3* own = nullptr;
    sqlite3_open_v2((folder / "warehouse.db").string().c_str(), &own, SQLITE_OPEN_READONLY,
                    nullptr);
    brelo::server::registerSqlServerText(own);
    // A connection with SQLite's own LIKE; it reads the table only, so the collation of the
    // indexes is never needed.
    sqlite3* builtin = nullptr;
    sqlite3_open_v2((folder / "warehouse.db").string().c_str(), &builtin, SQLITE_OPEN_READONLY,
                    nullptr);
    const std::string sql = "Select Top 10 Artikelnummer, Artikelueberschrift, Artikelbeschreibung "
                            "from Artikel WHERE Artikelnummer LIKE :PSuchwert";
    const std::string builtinSql = "SELECT Artikelnummer, Artikelueberschrift, "
                                   "Artikelbeschreibung FROM Artikel NOT INDEXED WHERE "
                                   "Artikelnummer LIKE :PSuchwert LIMIT 10";
    auto runDirect = [](sqlite3* connection, const std::string& text, const std::string& value) {
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(connection, text.c_str(), -1, &prepared, nullptr);
        sqlite3_bind_text(prepared, 1, value.c_str(), -1, SQLITE_TRANSIENT);
        size_t rows = 0;
        while (sqlite3_step(prepared) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(prepared);
        return rows;
    };
    const std::string translated = brelo::server::translateSqlServer(sql).text;

    std::printf("### Article search over 100,000 articles\n\n");
    std::printf("| search text | rows | articles read | server round trip (median) | SQLite C API, "
                "server's LIKE | SQLite C API, SQLite's LIKE | server / echo |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n");
    const std::pair<const char*, const char*> searches[] = {
        {"%12%", "two characters typed"},
        {"%1234%", "hits within the first 12% of the table"},
        {"%ü-1999%", "non-ASCII text, few hits"},
        {"%199999%", "one hit at the end"},
        {"%xyz%", "no hit"},
        {"%[xy]9%", "no hit, class"},
    };
    for (const auto& [value, what] : searches) {
        const std::string body =
            nlohmann::json{{"sql", sql}, {"params", {{"PSuchwert", value}}}}.dump();
        size_t rows = 0;
        {
            const auto reply = http->Post("/dizuzaveriz/remotedb/query", body, "application/json");
            if (!reply || reply->status != 200) {
                std::cerr << "search: " << (reply ? reply->body : "no answer") << "\n";
                std::exit(1);
            }
            rows = nlohmann::json::parse(reply->body)["rows"].size();
        }
        // How far the scan goes before it has its 10 rows.
        size_t read = 0;
        {
            sqlite3_stmt* prepared = nullptr;
            sqlite3_prepare_v2(own,
                               "SELECT rowid FROM Artikel NOT INDEXED WHERE Artikelnummer LIKE ?",
                               -1, &prepared, nullptr);
            sqlite3_bind_text(prepared, 1, value, -1, SQLITE_TRANSIENT);
            size_t hits = 0;
            while (sqlite3_step(prepared) == SQLITE_ROW && hits < 10) {
                ++hits;
                read = static_cast<size_t>(sqlite3_column_int64(prepared, 0));
            }
            if (hits < 10)
                read = 100000;
            sqlite3_finalize(prepared);
        }
        std::vector<double> viaServer;
        std::vector<double> viaOwn;
        std::vector<double> viaBuiltin;
        for (int i = 0; i < 101; ++i) {
            viaServer.push_back(timeMs(
                [&] { http->Post("/dizuzaveriz/remotedb/query", body, "application/json"); }));
            viaOwn.push_back(timeMs([&] { runDirect(own, translated, value); }));
            viaBuiltin.push_back(timeMs([&] { runDirect(builtin, builtinSql, value); }));
        }
        const double s = medianMs(viaServer);
        std::printf("| `%s` (%s) | %zu | %zu | %.3f ms | %.3f ms | %.3f ms | %.1f× |\n", value,
                    what, rows, read, s, medianMs(viaOwn), medianMs(viaBuiltin), s / echo);
        std::fflush(stdout);
    }
    std::printf("\n");
    sqlite3_close(own);
    sqlite3_close(builtin);
    stopServer(server);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    bool search = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "search")
            search = true;
        else
            sizes.push_back(std::stoi(argv[i]));
    }
    if (sizes.empty() && !search)
        sizes = {10000, 1000000};
    const std::string binary = BRELOLAGER_SERVER_PATH;
    const fs::path root = fs::temp_directory_path() / ("brelo-bench-" + std::to_string(getpid()));

    const double echo = echoRoundTripMs();
    std::printf("HTTP echo round trip (cpp-httplib, loopback, keep-alive): median %.3f ms\n\n",
                echo);

    if (search) {
        searchBenchmark(binary, root, echo);
        if (sizes.empty()) {
            fs::remove_all(root);
            return 0;
        }
    }
    for (const int rows : sizes) {
        const fs::path folder = root / std::to_string(rows);
        fs::create_directories(folder);
        const double generateMs = timeMs([&] { generateLedger(folder / "warehouse.db", rows); });
        const nlohmann::json config = serverConfig();
        std::ofstream(folder / "server.json") << config.dump(2);
        const Server server = startServer(folder / "server.json", binary);
        auto http = client(server);

        sqlite3* db = nullptr;
        sqlite3_open_v2((folder / "warehouse.db").string().c_str(), &db, SQLITE_OPEN_READWRITE,
                        nullptr);
        brelo::server::registerSqlServerText(db);
        std::printf("### %d movements (generated in %.1f s)\n\n", rows, generateMs / 1000);
        std::printf("| statement | rows | server round trip (median) | SQLite C API (median) | "
                    "server / echo |\n|---|---:|---:|---:|---:|\n");
        for (const Statement& statement : catalogue()) {
            const std::string body =
                nlohmann::json{{"sql", statement.sql}, {"params", statement.params}}.dump();
            const std::string path =
                statement.writes ? "/dizuzaveriz/remotedb/execute" : "/dizuzaveriz/remotedb/query";
            // A first run warms the caches; big statements get fewer repetitions.
            size_t resultRows = 0;
            const double first = timeMs([&] {
                const auto reply = http->Post(path, body, "application/json");
                if (!reply || reply->status != 200) {
                    std::cerr << statement.name << ": " << (reply ? reply->body : "no answer")
                              << "\n";
                    std::exit(1);
                }
                const auto json = nlohmann::json::parse(reply->body);
                resultRows = json.contains("rows") ? json["rows"].size()
                                                   : json["rowsAffected"].get<size_t>();
            });
            const int repeats = first > 500 ? 3 : first > 20 ? 11 : 301;
            std::vector<double> viaServer;
            std::vector<double> viaApi;
            for (int i = 0; i < repeats; ++i) {
                viaServer.push_back(timeMs([&] { http->Post(path, body, "application/json"); }));
                viaApi.push_back(direct(db, statement));
            }
            const double s = medianMs(viaServer);
            std::printf("| %s | %zu | %.3f ms | %.3f ms | %.1f× |\n", statement.name.c_str(),
                        resultRows, s, medianMs(viaApi), s / echo);
            std::fflush(stdout);
        }
        sqlite3_close(db);
        std::printf("\nSaves of one movement each: 1 client %.0f/s, 8 clients %.0f/s\n\n",
                    savesPerSecond(server, 1, 2000), savesPerSecond(server, 8, 1000));
        // Without and with the idle connections in turn, three rounds: a moment when the
        // machine is busy then falls on both.
        std::vector<double> plain;
        std::vector<double> withIdle;
        std::vector<double> ratios;
        for (int round = 0; round < 3; ++round) {
            plain.push_back(smallQueryUnderLoadMs(server, 0));
            withIdle.push_back(smallQueryUnderLoadMs(server, 1000));
            ratios.push_back(withIdle.back() / plain.back());
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("Small query (SELECT * FROM Lager), 8 clients at once, median of 3 rounds: "
                    "%.3f ms; with 1,000 idle keep-alive connections open: %.3f ms (%.2f×; "
                    "rounds %.2f–%.2f×)\n\n",
                    medianMs(plain), medianMs(withIdle), medianMs(withIdle) / medianMs(plain),
                    ratios.front(), ratios.back());
        std::fflush(stdout);
        stopServer(server);
    }
    fs::remove_all(root);
    return 0;
}
