/*
 * Runs the processes a benchmark needs and makes sure they end with it. startRun makes the run's
 * folder and arranges the cleaning, so it has to come first; startCluster then puts a PostgreSQL
 * cluster in that folder, loadIntoPostgres fills a database there from an SQLite file, and
 * startServer starts a server on a configuration such as serverConfig gives. What still has to go
 * is kept in g_servers, g_clusterDir and g_root, which cleanUpLocked empties at a normal exit,
 * after fail or on a signal. The rest takes times and talks HTTP or libpq to what was started.
 */
#include "benchsupport.h"

#include "passwordhash.h"
#include "sqlservertext.h"
#include "warehousetables.h"

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

namespace {

// What must go away however the benchmark ends: the servers it started and the cluster.
std::string g_program = "bench";
std::vector<pid_t> g_servers;
fs::path g_clusterDir;
fs::path g_root;
// Held through a whole cleaning and not recursive: nothing called from cleanUpLocked may call
// fail, whose exit would lock it again in cleanUp.
std::mutex g_cleanUpMutex;
std::optional<cpu_set_t> g_serverCpus;

// The servers and the cluster start on g_serverCpus when it is set: a child takes the CPUs of
// the thread that starts it, so that thread moves there while it starts one.
class OnServerCpus
{
public:
    OnServerCpus()
    {
        if (!g_serverCpus)
            return;
        // 0 means the calling thread, so threads already running keep their CPUs. The old mask is
        // read first, as the destructor puts it back.
        if (sched_getaffinity(0, sizeof m_before, &m_before) != 0 ||
            sched_setaffinity(0, sizeof *g_serverCpus, &*g_serverCpus) != 0)
            fail("cannot move to the servers' CPUs");
        m_moved = true;
    }
    ~OnServerCpus()
    {
        if (m_moved)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    OnServerCpus(const OnServerCpus&) = delete;
    OnServerCpus& operator=(const OnServerCpus&) = delete;

private:
    cpu_set_t m_before{};
    bool m_moved = false;
};

// Children start with no signal blocked (the benchmark blocks SIGINT and SIGTERM in its threads).
const posix_spawnattr_t* childAttributes()
{
    static const posix_spawnattr_t attributes = [] {
        posix_spawnattr_t made;
        posix_spawnattr_init(&made);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&made, &none);
        // Without this flag the mask is ignored: a child would inherit the blocked SIGTERM, and
        // the waitpid after a kill could wait for ever.
        posix_spawnattr_setflags(&made, POSIX_SPAWN_SETSIGMASK);
        return made;
    }();
    return &attributes;
}

// Stops the servers and the cluster and removes the folder; the caller holds g_cleanUpMutex.
void cleanUpLocked()
{
    // The servers go before the cluster, and the folder last, since the cluster lives in it. Each
    // list or path is emptied once dealt with, so a second call finds nothing to do.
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

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies every row of the SQLite file into the PostgreSQL database with COPY, as the owner.
void copyRows(const fs::path& file, const PgConnection& pg)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    brelo::server::registerSqlServerText(db);
    // One transaction for all tables: when fail ends the process before the COMMIT, PostgreSQL
    // rolls everything back.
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
            // COPY's text format puts a tab between values and writes NULL as \N. A row of 7, NULL
            // and the text x goes out as 7, tab, \N, tab, x and a line break.
            for (int i = 0; i < sqlite3_column_count(select); ++i) {
                if (i > 0)
                    buffer += '\t';
                if (sqlite3_column_type(select, i) == SQLITE_NULL) {
                    buffer += "\\N";
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
                for (const char* c = text; *c; ++c) {
                    // Unescaped, these characters would be read as separators or escapes: the text
                    // \N goes out as \\N and so does not turn into NULL.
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
            // Checked after a whole row, so the buffer passes 1 MiB by at most one row; the flush
            // after the loop sends the rest.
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
        // libpq takes the next command only after PQgetResult has returned null.
        while ((result = PQgetResult(pg.conn)))
            PQclear(result);
        if (!copied)
            fail("COPY " + std::string(table.name) + ": " + error);
    }
    pg.run("COMMIT");
    sqlite3_close(db);
}

} // namespace

// std::exit runs cleanUp once startRun has registered it, but no destructors of local objects. The
// caller must not hold g_cleanUpMutex.
[[noreturn]] void fail(const std::string& what)
{
    std::cerr << g_program << ": " << what << "\n";
    std::exit(1);
}

fs::path startRun(const std::string& program)
{
    g_program = program;
    const fs::path root = fs::temp_directory_path() / (program + "-" + std::to_string(getpid()));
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
    // sigwait needs the signals blocked, and threads inherit the mask of the thread that starts
    // them. A thread started before this line would take SIGTERM the default way and end the
    // process without the cleaning.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        g_cleanUpMutex.lock();
        cleanUpLocked();
        // _Exit skips the atexit handlers, where cleanUp would wait for the mutex this thread
        // holds. SIGINT (2) gives exit code 130, SIGTERM (15) gives 143.
        std::_Exit(128 + signal);
    }).detach();
    return root;
}

