#pragma once

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Client;
class Server;
} // namespace httplib

// What the benchmarks that start servers and a PostgreSQL cluster of their own share: the
// processes they start (stopped however the benchmark ends), the servers, the echo floor, and
// the ledger copied from a generated SQLite file into PostgreSQL.
namespace bench {

using Clock = std::chrono::steady_clock;

// Prints "<program>: what" and ends the benchmark (the servers and the cluster go too).
[[noreturn]] void fail(const std::string& what);

// A fresh folder under /tmp for the run, removed at the end with everything started in it; also
// when the benchmark is stopped by Ctrl+C or SIGTERM. Call once, first.
std::filesystem::path startRun(const std::string& program);

int runProcess(const std::vector<std::string>& args, bool quiet);

// The servers and the PostgreSQL cluster started from now on run on these CPUs ("0,1", "0-3"),
// so that the clients of a benchmark started on other CPUs do not share theirs.
void startServersOn(const std::string& cpus);

double medianMs(std::vector<double> samples);
// The sample below which `share` (0..1) of them lie.
double percentileMs(std::vector<double> samples, double share);
double timeMs(const std::function<void()>& work);

struct Server
{
    pid_t pid = 0;
    std::string host;
    int port = 0;
};

// Starts brelolager-server with the configuration and reads the address it listens on.
Server startServer(const std::filesystem::path& config,
                   const std::string& binary = BRELOLAGER_SERVER_PATH);
void stopServer(const Server& server);
// A keep-alive client of the server as database user dbuser.
std::unique_ptr<httplib::Client> client(const Server& server);

// A bare cpp-httplib echo on a free loopback port, answering every POST with its body, with a
// thread for each of up to `connections` keep-alive connections; stopped when it goes.
class BareEcho
{
public:
    explicit BareEcho(int connections = 8);
    ~BareEcho();
    BareEcho(const BareEcho&) = delete;
    BareEcho& operator=(const BareEcho&) = delete;
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_serving;
    int m_port = 0;
};

// The median round trip of a bare cpp-httplib echo on loopback: the transport's floor.
double echoRoundTripMs();

// A configuration on `database` with the user dbuser/quellbox (1,000 PBKDF2 iterations), a
// result limit of 2 GiB, a statement limit of 10 minutes and 8 statement places per user.
nlohmann::json serverConfig(const std::string& database);

struct PgConnection
{
    PGconn* conn = nullptr;
    explicit PgConnection(const std::string& url);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    void run(const std::string& sql, ExecStatusType expected = PGRES_COMMAND_OK) const;
    // Sets the session up as the server sets up its connections for a client's statements
    // (texts in UTF-8, ISO date-times, exact doubles, the warehouse tables as brelo_rw).
    void setUpAsServer() const;
    // Runs `sql` with `values` for its $1, $2, …, the whole result received and every value's
    // length read: a client's wait for the engine. Returns the rows; the benchmark fails with
    // `what` when the database refuses it.
    size_t receiveAll(const std::string& sql, const std::vector<std::string>& values,
                      const std::string& what) const;
};

// Starts the private PostgreSQL cluster (tests/support/pgcluster.sh) in the run's folder; its
// base connection string "postgresql://postgres@127.0.0.1:PORT/".
std::string startCluster();
// The cluster's folder (its data folder is "data" in it); empty before startCluster.
std::filesystem::path clusterDir();

// Makes database `name` in the cluster a copy of the generated SQLite file: the warehouse schema
// by create-database, every row copied with COPY (the ledger in ID order, so the identity gives
// the same IDs) with the database's derived data and triggers set aside, then create-database
// again, which fills them as it does for a database of an older server, and VACUUM ANALYZE.
// Returns its connection string.
std::string loadIntoPostgres(const std::filesystem::path& file, const std::string& base,
                             const std::string& name);

} // namespace bench
