#pragma once

#include "valueformat.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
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
    // On PostgreSQL: the statement with PostgreSQL's own LIKE over the folded texts
    // (brelo.sqlserver_like_plain) where a LIKE's pattern is one of these parameters, for the
    // engine to run instead when each of their values is a plain pattern (isPlainLikePattern).
    // The trigram index finds its trigrams from such a LIKE faster than from the regular
    // expression the other form turns the pattern into.
    struct PlainLike
    {
        std::string text;
        std::vector<std::string> params;
    };
    std::optional<PlainLike> plainLike;
    // The text to run on PostgreSQL with these parameter values (by name; null for NULL): with
    // PostgreSQL's own LIKE where the values of its patterns allow.
    const std::string&
    postgresText(const std::map<std::string, std::optional<std::string>>& values) const;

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

// A LIKE pattern of ASCII letters and digits, % and _ alone (what a search for an article
// number's digits sends): PostgreSQL's LIKE over the texts folded to lower case answers it as
// SQL Server does, as nothing in it is a set, an escape or a character that folds otherwise.
inline bool isPlainLikePattern(std::string_view pattern)
{
    for (const char c : pattern) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '%' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

inline const std::string&
TranslatedSql::postgresText(const std::map<std::string, std::optional<std::string>>& values) const
{
    if (!plainLike)
        return text;
    for (const std::string& name : plainLike->params) {
        const auto found = values.find(name);
        if (found == values.end() || !found->second || !isPlainLikePattern(*found->second))
            return text;
    }
    return plainLike->text;
}

} // namespace brelo::server
