#pragma once

#include "requesterror.h"

#include <string>

// A statement the database refused, in the server's own words, the same whichever engine refused
// it; the engine's own message goes to the log only (RequestError::detail).
namespace brelo::server::statementerror {

RequestError requiredColumn(const std::string& table, const std::string& column,
                            const std::string& raw);
// A check of a table failed; its name says which ("Regalplatz longer than 20 characters").
RequestError checkFailed(const std::string& check, const std::string& raw);
RequestError duplicateKey(const std::string& raw);
RequestError unknownTable(const std::string& name, const std::string& raw);
RequestError unknownColumn(const std::string& name, const std::string& raw);
RequestError ambiguousColumn(const std::string& name, const std::string& raw);
RequestError syntaxError(const std::string& raw);
RequestError wrongArguments(const std::string& function, const std::string& raw);
RequestError misusedAggregate(const std::string& raw);
RequestError valueCount(const std::string& raw);
RequestError subqueryColumns(const std::string& raw);
RequestError subqueryRows(const std::string& raw);
RequestError orderByColumn(const std::string& raw);
// A value that is no number, date and time or truth value of the type it is read as.
RequestError conversion(const std::string& text, const std::string& type, const std::string& raw);
RequestError divideByZero(const std::string& raw);
RequestError overflow(const std::string& raw);
// Whatever else the database refused.
RequestError refused(const std::string& raw);
RequestError busy(const std::string& raw);
RequestError failed(const std::string& raw);
RequestError tooLarge(const std::string& raw);
RequestError unreachable(const std::string& raw);
// A save whose whole work, its stock checks, inserts and key together, ran past the time limit of
// a statement (limits.statementTimeoutMs): it was stopped and nothing of it is written.
RequestError saveTooLong(int timeoutMs);

// The SQL Server name of a function as an engine names it ("brelo.sqlserver_left" is LEFT).
std::string functionName(std::string engineName);

} // namespace brelo::server::statementerror
