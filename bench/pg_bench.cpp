// brelolager-server on PostgreSQL: round trips of the client's lookups and the stock report
// through the server beside the same translated statement sent directly with libpq (as the role
// the server uses) and beside the server on SQLite; saves per second with 1 and 8 clients against
// one and two server instances sharing the database. Starts a private cluster of its own
// (tests/support/pgcluster.sh) and stops it at the end. Usage: brelo-pg-bench [ROWS...]
// (default 10000 1000000); prints a Markdown report.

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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What must go away however the benchmark ends: the servers it started and the cluster.
std::vector<pid_t> g_servers;
fs::path g_clusterDir;
fs::path g_root;
std::mutex g_cleanUpMutex;

// Children start with no signal blocked (the benchmark blocks SIGINT and SIGTERM in its threads).
const posix_spawnattr_t* childAttributes()
{
    static const posix_spawnattr_t attributes = [] {
        posix_spawnattr_t made;
        posix_spawnattr_init(&made);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&made, &none);
        posix_spawnattr_setflags(&made, POSIX_SPAWN_SETSIGMASK);
        return made;
    }();
    return &attributes;
}

int runProcess(const std::vector<std::string>& args, bool quiet)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, childAttributes(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stops the servers and the cluster and removes the folder; the caller holds g_cleanUpMutex.
void cleanUpLocked()
{
    for (const pid_t pid : g_servers) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    g_servers.clear();
    if (!g_clusterDir.empty()) {
        runProcess({"sh", BRELOLAGER_PGCLUSTER_SCRIPT, "stop", g_clusterDir.string()}, true);
        g_clusterDir.clear();
    }
    if (!g_root.empty()) {
        std::error_code ignored;
        fs::remove_all(g_root, ignored);
        g_root.clear();
    }
}

void cleanUp()
{
    std::lock_guard lock(g_cleanUpMutex);
    cleanUpLocked();
}

[[noreturn]] void fail(const std::string& what)
{
    std::cerr << "brelo-pg-bench: " << what << "\n";
    std::exit(1);
}

double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double timeMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

struct PgConnection
{
    PGconn* conn = nullptr;
    explicit PgConnection(const std::string& url) : conn(PQconnectdb(url.c_str()))
    {
        if (PQstatus(conn) != CONNECTION_OK)
            fail("cannot connect to " + url + ": " + PQerrorMessage(conn));
    }
    ~PgConnection() { PQfinish(conn); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    void run(const std::string& sql, ExecStatusType expected = PGRES_COMMAND_OK) const
    {
        PGresult* result = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        const std::string error = PQresultErrorMessage(result);
        PQclear(result);
        if (status != expected)
            fail(sql.substr(0, 60) + ": " + error);
    }
};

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

struct Server
{
    pid_t pid = 0;
    std::string host;
    int port = 0;
};

Server startServer(const fs::path& config, const std::string& binary = BRELOLAGER_SERVER_PATH)
{
    int out[2];
    if (pipe(out) != 0)
        fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string configText = config.string();
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("--config"),
                               const_cast<char*>(configText.c_str()), nullptr};
    Server server;
    if (posix_spawn(&server.pid, binary.c_str(), &actions, childAttributes(), argv.data(),
                    environ) != 0)
        fail("cannot start " + binary);
    posix_spawn_file_actions_destroy(&actions);
    {
        std::lock_guard lock(g_cleanUpMutex);
        g_servers.push_back(server.pid);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos)
        fail("the server with " + configText + " did not start");
    server.host = line.substr(0, colon);
    server.port = std::stoi(line.substr(colon + 1));
    return server;
}

void stopServer(const Server& server)
{
    kill(server.pid, SIGTERM);
    int status = 0;
    waitpid(server.pid, &status, 0);
    std::lock_guard lock(g_cleanUpMutex);
    g_servers.erase(std::remove(g_servers.begin(), g_servers.end(), server.pid), g_servers.end());
}

std::unique_ptr<httplib::Client> client(const Server& server)
{
    auto c = std::make_unique<httplib::Client>(server.host, server.port);
    c->set_basic_auth("dbuser", "quellbox");
    c->set_tcp_nodelay(true);
    c->set_keep_alive(true);
    c->set_read_timeout(600, 0);
    return c;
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
        "eingang, lager, menge, nummerkomplett, regalplatz, artikelueberschrift) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7, $8, (SELECT artikelueberschrift FROM public.artikel WHERE "
        "brelo.textkey(artikelnummer) = brelo.textkey($1::text) LIMIT 1)) RETURNING id",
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

double echoRoundTripMs()
{
    httplib::Server echo;
    echo.set_tcp_nodelay(true);
    echo.set_keep_alive_max_count(1000000);
    echo.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body, "application/json");
    });
    const int port = echo.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { echo.listen_after_bind(); });
    httplib::Client c("127.0.0.1", port);
    c.set_tcp_nodelay(true);
    c.set_keep_alive(true);
    std::vector<double> samples;
    const std::string body = R"({"sql":"select * from Lager","params":{}})";
    for (int i = 0; i < 2200; ++i) {
        const double ms = timeMs([&] { c.Post("/echo", body, "application/json"); });
        if (i >= 200)
            samples.push_back(ms);
    }
    echo.stop();
    serving.join();
    return medianMs(samples);
}

