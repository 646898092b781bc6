#pragma once

struct sqlite3;

namespace brelo::server {

// SQL Server's arithmetic and functions where SQLite's own would answer differently, under the
// names the dialect translation calls: sqlserver_add/_sub/_mul/_div/_mod (NULL rule, "+" joins
// texts, a text meets a number only when it reads as one, division by zero is an error),
// sqlserver_cast(value, type, length, scale), and the functions CONCAT, LEFT, RIGHT, SUBSTRING,
// CHARINDEX, REPLACE, REVERSE, REPLICATE, SPACE, DATALENGTH, ROUND, AVG, GETDATE, DATEADD,
// DATEDIFF, DATEPART, YEAR, MONTH, DAY. Throws std::runtime_error.
class TextCollator;
void registerSqlServerFunctions(sqlite3* db, TextCollator* collator);

} // namespace brelo::server