// Waits for the program, found through PATH, and returns its exit code, or -1 when it did not
// start or a signal ended it. A failure is returned and must not go to fail in here, because
// cleanUpLocked calls this under its lock.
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

// Sorts its own copy and needs at least one sample. Of 51 samples it returns the 26th smallest, of
// 2000 the one at index 1000, the upper of the middle two.
double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double percentileMs(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    // The nearest place in the sorted samples: for 100 samples and a share of 0.95, 0.95 × 99 +
    // 0.5 = 94.55 is cut to index 94. A share of 1 gives the last index.
    const auto place = static_cast<size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(place, samples.size() - 1)];
}

double timeMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Server startServer(const fs::path& config, const std::string& binary)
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
    {
        // The block ends right after the spawn, so this thread is back on its own CPUs before it
        // waits for the address.
        const OnServerCpus onServerCpus;
        if (posix_spawn(&server.pid, binary.c_str(), &actions, childAttributes(), argv.data(),
                        environ) != 0)
            fail("cannot start " + binary);
    }
    posix_spawn_file_actions_destroy(&actions);
    {
        std::lock_guard lock(g_cleanUpMutex);
        // Noted before the address is read, so that a server that reports none is still stopped
        // when fail ends the benchmark.
        g_servers.push_back(server.pid);
    }
    // With the write end still open here, the loop below would never see the end of the pipe if
    // the server ended without a line.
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

BareEcho::BareEcho(int connections) : m_server(std::make_unique<httplib::Server>())
{
    // httplib keeps a worker thread on a connection while it is kept alive, so with fewer threads
    // than connections some would have to wait.
    m_server->new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
    m_server->set_tcp_nodelay(true);
    m_server->set_keep_alive_max_count(1000000);
    m_server->Post(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body, "application/json");
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_serving = std::thread([this] { m_server->listen_after_bind(); });
}

BareEcho::~BareEcho()
{
    m_server->stop();
    m_serving.join();
}

double echoRoundTripMs()
{
    BareEcho echo;
    httplib::Client c("127.0.0.1", echo.port());
    c.set_tcp_nodelay(true);
    c.set_keep_alive(true);
    std::vector<double> samples;
    const std::string body = R"({"sql":"select * from Lager","params":{}})";
    for (int i = 0; i < 2200; ++i) {
        const double ms = timeMs([&] { c.Post("/echo", body, "application/json"); });
        if (i >= 200)
            samples.push_back(ms);
    }
    return medianMs(samples);
}

nlohmann::json serverConfig(const std::string& database)
{
    // Port 0 lets the system pick a free port, which startServer reads back. The extra braces
    // around the user make a JSON array of one object. LL is needed because 2048 × 1024 × 1024 =
    // 2147483648 is one more than a 32-bit int holds.
    return {{"listen", "127.0.0.1:0"},
            {"database", database},
            {"users",
             {{{"name", "dbuser"}, {"password", brelo::server::hashPassword("quellbox", 1000)}}}},
            {"limits",
             {{"maxResultBytes", 2048LL * 1024 * 1024},
              {"statementTimeoutMs", 600000},
              {"idleTimeoutMs", 600000}}}};
}

PgConnection::PgConnection(const std::string& url) : conn(PQconnectdb(url.c_str()))
{
    if (PQstatus(conn) != CONNECTION_OK)
        fail("cannot connect to " + url + ": " + PQerrorMessage(conn));
}

PgConnection::~PgConnection()
{
    PQfinish(conn);
}

void PgConnection::run(const std::string& sql, ExecStatusType expected) const
{
    // With several statements in one string PQexec stops at the first that fails and returns the
    // last result, so one look at the status covers them all.
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const std::string error = PQresultErrorMessage(result);
    PQclear(result);
    if (status != expected)
        fail(sql.substr(0, 60) + ": " + error);
}

