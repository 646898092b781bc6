/*
 * Turns the command line into one action: serve the configured warehouse databases over HTTP, or
 * run a single administrative command and exit. main collects the options and command, and the
 * chosen function's return value becomes the exit code: 0 for success, 1 for a failure at run
 * time, 2 for a wrong invocation. The user and tenant commands change the configuration as plain
 * JSON and write it back, while serve and backup work from the parsed ServerConfig. Serving opens
 * the databases first, then binds the ports, starts the signal thread and blocks until the server
 * is stopped.
 */
#include "authenticator.h"
#include "config.h"
#include "database.h"
#include "demodata.h"
#include "httpapi.h"
#include "httpserver.h"
#include "metrics.h"
#include "monitoringserver.h"
#include "passwordhash.h"
#include "sqlitebackup.h"
#include "sqlitedatabase.h"
#include "tenants.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace brelo::server;

namespace {

const char kUsage[] =
    "usage:\n"
    "  brelolager-server --config FILE [--listen HOST:PORT]\n"
    "      serve; a missing FILE is created as a demo configuration with a demo database\n"
    "  brelolager-server create-database FILE|postgresql://USER@HOST:PORT/NAME...\n"
    "      create empty warehouse databases (schema only); on PostgreSQL as the database's owner\n"
    "  brelolager-server --config FILE set-user NAME [--read-only | --read-write]\n"
    "      add a database user or set its password (read from the first line of stdin)\n"
    "  brelolager-server --config FILE remove-user NAME\n"
    "  brelolager-server --config FILE add-tenant NAME FILE\n"
    "      map tenant NAME to database FILE (created empty when missing)\n"
    "  brelolager-server --config FILE backup FOLDER\n"
    "      copy every SQLite database while servers keep serving; for PostgreSQL the pg_dump "
    "command\n"
    "  brelolager-server --version\n";

// Returns the exit code so that callers can write "return usageError(...)". The text goes to
// stderr, which keeps stdout for results such as the bound address or the pg_dump commands.
int usageError(const std::string& message)
{
    std::cerr << "brelolager-server: " << message << "\n" << kUsage;
    return 2;
}

// Called by serve when the configuration file does not exist. A database already in the folder is
// kept and gets no demo rows.
void writeDemo(const fs::path& configFile)
{
    // A bare file name has an empty parent path; made absolute first, it yields the current
    // directory, which can be created and joined.
    const fs::path folder = fs::absolute(configFile).parent_path();
    fs::create_directories(folder);
    const fs::path database = folder / "brelolager.db";
    // Remembered before createFile runs, because afterwards the file exists in both cases and the
    // closing message could not tell them apart.
    const bool databaseExisted = fs::exists(database);
    if (!databaseExisted) {
        SqliteDatabase::createFile(database);
        fillDemoDatabase(database);
    }
    // The extra braces around the user make an array holding one object, the form that set-user
    // and remove-user look for. The limits are taken from a default-constructed Limits, so the
    // written file shows the built-in values.
    nlohmann::json config = {
        {"listen", "127.0.0.1:8080"},
        {"database", "brelolager.db"},
        {"tenants", nlohmann::json::object()},
        {"users",
         {{{"name", "dbuser"}, {"password", hashPassword("quellbox")}, {"readOnly", false}}}},
        {"limits",
         {{"maxBodyBytes", Limits{}.maxBodyBytes},
          {"maxResultBytes", Limits{}.maxResultBytes},
          {"statementTimeoutMs", Limits{}.statementTimeoutMs},
          {"threads", Limits{}.threads}}}};
    writeConfigJson(configFile, config);
    std::cerr << "brelolager-server: wrote the demo configuration " << configFile.string();
    if (databaseExisted)
        std::cerr << "; the database " << database.string()
                  << " already existed and is used as it is";
    else
        std::cerr << " and the demo database " << database.string();
    std::cerr << ".\nbrelolager-server: database user \"dbuser\" with password \"quellbox\" is the "
                 "demo account: change it with set-user before real use.\n";
}

// Adds the user or replaces the password of an existing one; only the result of hashPassword is
// written. The arguments are checked before stdin is read, so a wrong call fails without waiting
// for input.
int setUser(const fs::path& configFile, const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return usageError("set-user needs a user name");
    const std::string name = args[0];
    // Three states: without an option it stays empty and an existing user keeps the current right,
    // while a new user starts with readOnly false.
    std::optional<bool> readOnly;
    if (args.size() == 2) {
        if (args[1] == "--read-only")
            readOnly = true;
        else if (args[1] == "--read-write")
            readOnly = false;
        else
            return usageError("unknown option " + args[1]);
    }
    if (name.empty() || name.find(':') != std::string::npos)
        return usageError("a user name must not be empty nor hold \":\"");
    // Reading from stdin keeps the password out of the argument list, which other processes can
    // often see.
    std::string password;
    std::getline(std::cin, password);
    // getline removes the "\n" only; input with Windows line ends would otherwise leave a "\r" as
    // part of the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        return usageError("no password on stdin");
    nlohmann::json config = readConfigJson(configFile);
    if (!config.contains("users") || !config["users"].is_array())
        config["users"] = nlohmann::json::array();
    // Points into the JSON array. Appending may move the elements, so for a new user the pointer
    // is taken after push_back. If a name occurs twice, the last entry is the one changed.
    nlohmann::json* entry = nullptr;
    for (auto& user : config["users"]) {
        if (user.is_object() && user.value("name", "") == name)
            entry = &user;
    }
    if (!entry) {
        config["users"].push_back({{"name", name}, {"readOnly", false}});
        entry = &config["users"].back();
    }
    (*entry)["password"] = hashPassword(password);
    if (readOnly)
        (*entry)["readOnly"] = *readOnly;
    writeConfigJson(configFile, config);
    // The result is dropped; the call parses the file just written in the way serve does, so a
    // configuration the loader rejects makes this command fail instead of the next start.
    loadConfig(configFile);
    std::cerr << "brelolager-server: user \"" << name << "\" set in " << configFile.string()
              << "\n";
    return 0;
}

// Removes all entries with the name, duplicates included. An unknown name gives 1 and leaves the
// file unwritten.
int removeUser(const fs::path& configFile, const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usageError("remove-user needs a user name");
    nlohmann::json config = readConfigJson(configFile);
    if (!config.contains("users") || !config["users"].is_array())
        return usageError("no users in " + configFile.string());
    auto& users = config["users"];
    const auto before = users.size();
    // Runs backwards because erase moves the later elements down, and those have been checked by
    // then. With three users i takes 2, 1, 0; with none the body never runs, and the unsigned
    // index is not used after wrapping.
    for (size_t i = users.size(); i-- > 0;) {
        if (users[i].is_object() && users[i].value("name", "") == args[0])
            users.erase(i);
    }
    if (users.size() == before) {
        std::cerr << "brelolager-server: no user \"" << args[0] << "\"\n";
        return 1;
    }
    writeConfigJson(configFile, config);
    return 0;
}

// The database is created before the configuration names it, so a failed creation leaves the
// configuration as it was. An existing tenant of the same name is mapped to the new database.
int addTenant(const fs::path& configFile, const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return usageError("add-tenant needs a name and a database file");
    if (!isValidTenantName(args[0]))
        return usageError("a tenant name is lower case, begins with \"m\" and holds a-z, 0-9, _ "
                          "and - only");
    // A relative file is resolved against the folder of the configuration, unlike create-database,
    // which uses the current directory. The configuration stores the argument as typed.
    const DatabaseLocation database =
        parseDatabaseLocation(args[1], fs::absolute(configFile).parent_path());
    // An existing SQLite file is taken over unchanged. For PostgreSQL there is no file to test, so
    // createDatabase is called each time.
    if (database.isPostgres() || !fs::exists(database.file))
        createDatabase(database);
    nlohmann::json config = readConfigJson(configFile);
    config["tenants"][args[0]] = args[1];
    writeConfigJson(configFile, config);
    loadConfig(configFile);
    return 0;
}

// The text in single quotes for a POSIX shell.
std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Every configured database once: the default tenant's first, then the tenants'.
std::vector<std::pair<std::string, DatabaseLocation>> databasesOf(const ServerConfig& config)
{
    std::vector<std::pair<std::string, DatabaseLocation>> all = {{"", config.database}};
    for (const auto& [name, location] : config.tenants)
        all.emplace_back(name, location);
    std::vector<std::pair<std::string, DatabaseLocation>> distinct;
    std::set<std::string> seen;
    for (const auto& entry : all) {
        const DatabaseLocation& location = entry.second;
        // Links and ".." are resolved, so two spellings of one path give one key, even for a file
        // that does not exist yet. PostgreSQL strings are compared as text, so differently written
        // strings for one database count as two.
        const std::string key = location.isPostgres()
                                    ? "postgresql:" + location.postgres
                                    : fs::weakly_canonical(location.file).string();
        // The first entry for a key wins, so a database shared with the default tenant is listed
        // under the empty name.
        if (seen.insert(key).second)
            distinct.push_back(entry);
    }
    return distinct;
}

// Works in two passes: name clashes are found before the folder is created or anything is copied.
// The pg_dump commands go to stdout and the messages to stderr, so the commands can be redirected
// on their own.
int backup(const fs::path& configFile, const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usageError("backup needs the folder to write the copies into");
    const ServerConfig config = loadConfig(configFile);
    const fs::path folder = args[0];
    const auto databases = databasesOf(config);
    // A copy is named like its database, so a restore puts it back under the same name.
    std::map<fs::path, fs::path> copies;
    for (const auto& [tenant, location] : databases) {
        if (location.isPostgres())
            continue;
        const fs::path copy = folder / location.file.filename();
        // Shared databases are already merged, so a clash means two different files, such as
        // a/shop.db and b/shop.db, both bound for shop.db. emplace keeps the first entry, which
        // lets the message name both.
        if (!copies.emplace(copy, location.file).second)
            throw std::runtime_error(
                "the databases " + copies[copy].string() + " and " + location.file.string() +
                " have the same file name: their copies would overwrite each other");
    }
    fs::create_directories(folder);
    bool complete = true;
    for (const auto& [tenant, location] : databases) {
        const std::string which = tenant.empty() ? "the default tenant" : "tenant " + tenant;
        if (location.isPostgres()) {
            // A PostgreSQL database is left for the printed command, so the exit code becomes 1
            // and a script can tell that the folder does not hold everything.
            complete = false;
            std::cerr << "brelolager-server: the database of " << which
                      << " is on PostgreSQL and was not copied; back it up with pg_dump, as a "
                         "role that may read every table:\n";
            const fs::path dump = folder / ((tenant.empty() ? "default" : tenant) + ".pgdump");
            std::cout << "pg_dump --format=custom --file=" << shellQuoted(dump.string())
                      << " --dbname=" << shellQuoted(location.postgres) << "\n";
            continue;
        }
        const fs::path copy = folder / location.file.filename();
        const int pages = backupSqliteFile(location.file, copy);
        std::cerr << "brelolager-server: " << which << ": " << location.file.string()
                  << " copied to " << copy.string() << " (" << pages
                  << " pages, integrity check ok)\n";
    }
    return complete ? 0 : 1;
}

// Runs until a stop signal arrives or the server ends by itself. The order of the locals matters:
// they are destroyed in reverse, so the servers go before the API, metrics and databases handed to
// them.
int serve(const fs::path& configFile, const std::string& listen)
{
    if (!fs::exists(configFile))
        writeDemo(configFile);
    ServerConfig config = loadConfig(configFile);
    // Overrides the address for this run only; the configuration file is not changed.
    if (!listen.empty() && !parseListenAddress(listen, &config.host, &config.port))
        return usageError("--listen needs HOST:PORT");
    if (config.users.empty())
        std::cerr << "brelolager-server: no users configured; every request will be refused\n";
    for (const std::string& note : config.notes)
        std::cerr << "brelolager-server: " << note << "\n";

    // Block the stop signals before any thread starts, so only the waiting thread takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask. A thread with the signals unblocked could take one and end
    // the process by the default action, bypassing server.stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed would otherwise end the whole process;
    // ignored, the write fails with an error.
    std::signal(SIGPIPE, SIG_IGN);
    // Every open connection is a descriptor: allow as many as the system lets this process.
    rlimit descriptors{};
    // Raises the soft limit to the hard one, for example from 1024 to 4096. If that fails, the
    // server continues with the old limit.
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0 &&
        descriptors.rlim_cur < descriptors.rlim_max) {
        descriptors.rlim_cur = descriptors.rlim_max;
        setrlimit(RLIMIT_NOFILE, &descriptors);
    }