nlohmann::json serverConfig(const std::string& database)
{
    // Eight clients of one database user may all be at work at once.
    return {{"listen", "127.0.0.1:0"},
            {"database", database},
            {"users",
             {{{"name", "dbuser"}, {"password", brelo::server::hashPassword("quellbox", 1000)}}}},
            {"limits",
             {{"maxResultBytes", 1024LL * 1024 * 1024},
              {"statementTimeoutMs", 600000},
              {"idleTimeoutMs", 600000},
              {"maxStatementsPerUser", 8}}}};
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies every row of the generated SQLite file into the PostgreSQL database with COPY, as the
// owner; the ledger in ID order, so the identity gives the same IDs.
void copyLedger(const fs::path& file, const PgConnection& pg)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    brelo::server::registerSqlServerText(db);
    pg.run("BEGIN");
    for (const auto& table : brelo::server::warehouseTables()) {
        std::string columns;
        for (const auto& column : table.columns)
            columns += (columns.empty() ? "" : ", ") + std::string(column.name);
        sqlite3_stmt* select = nullptr;
        const std::string sql = "SELECT " + columns + " FROM " + table.name + " ORDER BY rowid";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK)
            fail(sql + ": " + sqlite3_errmsg(db));
        pg.run("COPY public." + lower(table.name) + " (" + lower(columns) + ") FROM STDIN",
               PGRES_COPY_IN);
        std::string buffer;
        const auto flush = [&] {
            if (PQputCopyData(pg.conn, buffer.data(), static_cast<int>(buffer.size())) != 1)
                fail(std::string("COPY: ") + PQerrorMessage(pg.conn));
            buffer.clear();
        };
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(select); ++i) {
                if (i > 0)
                    buffer += '\t';
                if (sqlite3_column_type(select, i) == SQLITE_NULL) {
                    buffer += "\\N";
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
                for (const char* c = text; *c; ++c) {
                    switch (*c) {
                    case '\\':
                        buffer += "\\\\";
                        break;
                    case '\t':
                        buffer += "\\t";
                        break;
                    case '\n':
                        buffer += "\\n";
                        break;
                    case '\r':
                        buffer += "\\r";
                        break;
                    default:
                        buffer += *c;
                    }
                }
            }
            buffer += '\n';
            if (buffer.size() > (1 << 20))
                flush();
        }
        flush();
        sqlite3_finalize(select);
        if (PQputCopyEnd(pg.conn, nullptr) != 1)
            fail(std::string("COPY: ") + PQerrorMessage(pg.conn));
        PGresult* result = PQgetResult(pg.conn);
        const bool copied = PQresultStatus(result) == PGRES_COMMAND_OK;
        const std::string error = PQresultErrorMessage(result);
        PQclear(result);
        while ((result = PQgetResult(pg.conn)))
            PQclear(result);
        if (!copied)
            fail("COPY " + std::string(table.name) + ": " + error);
    }
    pg.run("COMMIT");
    pg.run("VACUUM ANALYZE");
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::stoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 1000000};
    const fs::path root =
        fs::temp_directory_path() / ("brelo-pg-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    g_root = root;
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::atexit(cleanUp);
    // Ctrl+C or SIGTERM: the servers and the cluster go too. The work in the other threads is
    // left as it is (the cleaning holds its lock to the end, so a failure there cannot race it).
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        g_cleanUpMutex.lock();
        cleanUpLocked();
        std::_Exit(128 + signal);
    }).detach();

    g_clusterDir = root / "cluster";
    if (runProcess({"sh", BRELOLAGER_PGCLUSTER_SCRIPT, "start", g_clusterDir.string()}, true) != 0)
        fail("cannot start the PostgreSQL cluster");
    std::string port;
    std::ifstream(g_clusterDir / "port") >> port;
    const std::string base = "postgresql://postgres@127.0.0.1:" + port + "/";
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
        const std::string name = "bench_" + std::to_string(rows);
        const std::string url = base + name;
        double copyMs = 0;
        {
            const PgConnection admin(base + "postgres");
            admin.run("CREATE DATABASE " + name);
        }
        if (runProcess({BRELOLAGER_SERVER_PATH, "create-database", url}, true) != 0)
            fail("create-database " + url + " failed");
        {
            const PgConnection owner(url);
            copyMs = timeMs([&] { copyLedger(folder / "warehouse.db", owner); });
        }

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
        direct.run("SET client_encoding = 'UTF8'; SET datestyle = 'ISO, YMD'; "
                   "SET extra_float_digits = 1; SET search_path = public; SET ROLE brelo_rw");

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
            std::ifstream(g_clusterDir / "data" / "postmaster.pid") >> postmaster;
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
    cleanUp();
    return 0;
}
