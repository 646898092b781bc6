#pragma once

#include "sqltokens.h"

#include <map>
#include <string>
#include <vector>

// The passes of the translation, in the order translateSqlServer() runs them: first those every
// engine needs (sharedpasses.cpp), then the ones of the engine the statement is for
// (sqlitepass.cpp, postgrespass.cpp).
namespace brelo::server::translation {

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

// SQLite: texts that are no column compare by the text collation.
void addTextCollation(std::vector<Token>& tokens);

// PostgreSQL: texts compare by their keys, the functions are those of schema brelo; `columnOf`
// gets the result columns that show a grouped text column (TranslatedSql::columnOf).
void translateForPostgres(std::vector<Token>& tokens, std::map<std::string, std::string>* columnOf);

} // namespace brelo::server::translation
