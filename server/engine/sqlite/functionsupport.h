#pragma once

#include "valueformat.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the SQL Server functions on SQLite share: reading their arguments, giving their results,
// and registering them on a connection.
namespace brelo::server::sqlitefunctions {

std::string_view textOf(sqlite3_value* value);
// Without blanks and tabs at either end.
std::string_view trimmed(std::string_view text);
std::vector<char32_t> charsOf(sqlite3_value* value);
bool anyNull(int argc, sqlite3_value** argv);

void resultText(sqlite3_context* context, const std::string& text);
void resultError(sqlite3_context* context, const std::string& message);
// The message of the last error a function gave on this thread: a statement's error that is
// this message is the server's own words.
const std::string& lastFunctionError();

// A text as a whole number or a float as SQL Server reads it; nothing when it does not read as
// one.
std::optional<int64_t> parseInteger(std::string_view text);
std::optional<double> parseReal(std::string_view text);
// A float as SQL Server writes it as text.
std::string floatText(double value);

using Function = void (*)(sqlite3_context*, int, sqlite3_value**);

struct Entry
{
    const char* name;
    int args;
    Function function;
    bool deterministic = true;
};

// Registers the functions on the connection with `userData`. Throws std::runtime_error.
void registerFunctions(sqlite3* db, void* userData, const std::vector<Entry>& entries);

// The functions of each kind (sqlservernumbers.cpp, sqlserverstrings.cpp, sqlserverdates.cpp).
std::vector<Entry> numberFunctions();
std::vector<Entry> stringFunctions();
std::vector<Entry> dateFunctions();
// CAST and CONVERT of a value to DATETIME, DATETIME2 or DATE: a text read in the style (0: any
// of 23, 103, 104, 108, 120), a date and time as it is; the stored form, DATE without its time.
void castToDateTime(sqlite3_context* context, sqlite3_value* value, const std::string& type,
                    int style, bool tryOnly);
// SUM and AVG, which keep SQL Server's types.
void registerAggregates(sqlite3* db);

} // namespace brelo::server::sqlitefunctions
