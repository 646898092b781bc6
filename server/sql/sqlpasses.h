#pragma once

#include "knowntables.h"
#include "sqltokens.h"
#include "translatedsql.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The passes of the translation, in the order translateSqlServer() runs them: first those every
// engine needs (sharedpasses.cpp), then the ones of the engine the statement is for
// (sqlitepass.cpp, postgrespass.cpp).
namespace brelo::server::translation {

// The type CAST and CONVERT name: its name, length (-1 for MAX) and scale.
struct CastType
{
    std::string name;
    long long length = 0;
    long long scale = 0;
};
// Reads "type[(n[, s])]" from tokens[k...]; returns the index after it. Refuses a type the
// server does not convert to.
size_t readCastType(const std::vector<Token>& tokens, size_t k, CastType* type);
SqlType typeOfCast(const CastType& type);

// Runs first, on the statement as the client wrote it: the columns of its answer named and
// typed as SQL Server names and types them (refused where a type cannot be known), the type of
// the value of every CAST and CONVERT (Token::valueType), and the refusals SQL Server gives for
// unknown tables and columns, for a value given to an identity column and for a column of a
// grouped query that is neither grouped nor aggregated. Rewrites what
// SQL Server reads otherwise than the engines: `name = value` in a SELECT list (an alias), a
// text as alias, and an INSERT without columns into a table with an identity column (SQL Server
// leaves the identity out), a value stored into a column of another type and a text compared
// with a number or a date and time (CAST to that type, as SQL Server converts them).
std::vector<ResultColumn> typeStatement(std::vector<Token>& tokens, const KnownTables& tables);

// SQLite syntax that SQL Server does not have, and operators whose precedence differs between
// the two.
void refuseForeignSyntax(const std::vector<Token>& tokens);
// SELECT [DISTINCT|ALL] TOP n -> SELECT ... LIMIT n at the end of that SELECT.
void translateTop(std::vector<Token>& tokens);
// UPDATE t SET t.c = u.c FROM t, u WHERE ... -> UPDATE t SET c = u.c FROM u WHERE ...
void translateUpdateFrom(std::vector<Token>& tokens);
// SQL Server's functions as the server's own that answer alike; others refused.
void translateFunctions(std::vector<Token>& tokens);
// + - * / % as calls of SQL Server's arithmetic.
void translateOperators(std::vector<Token>& tokens);
// A collation the statement names: byte for byte, ours, or refused.
void translateCollationNames(std::vector<Token>& tokens);

// Names of the server's own tables (brelo_...) are not for a client's statement.
void refuseServerNames(const std::vector<Token>& tokens);
// The client's heading refresh, which has nothing to do where the database keeps the ledger's
// headings in step (derivedpasses.cpp).
bool isHeadingRefresh(const std::vector<Token>& tokens);
// A SELECT of the ledger that only sums Menge per group of its grouping columns reads the stock
// table instead.
void readStockTable(std::vector<Token>& tokens, SqlTarget target);
// SQLite: a SELECT of Artikel with a top-level "Artikelnummer LIKE pattern" becomes the statement
// narrowed by the article search index (`tokens` are changed into it); what the engine needs to
// choose it. Nothing when the statement has no such form (`tokens` stay).
std::optional<TranslatedSql::Narrowed> narrowArticleSearch(std::vector<Token>& tokens);

// SQLite: texts that are no column compare by the text collation.
void addTextCollation(std::vector<Token>& tokens);

// PostgreSQL: texts compare by their keys, the functions are those of schema brelo.
void translateForPostgres(std::vector<Token>& tokens);
// PostgreSQL, after translateForPostgres: whether a LIKE's pattern or escape is a parameter.
bool likePatternIsParameter(const std::vector<Token>& tokens);
// PostgreSQL, after translateForPostgres: each LIKE whose pattern is a parameter alone (and
// that has no escape) becomes brelo.sqlserver_like_plain; gives those parameters' names.
std::vector<std::string> plainLikeParameters(std::vector<Token>& tokens);

} // namespace brelo::server::translation
