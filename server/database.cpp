#include "database.h"

#include "postgresdatabase.h"
#include "sqlitedatabase.h"

namespace brelo::server {

std::unique_ptr<Database> Database::open(const DatabaseLocation& location, const Limits& limits)
{
    if (location.isPostgres())
        return std::make_unique<PostgresDatabase>(location.postgres, limits);
    return std::make_unique<SqliteDatabase>(location.file, limits);
}

void Database::create(const DatabaseLocation& location)
{
    if (location.isPostgres())
        PostgresDatabase::create(location.postgres);
    else
        SqliteDatabase::createFile(location.file);
}

} // namespace brelo::server
