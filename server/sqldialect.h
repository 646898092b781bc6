#pragma once

#include <map>
#include <string>
#include <vector>

namespace brelo::server {

// The engine a statement is translated for.
enum class SqlTarget
{
    Sqlite,
    PostgreSql
};

// A client statement in SQL Server syntax, rewritten for the engine.
struct TranslatedSql
{
    std::string text;                    // the statement for the engine
    std::vector<std::string> paramNames; // every :Name the statement uses, first use first;
                                         // on PostgreSQL :Name is $n, n its place here
    // On PostgreSQL: result column names as the client wrote them, by their lower-case form
    // (PostgreSQL folds unquoted names).
    std::map<std::string, std::string> writtenNames;
    // On PostgreSQL: result columns that show a grouped warehouse column through an aggregate,
    // by their lower-case name: the column's name (so the answer reports the column's kind).
    std::map<std::string, std::string> columnOf;
};

// Translates the SQL Server subset the client speaks on tokens: TOP n, UPDATE ... SET t.c = ...
// FROM t, u, [bracketed] names, N'...' literals, :Name parameters; + - * / % and the SQL Server
// functions become calls of the server's own functions (sqlserverfunctions.h, textcollation.h)
// that answer as SQL Server does, and texts that are no column compare by the text collation.
// Throws RequestError (422) for what it cannot translate, for a function or operator whose
// answer would differ from SQL Server's, and for more than one statement.
//
// For PostgreSQL the same steps run, and then texts compare through brelo.textkey() (the
// warehouse's text columns are known by name), LIKE becomes brelo.sqlserver_like(), GROUP BY and
// ORDER BY of a text column go by its key, and the functions are those of schema brelo
// (server/pgsql/functions.sql).
TranslatedSql translateSqlServer(const std::string& sql, SqlTarget target = SqlTarget::Sqlite);

} // namespace brelo::server
