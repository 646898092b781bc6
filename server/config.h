#pragma once

#include "authenticator.h"
#include "serverlimits.h"
#include "tenants.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brelo::server {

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
    // /health and /metrics; off while the host is empty.
    std::string monitoringHost;
    int monitoringPort = 0;
    // What the server should say at start about the file (a value that may not be meant).
    std::vector<std::string> notes;
};

// "host:port" or "[v6-address]:port"; port 0 to 65535.
bool parseListenAddress(const std::string& text, std::string* host, int* port);

// Reads and checks the configuration; relative file names are taken from the file's folder.
// Throws std::runtime_error with a clear text.
ServerConfig loadConfig(const std::filesystem::path& file);

nlohmann::json readConfigJson(const std::filesystem::path& file);
// Writes through a temporary file and a rename, readable by the owner only.
void writeConfigJson(const std::filesystem::path& file, const nlohmann::json& config);

} // namespace brelo::server
