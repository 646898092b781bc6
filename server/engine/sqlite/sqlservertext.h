#pragma once

struct sqlite3;

namespace brelo::server {

// Registers on a connection the text collation (kTextCollation, as TextCollator compares) and
// the functions that follow it (LIKE with SQL Server's pattern rules, UPPER and LOWER for all of
// Unicode, LEN without trailing blanks), the SQL Server operators and functions of
// sqlserverfunctions.h, and the exact sums of the stock table (exactsum.h). Every connection the
// server opens on a SQLite file needs them. Throws std::runtime_error.
void registerSqlServerText(sqlite3* db);

} // namespace brelo::server
