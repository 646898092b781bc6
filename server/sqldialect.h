#pragma once

#include <string>
#include <vector>

namespace brelo::server {

// A client statement in SQL Server syntax, rewritten for SQLite.
struct TranslatedSql
{
    std::string text;                    // the SQLite statement
    std::vector<std::string> paramNames; // every :Name the statement uses, first use first
};

// Translates the SQL Server subset the client speaks on tokens: TOP n, UPDATE ... SET t.c = ...
// FROM t, u, [bracketed] names, N'...' literals, :Name parameters; + - * / % and the SQL Server
// functions become calls of the server's own functions (sqlserverfunctions.h, textcollation.h)
// that answer as SQL Server does, and texts that are no column compare by the text collation.
// Throws RequestError (422) for what it cannot translate, for a function or operator whose
// answer would differ from SQL Server's, and for more than one statement.
TranslatedSql translateSqlServer(const std::string& sql);

} // namespace brelo::server
