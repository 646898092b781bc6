#pragma once

#include "database.h"
#include "serverlimits.h"

#include <filesystem>
#include <memory>
#include <string>

namespace brelo::server {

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

// Tenant names are lower case, begin with "m" and hold a-z, 0-9, "_" and "-" only.
bool isValidTenantName(const std::string& name);

// Opens the database the location names (a SQLite file or a PostgreSQL database). Throws
// std::runtime_error with a clear text.
std::unique_ptr<Database> openDatabase(const DatabaseLocation& location, const Limits& limits);
// Creates the warehouse schema: a new SQLite file, or the tables, functions and roles in an
// existing PostgreSQL database (made current when it holds an earlier form).
void createDatabase(const DatabaseLocation& location);

} // namespace brelo::server
