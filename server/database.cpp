/*
 * Chooses the engine behind a location: one with a PostgreSQL connection goes to PostgresDatabase,
 * any other is taken as an SQLite file. It also keeps the short memory of statement texts not to
 * be run quickly, guarded by a mutex.
 */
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

namespace {

constexpr auto kNotQuickFor = std::chrono::seconds(10);
constexpr size_t kMostNotQuick = 256;

} // namespace

bool NotQuickStatements::contains(const std::string& text) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_until.find(text);
    return found != m_until.end() && std::chrono::steady_clock::now() < found->second;
}

void NotQuickStatements::add(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    // A full map is emptied whole, so it holds at most 256 texts; those whose ten seconds still
    // run are forgotten with the rest.
    if (m_until.size() >= kMostNotQuick)
        m_until.clear();
    m_until[text] = std::chrono::steady_clock::now() + kNotQuickFor;
}

void Database::create(const DatabaseLocation& location)
{
    if (location.isPostgres())
        PostgresDatabase::create(location.postgres);
    else
        SqliteDatabase::createFile(location.file);
}

} // namespace brelo::server