    // Owns the databases, one per distinct location; tenants holds plain pointers into it and must
    // not outlive it.
    std::map<std::string, std::unique_ptr<Database>> opened;
    std::map<std::string, Database*> tenants;
    auto open = [&](const std::string& tenant, const DatabaseLocation& location) {
        const std::string key = location.isPostgres()
                                    ? "postgresql:" + location.postgres
                                    : fs::weakly_canonical(location.file).string();
        // A new key yields an empty pointer, which triggers the opening. Tenants with the same
        // location thus share one Database object.
        auto& database = opened[key];
        if (!database)
            database = openDatabase(location, config.limits);
        tenants[tenant] = database.get();
    };
    open("", config.database);
    for (const auto& [name, location] : config.tenants)
        open(name, location);

    Metrics metrics;
    Authenticator authenticator(config.users);
    HttpApi api(tenants, metrics);
    HttpServer server(config.limits, {config.tlsCertificate, config.tlsKey}, authenticator, api,
                      metrics);
    std::string error;
    const int port = server.bind(config.host, config.port, &error);
    if (port < 0) {
        std::cerr << "brelolager-server: " << error << "\n";
        return 1;
    }
    std::optional<MonitoringServer> monitoring;
    if (!config.monitoringHost.empty()) {
        // Healthy when every database answers a small read within 2 s.
        auto healthy = [&opened] {
            bool all = true;
            // The call stands before "&& all" on purpose: the other way round, one failed database
            // would keep the rest from being asked.
            for (const auto& entry : opened)
                all = entry.second->answers(std::chrono::seconds(2)) && all;
            return all;
        };
        monitoring.emplace(metrics, healthy, BRELOLAGER_VERSION);
        const int monitoringPort =
            monitoring->bind(config.monitoringHost, config.monitoringPort, &error);
        if (monitoringPort < 0) {
            std::cerr << "brelolager-server: " << error << "\n";
            return 1;
        }
        monitoring->start();
        // An IPv6 address contains colons itself, so it needs brackets before the port: ::1 with
        // port 9090 is written [::1]:9090.
        const bool v6Monitoring = config.monitoringHost.find(':') != std::string::npos;
        std::cerr << "brelolager-server: /health and /metrics on http://"
                  << (v6Monitoring ? "[" : "") << config.monitoringHost << (v6Monitoring ? "]" : "")
                  << ":" << monitoringPort << "\n";
    }
    const bool v6 = config.host.find(':') != std::string::npos;
    std::printf("%s%s%s:%d\n", v6 ? "[" : "", config.host.c_str(), v6 ? "]" : "", port);
    // Output to a pipe is buffered, so without the flush a program waiting for the address line
    // would not see it while the server runs.
    std::fflush(stdout);
    std::cerr << "brelolager-server " << BRELOLAGER_VERSION << ": serving " << tenants.size()
              << " database(s) on " << (config.tlsCertificate.empty() ? "http" : "https") << "://"
              << config.host << ":" << port << "\n";

