#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brelo::server {

struct UserEntry
{
    std::string name;
    std::string passwordHash;
    bool readOnly = false;
};

struct Limits
{
    size_t maxBodyBytes = 1024 * 1024;
    size_t maxResultBytes = 256 * 1024 * 1024;
    int statementTimeoutMs = 30000;
    int threads = 32; // database workers
    // The connection side.
    int headerTimeoutMs = 10000;       // a request head must be complete within this
    int idleTimeoutMs = 15000;         // an idle keep-alive connection is closed after this
    int minBodyBytesPerSecond = 10000; // after a grace of headerTimeoutMs
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 500;
    // Fair database work.
    int maxStatementsPerUser = 4; // running at once per database user
    int statementQueueMs = 2000;  // how long a request waits for one of them before 503
};

// Where a tenant's database lives: a SQLite file, or a PostgreSQL database given as a libpq
// connection string ("postgresql://user@host:port/name" or "host=... dbname=..."). The
// PostgreSQL password is never part of it: libpq takes it from a passfile or PGPASSWORD.
struct DatabaseLocation
{
    std::filesystem::path file;
    std::string postgres;

    bool isPostgres() const { return !postgres.empty(); }
    // For logs and messages: the file, or the connection string.
    std::string describe() const { return isPostgres() ? postgres : file.string(); }
};

// A command-line or configuration text as a location; `folder` resolves relative file names.
// Throws std::runtime_error for a PostgreSQL connection string that holds a password.
DatabaseLocation parseDatabaseLocation(const std::string& text,
                                       const std::filesystem::path& folder);

struct ServerConfig
{
    std::string host = "127.0.0.1";
    int port = 8080;
    DatabaseLocation database;                       // the default tenant's
    std::map<std::string, DatabaseLocation> tenants; // name -> its database
    std::filesystem::path tlsCertificate;            // both empty: plain HTTP
    std::filesystem::path tlsKey;
    std::vector<UserEntry> users;
    Limits limits;
};

// Tenant names are lower case, begin with "m" and hold a-z, 0-9, "_" and "-" only.
bool isValidTenantName(const std::string& name);

// "host:port" or "[v6-address]:port"; port 0 to 65535.
bool parseListenAddress(const std::string& text, std::string* host, int* port);

// Reads and checks the configuration; relative file names are taken from the file's folder.
// Throws std::runtime_error with a clear text.
ServerConfig loadConfig(const std::filesystem::path& file);

nlohmann::json readConfigJson(const std::filesystem::path& file);
// Writes through a temporary file and a rename, readable by the owner only.
void writeConfigJson(const std::filesystem::path& file, const nlohmann::json& config);

} // namespace brelo::server
