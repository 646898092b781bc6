#pragma once

#include <string>

namespace brelo::server {

// The warehouse tables and their indexes, as one script for a fresh SQLite file. Declared types
// carry the column kinds the server reports (NVARCHAR(n) text, NTEXT memo, SMALLINT int16, INT
// int32, FLOAT double, DATETIME date-time, BIT boolean).
std::string warehouseSchemaSql();

constexpr int kSchemaVersion = 1;

} // namespace brelo::server
