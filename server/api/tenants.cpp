/*
 * Turns a configured text into a DatabaseLocation and acts on it. parseDatabaseLocation decides
 * once between PostgreSQL and a SQLite file by filling one of two fields; openDatabase and
 * createDatabase then branch on isPostgres() alone.
 */
#include "tenants.h"

#include "postgresdatabase.h"
#include "sqlitedatabase.h"

#include <regex>
#include <stdexcept>

namespace brelo::server {

namespace fs = std::filesystem;

DatabaseLocation parseDatabaseLocation(const std::string& text, const fs::path& folder)
{
    DatabaseLocation location;
    const auto startsWith = [&](const char* prefix) { return text.rfind(prefix, 0) == 0; };
    std::string connection;
    // Tested before the bare "postgresql:" prefix, which such a URL also begins with; the other
    // order would strip the scheme from it.
    if (startsWith("postgresql://") || startsWith("postgres://")) {
        connection = text;
        // user:password@ in the authority part
        const size_t authorityStart = text.find("//") + 2;
        const size_t authorityEnd = text.find_first_of("/?", authorityStart);
        // Without a "/" or "?" the end is npos, and the count still covers the rest of the text.
        const std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
        const size_t at = authority.rfind('@');
        // Only a colon before the last "@" counts: "anna:x@db" is refused, while "anna@db:5432"
        // passes, its colon belonging to the port.
        if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
            throw std::runtime_error(
                "the PostgreSQL connection string must not hold the password; put it into a "
                "passfile (PGPASSFILE) or PGPASSWORD");
        if (text.find("password=") != std::string::npos)
            throw std::runtime_error(
                "the PostgreSQL connection string must not hold the password; put it into a "
                "passfile (PGPASSFILE) or PGPASSWORD");
    } else if (startsWith("postgresql:")) {
        connection = text.substr(std::string("postgresql:").size());
        // Any mention of the word is refused, since libpq also accepts spaces around the equals
        // sign.
        if (connection.find("password") != std::string::npos)
            throw std::runtime_error(
                "the PostgreSQL connection string must not hold the password; put it into a "
                "passfile (PGPASSFILE) or PGPASSWORD");
    }
    if (!connection.empty()) {
        location.postgres = connection;
        return location;
    }
    const fs::path path = text;
    location.file = path.is_absolute() ? path : folder / path;
    return location;
}

bool isValidTenantName(const std::string& name)
{
    // Built once, on the first call. The whole name must match, so it has 1 to 63 characters.
    static const std::regex pattern("m[a-z0-9_-]{0,62}");
    return std::regex_match(name, pattern) && name != "dizuzaveriz";
}

std::unique_ptr<Database> openDatabase(const DatabaseLocation& location, const Limits& limits)
{
    if (location.isPostgres())
        return std::make_unique<PostgresDatabase>(location.postgres, limits);
    return std::make_unique<SqliteDatabase>(location.file, limits);
}

void createDatabase(const DatabaseLocation& location)
{
    if (location.isPostgres())
        PostgresDatabase::create(location.postgres);
    else
        SqliteDatabase::createFile(location.file);
}

} // namespace brelo::server