void PgConnection::setUpAsServer() const
{
    run("SET client_encoding = 'UTF8'; SET datestyle = 'ISO, YMD'; "
        "SET intervalstyle = 'iso_8601'; SET extra_float_digits = 1; "
        "SET search_path = public; SET ROLE brelo_rw");
}

size_t PgConnection::receiveAll(const std::string& sql, const std::vector<std::string>& values,
                                const std::string& what) const
{
    std::vector<const char*> pointers;
    for (const auto& value : values)
        pointers.push_back(value.c_str());
    PGresult* result = PQexecParams(conn, sql.c_str(), static_cast<int>(pointers.size()), nullptr,
                                    pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string error = PQresultErrorMessage(result);
        PQclear(result);
        fail(what + " on PostgreSQL: " + error);
    }
    const auto rows = static_cast<size_t>(PQntuples(result));
    size_t bytes = 0;
    for (size_t row = 0; row < rows; ++row)
        for (int column = 0; column < PQnfields(result); ++column)
            bytes += static_cast<size_t>(PQgetlength(result, static_cast<int>(row), column));
    PQclear(result);
    return rows + (bytes == 1 ? 1 : 0);
}

std::filesystem::path clusterDir()
{
    return g_clusterDir;
}

void startServersOn(const std::string& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t at = 0;
    // "0-2,5" is cut into "0-2", which sets 0, 1 and 2, and "5", which is first and last at once.
    // An empty item, as in "1,,2", makes stoi throw and ends in fail; a range such as "3-1" adds
    // nothing.
    while (at < cpus.size()) {
        size_t end = cpus.find(',', at);
        if (end == std::string::npos)
            end = cpus.size();
        const std::string item = cpus.substr(at, end - at);
        const size_t dash = item.find('-');
        try {
            const int first = std::stoi(item.substr(0, dash));
            const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
            for (int cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu)
                CPU_SET(cpu, &set);
        } catch (const std::exception&) {
            fail("not a list of CPUs: " + cpus);
        }
        at = end + 1;
    }
    if (CPU_COUNT(&set) == 0)
        fail("not a list of CPUs: " + cpus);
    g_serverCpus = set;
}

std::string startCluster()
{
    // Set before the script runs, so that a start that fails halfway is still stopped and removed.
    g_clusterDir = g_root / "cluster";
    const OnServerCpus onServerCpus;
    if (runProcess({"sh", BRELOLAGER_PGCLUSTER_SCRIPT, "start", g_clusterDir.string()}, true) != 0)
        fail("cannot start the PostgreSQL cluster");
    std::string port;
    std::ifstream(g_clusterDir / "port") >> port;
    return "postgresql://postgres@127.0.0.1:" + port + "/";
}

std::string loadIntoPostgres(const fs::path& file, const std::string& base, const std::string& name)
{
    {
        const PgConnection admin(base + "postgres");
        // CREATE DATABASE cannot run inside a transaction, so it is sent alone. PostgreSQL folds
        // the unquoted name to lower case, while the URL below keeps it as given, so callers have
        // to pass it in lower case.
        admin.run("CREATE DATABASE " + name);
    }
    const std::string url = base + name;
    if (runProcess({BRELOLAGER_SERVER_PATH, "create-database", url}, true) != 0)
        fail("create-database " + url + " failed");
    {
        const PgConnection owner(url);
        owner.run("DROP TRIGGER brelo_movement_heading ON artikelregalplatzbewegungen; "
                  "DROP TRIGGER brelo_movements_inserted ON artikelregalplatzbewegungen; "
                  "DROP TRIGGER brelo_movements_updated ON artikelregalplatzbewegungen; "
                  "DROP TRIGGER brelo_movements_deleted ON artikelregalplatzbewegungen; "
                  "DROP TRIGGER brelo_article_changed ON artikel; DROP TABLE brelo.stock");
        copyRows(file, owner);
    }
    if (runProcess({BRELOLAGER_SERVER_PATH, "create-database", url}, true) != 0)
        fail("create-database " + url + " failed on the copied rows");
    const PgConnection owner(url);
    // VACUUM cannot run inside a transaction either, so it has a call of its own after the COMMIT
    // in copyRows.
    owner.run("VACUUM ANALYZE");
    return url;
}

} // namespace bench
