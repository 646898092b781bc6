#pragma once

#include "valueformat.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brelo::server {

// The engine a statement is translated for.
enum class SqlTarget
{
    Sqlite,
    PostgreSql
};

// A column of a query's answer, named and typed as SQL Server names and types it.
struct ResultColumn
{
    std::string name; // the alias, the column as written, or empty for an expression
    ColumnKind kind;
};

// A client statement in SQL Server syntax, rewritten for the engine.
struct TranslatedSql
{
    std::string text;                    // the statement for the engine
    std::vector<std::string> paramNames; // every :Name the statement uses, first use first;
                                         // on PostgreSQL :Name is $n, n its place here
    // The columns of the answer of a SELECT, in order (a * as the columns it stands for);
    // empty for a statement without answer.
    std::vector<ResultColumn> columns;
    // On PostgreSQL: names as the client wrote them, by their lower-case form (PostgreSQL folds
    // unquoted names), for the messages that name them.
    std::map<std::string, std::string> writtenNames;
    // On PostgreSQL: a LIKE's pattern is a parameter. A plan made once for every value would
    // turn the pattern into its expression again for every row it reads, and could not choose
    // between the trigram index and reading the table for the value at hand: the statement is
    // planned with its values on every run.
    bool planWithValues = false;

    // On SQLite: the statement narrowed by the article search index (deriveddata.h), for the
    // engine to run instead when the LIKE pattern holds 3 plain characters in a row (the index
    // knows trigrams only).
    struct Narrowed
    {
        std::string text;
        std::string param;                  // the pattern's parameter, or
        std::optional<std::string> literal; // the pattern as the statement writes it
        std::optional<std::string> escape;  // the LIKE's ESCAPE character, if it has one
    };
    std::optional<Narrowed> narrowed;
};

} // namespace brelo::server
