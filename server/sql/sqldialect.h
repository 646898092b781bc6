#pragma once

#include "knowntables.h"
#include "translatedsql.h"

#include <string>

namespace brelo::server {

// Translates the SQL Server subset the client speaks on tokens: TOP n, UPDATE ... SET t.c = ...
// FROM t, u, [bracketed] names, N'...' literals, :Name parameters; + - * / % and the SQL Server
// functions become calls of the server's own functions that answer as SQL Server does (each
// engine brings them: engine/sqlite registers them on its connections, engine/postgres has them
// in schema brelo), and texts that are no column compare by the text collation.
// Throws RequestError (422) for what it cannot translate, for a function or operator whose
// answer would differ from SQL Server's, and for more than one statement.
//
// For PostgreSQL the same steps run, and then texts compare through brelo.textkey() (the
// warehouse's text columns are known by name), LIKE becomes brelo.sqlserver_like(), GROUP BY and
// ORDER BY of a text column go by its key, and the functions are those of schema brelo
// (engine/postgres/sqlserver*.sql).
//
// `tables` are the database's tables (the warehouse's seven when not given): the statement's
// tables and columns are looked up there, and its answer's columns named and typed as SQL Server
// names and types them (TranslatedSql::columns).
TranslatedSql translateSqlServer(const std::string& sql, SqlTarget target = SqlTarget::Sqlite,
                                 const KnownTables* tables = nullptr);

} // namespace brelo::server
