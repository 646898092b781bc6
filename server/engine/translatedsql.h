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

} // namespace brelo::server
