/*
 * Turns the JSON configuration into a checked ServerConfig, and writes such JSON back to disk.
 * loadConfig() gets the parsed text from readConfigJson(), then checks one section after another
 * and stops at the first fault with a std::runtime_error. Sections that are absent leave the
 * defaults of ServerConfig in place, but the database and the list of users must be there. A
 * doubtful limit becomes a note instead of an error.
 */
#include "config.h"

#include "passwordhash.h"

#include <fstream>
#include <stdexcept>

namespace brelo::server {

namespace fs = std::filesystem;

// The results are written only once the whole text has passed, so a refused text leaves the
// caller's host and port as they were.
bool parseListenAddress(const std::string& text, std::string* host, int* port)
{
    // The last colon splits the text, as an IPv6 address holds colons itself: "[::1]:8080" gives
    // "[::1]" and "8080".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string h = text.substr(0, colon);
    if (h.front() == '[') {
        // A lone "[" ends here, since its last character is no "]"; so size() - 2 below cannot
        // wrap around.
        if (h.back() != ']')
            return false;
        h = h.substr(1, h.size() - 2);
    }
    const std::string p = text.substr(colon + 1);
    // At most five digits reach std::stoi, so it can neither throw nor overflow (99999 at most); a
    // sign or a blank is refused here too.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(p);
    if (value > 65535 || h.empty())
        return false;
    *host = h;
    *port = value;
    return true;
}

nlohmann::json readConfigJson(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the configuration " + file.string());
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("configuration " + file.string() +
                                 " is not valid JSON: " + e.what());
    }
}

void writeConfigJson(const fs::path& file, const nlohmann::json& config)
{
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
        out << config.dump(2) << '\n';
        // A full disk may show only when the buffer is written out; without this check the rename
        // would put a cut-off file in place of a good one. The end of the block then closes the
        // stream before the file is renamed.
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    fs::rename(temporary, file);
}

