/*
 * Builds the errors a client gets when its statement or save fails, each pairing a fixed HTTP
 * status with wording that does not depend on the engine. Nearly all pass through one of two
 * helpers: refusal() for faults of the statement or its values (422, or 413 for size), and
 * ofDatabase() for trouble of the database itself (503). The functions keep no state and return
 * the error rather than throw it, so the caller decides when to raise it.
 */
#include "statementerror.h"

#include "asciitext.h"
#include "valueformat.h"

namespace brelo::server::statementerror {

namespace {

// For errors the client can cure by changing what it sends; these do not go through the database
// failure count. `raw` travels only as the detail and must stay out of `text`.
RequestError refusal(int status, const std::string& text, const std::string& raw)
{
    return RequestError(status, text).withDetail(raw);
}

// The database itself failed, stayed busy or cannot be reached (counted for the metrics).
RequestError ofDatabase(int status, const std::string& text, const std::string& raw)
{
    return RequestError::ofDatabase(status, text).withDetail(raw);
}

} // namespace

RequestError requiredColumn(const std::string& table, const std::string& column,
                            const std::string& raw)
{
    return refusal(422, "the column " + column + " of " + table + " needs a value (not NULL)", raw);
}

// The check's name goes into the message as it is, so renaming a check changes what the client
// reads.
RequestError checkFailed(const std::string& check, const std::string& raw)
{
    return refusal(422, "the value does not fit its column: " + check, raw);
}

RequestError duplicateKey(const std::string& raw)
{
    return refusal(422, "a row with this key exists already", raw);
}

RequestError unknownTable(const std::string& name, const std::string& raw)
{
    return refusal(422, "unknown table " + name, raw);
}

RequestError unknownColumn(const std::string& name, const std::string& raw)
{
    return refusal(422, "unknown column " + name, raw);
}

RequestError ambiguousColumn(const std::string& name, const std::string& raw)
{
    return refusal(422, "ambiguous column name " + name, raw);
}

RequestError syntaxError(const std::string& raw)
{
    return refusal(422, "syntax error in the statement", raw);
}

RequestError wrongArguments(const std::string& function, const std::string& raw)
{
    return refusal(422, "the function " + function + " does not take these arguments", raw);
}

RequestError misusedAggregate(const std::string& raw)
{
    return refusal(422,
                   "an aggregate (COUNT, SUM, ...) stands where it is not allowed, or a column "
                   "of the SELECT list is neither grouped nor aggregated",
                   raw);
}

RequestError valueCount(const std::string& raw)
{
    return refusal(422, "the number of values does not match the number of columns", raw);
}

RequestError subqueryColumns(const std::string& raw)
{
    return refusal(422, "a query used as a value must give one column", raw);
}

RequestError subqueryRows(const std::string& raw)
{
    return refusal(422, "a query used as a value gave more than one row", raw);
}

RequestError orderByColumn(const std::string& raw)
{
    return refusal(422, "ORDER BY names a column the answer does not have", raw);
}

RequestError conversion(const std::string& text, const std::string& type, const std::string& raw)
{
    // Compared with the exact wording, article included, since `type` is also printed as part of
    // the sentence. Any other spelling falls through to the general form below, which adds "the
    // text".
    if (type == "a date and time")
        return refusal(422,
                       "conversion failed when converting " + quotedForMessage(text) +
                           " to a date and time",
                       raw);
    return refusal(
        422, "conversion failed when converting the text " + quotedForMessage(text) + " to " + type,
        raw);
}

RequestError divideByZero(const std::string& raw)
{
    return refusal(422, "divide by zero", raw);
}

RequestError overflow(const std::string& raw)
{
    return refusal(422, "arithmetic overflow", raw);
}

RequestError refused(const std::string& raw)
{
    return refusal(422, "the database refused the statement", raw);
}

RequestError busy(const std::string& raw)
{
    return ofDatabase(503, "the database is busy, please try again", raw);
}

RequestError failed(const std::string& raw)
{
    return ofDatabase(503, "the database failed", raw);
}

RequestError tooLarge(const std::string& raw)
{
    return refusal(413, "a value of the statement is larger than the database takes", raw);
}

RequestError unreachable(const std::string& raw)
{
    return ofDatabase(503, "the database cannot be reached", raw);
}

// Has no engine message to attach and bypasses ofDatabase() despite its 503. The text promises
// that nothing was written, so the save must be rolled back before this is reported.
RequestError saveTooLong(int timeoutMs)
{
    return RequestError(503, "the save ran past its time limit of " + std::to_string(timeoutMs) +
                                 " ms; nothing of it was written");
}

std::string functionName(std::string engineName)
{
    // The order matters: "sqlserver_" comes to the front only once "brelo." is gone.
    // "Brelo.sqlserver_len()" becomes "sqlserver_len()", then "len()", and LEN at the end. The
    // match ignores case, and a name without either prefix stays whole.
    for (const char* prefix : {"brelo.", "sqlserver_"})
        if (asciiLower(engineName).rfind(prefix, 0) == 0)
            engineName.erase(0, std::string(prefix).size());
    // The test for empty comes first because back() on an empty string is undefined; a name of
    // parentheses alone ends up empty.
    while (!engineName.empty() && (engineName.back() == ')' || engineName.back() == '('))
        engineName.pop_back();
    return asciiUpper(engineName);
}

} // namespace brelo::server::statementerror