    // Starts after the last early return of serve, because destroying a std::thread that was not
    // joined terminates the process.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.run();
    // If run() ended without a signal, the stopper still waits in sigwait and join would hang.
    // This signal wakes it, and being blocked it does not end the process.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::cerr << "brelolager-server: stopped\n";
    return 0;
}

} // namespace

// Options of the program must precede the command; once a command is found, the remaining words
// are passed to it unread. In "--config c.json set-user anna --read-only" the last two reach
// setUser.
int main(int argc, char** argv)
{
    // Databases, their WAL and shared-memory files and the configuration hold passwords: every
    // file the server creates is the owner's alone.
    ::umask(077);
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path configFile;
    std::string listen;
    std::string command;
    std::vector<std::string> commandArgs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!command.empty()) {
            commandArgs.push_back(arg);
        } else if (arg == "--config" && i + 1 < args.size()) {
            configFile = args[++i];
        } else if (arg == "--listen" && i + 1 < args.size()) {
            listen = args[++i];
        } else if (arg == "--version") {
            std::cout << "brelolager-server " << BRELOLAGER_VERSION << "\n";
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg.rfind("--", 0) == 0) {
            // Also reached by --config or --listen as the last word, since they are accepted only
            // with a value after them.
            return usageError("unknown option " + arg);
        } else {
            command = arg;
        }
    }
    try {
        // Handled before the check for --config because it works without a configuration. The
        // targets are created in order, and an exception leaves the remaining ones uncreated.
        if (command == "create-database") {
            if (commandArgs.empty())
                return usageError("create-database needs a file name or a PostgreSQL "
                                  "connection string");
            for (const std::string& target : commandArgs)
                createDatabase(parseDatabaseLocation(target, fs::current_path()));
            return 0;
        }
        if (configFile.empty())
            return usageError("--config FILE is missing");
        if (command.empty())
            return serve(configFile, listen);
        if (command == "set-user")
            return setUser(configFile, commandArgs);
        if (command == "remove-user")
            return removeUser(configFile, commandArgs);
        if (command == "add-tenant")
            return addTenant(configFile, commandArgs);
        if (command == "backup")
            return backup(configFile, commandArgs);
        return usageError("unknown command " + command);
    } catch (const std::exception& e) {
        std::cerr << "brelolager-server: " << e.what() << "\n";
        return 1;
    }
}