ServerConfig loadConfig(const fs::path& file)
{
    const nlohmann::json json = readConfigJson(file);
    // Made absolute first, because a bare "server.json" has no parent path; with /srv as the
    // working directory it gives the folder /srv.
    const fs::path folder = fs::absolute(file).parent_path();
    // Does not return: the checks below rely on the throw and go on to use the value as one that
    // has passed.
    auto fail = [&](const std::string& what) {
        throw std::runtime_error("configuration " + file.string() + ": " + what);
    };
    if (!json.is_object())
        fail("must be a JSON object");
    auto resolve = [&](const nlohmann::json& value, const std::string& key) {
        if (!value.is_string() || value.get<std::string>().empty())
            fail("\"" + key + "\" must be a file name");
        const fs::path path = value.get<std::string>();
        return path.is_absolute() ? path : folder / path;
    };

    ServerConfig config;
    // json is const, and nlohmann leaves operator[] on a const object undefined for a key that is
    // absent; so here and in the sections below contains() has to come first.
    if (json.contains("listen")) {
        if (!json["listen"].is_string() ||
            !parseListenAddress(json["listen"].get<std::string>(), &config.host, &config.port))
            fail("\"listen\" must be \"host:port\"");
    }
    if (!json.contains("database"))
        fail("\"database\" (the default tenant's file) is missing");
    // Takes two forms: a text, or an object such as {"postgresql": "host=db"}, which is handed on
    // as "postgresql:host=db". An object without that text is no string either and so fails at the
    // second check.
    const auto location = [&](const nlohmann::json& value, const std::string& key) {
        if (value.is_object() && value.contains("postgresql") && value["postgresql"].is_string())
            return parseDatabaseLocation("postgresql:" + value["postgresql"].get<std::string>(),
                                         folder);
        if (!value.is_string() || value.get<std::string>().empty())
            fail("\"" + key + "\" must be a file name or a PostgreSQL connection string");
        try {
            return parseDatabaseLocation(value.get<std::string>(), folder);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("configuration " + file.string() + ": \"" + key +
                                     "\": " + e.what());
        }
    };
    config.database = location(json["database"], "database");

    if (json.contains("tenants")) {
        if (!json["tenants"].is_object())
            fail("\"tenants\" must be an object of name and file");
        for (const auto& [name, value] : json["tenants"].items()) {
            if (!isValidTenantName(name))
                fail("tenant name \"" + name +
                     "\" must be lower case, begin with \"m\" and hold a-z, 0-9, _ and - only");
            config.tenants[name] = location(value, "tenants." + name);
        }
    }

    // Without this section monitoringHost stays empty and monitoring is off; with it an address is
    // required.
    if (json.contains("monitoring")) {
        const auto& monitoring = json["monitoring"];
        if (!monitoring.is_object() || !monitoring.contains("listen") ||
            !monitoring["listen"].is_string() ||
            !parseListenAddress(monitoring["listen"].get<std::string>(), &config.monitoringHost,
                                &config.monitoringPort))
            fail("\"monitoring\" must be {\"listen\": \"host:port\"}");
    }
    if (json.contains("tls")) {
        const auto& tls = json["tls"];
        // One without the other is refused, so a loaded configuration names both files or neither.
        if (!tls.is_object() || !tls.contains("certificate") || !tls.contains("key"))
            fail("\"tls\" needs \"certificate\" and \"key\"");
        config.tlsCertificate = resolve(tls["certificate"], "tls.certificate");
        config.tlsKey = resolve(tls["key"], "tls.key");
    }

    if (!json.contains("users") || !json["users"].is_array())
        fail("\"users\" must be a list");
    for (const auto& user : json["users"]) {
        if (!user.is_object() || !user.contains("name") || !user["name"].is_string() ||
            !user.contains("password") || !user["password"].is_string())
            fail("every user needs \"name\" and \"password\" (a hash)");
        UserEntry entry;
        entry.name = user["name"].get<std::string>();
        entry.passwordHash = user["password"].get<std::string>();
        if (entry.name.empty() || entry.name.find(':') != std::string::npos)
            fail("a user name must not be empty nor hold \":\"");
        // Only whether the hash can be parsed matters here, so no place for a result is given; the
        // entry keeps the text as it was written.
        if (!parsePasswordHash(entry.passwordHash, nullptr))
            fail("the password of user \"" + entry.name +
                 "\" is not a pbkdf2-sha256 hash; set it with the set-user command");
        if (user.contains("readOnly")) {
            if (!user["readOnly"].is_boolean())
                fail("\"readOnly\" must be true or false");
            entry.readOnly = user["readOnly"].get<bool>();
        }
        // Compares with the entries accepted so far, byte for byte: "anna" and "Anna" are two
        // users.
        for (const auto& other : config.users) {
            if (other.name == entry.name)
                fail("user \"" + entry.name + "\" is listed twice");
        }
        config.users.push_back(entry);
    }

    if (json.contains("limits")) {
        const auto& limits = json["limits"];
        if (!limits.is_object())
            fail("\"limits\" must be an object");
        // An absent key keeps the default that target already holds. The type comes from the
        // pointer, so one lambda serves int and size_t fields. A value such as 5000.0 is refused,
        // as nlohmann reads it as a floating-point number.
        auto number = [&](const char* key, auto* target, long long minimum) {
            if (!limits.contains(key))
                return;
            if (!limits[key].is_number_integer() || limits[key].get<long long>() < minimum)
                fail(std::string("limits.") + key + " must be a whole number of at least " +
                     std::to_string(minimum));
            *target =
                static_cast<std::remove_pointer_t<decltype(target)>>(limits[key].get<long long>());
        };
        number("maxBodyBytes", &config.limits.maxBodyBytes, 1024);
        number("maxResultBytes", &config.limits.maxResultBytes, 1024);
        number("statementTimeoutMs", &config.limits.statementTimeoutMs, 1);
        number("threads", &config.limits.threads, 2);
        number("reportNice", &config.limits.reportNice, 0);
        // number() knows a lower bound only, so the upper end is checked afterwards.
        if (config.limits.reportNice > 19)
            fail("limits.reportNice must be a whole number from 0 to 19");
        if (limits.contains("reportIdle")) {
            if (!limits["reportIdle"].is_boolean())
                fail("limits.reportIdle must be true or false");
            config.limits.reportIdle = limits["reportIdle"].get<bool>();
        }
        number("headerTimeoutMs", &config.limits.headerTimeoutMs, 100);
        number("idleTimeoutMs", &config.limits.idleTimeoutMs, 100);
        number("minBodyBytesPerSecond", &config.limits.minBodyBytesPerSecond, 1);
        number("maxConnections", &config.limits.maxConnections, 1);
        number("maxConnectionsPerAddress", &config.limits.maxConnectionsPerAddress, 1);
        number("maxStatementsPerUser", &config.limits.maxStatementsPerUser, 1);
        // Looked at only when the file sets the limit: 63 adds a note, 64 does not, and loading
        // goes on either way.
        if (limits.contains("maxStatementsPerUser") &&
            config.limits.maxStatementsPerUser < Limits::kFewStatementsPerUser)
            config.notes.push_back(
                "limits.maxStatementsPerUser " +
                std::to_string(config.limits.maxStatementsPerUser) +
                " counts all clients of one database user together: while one of them has that "
                "many long statements at work, the others of that user get 503");
        number("statementQueueMs", &config.limits.statementQueueMs, 0);
    }
    return config;
}

} // namespace brelo::server
