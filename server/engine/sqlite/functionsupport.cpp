/*
 * Moves values between SQLite and the SQL functions: arguments are read as text or characters,
 * results and errors are handed back, and a list of functions is put on a connection. An error
 * message is also kept per thread, so that lastFunctionError() can later be compared with what a
 * statement reports. The two parsers share trimmed() and give nothing for a text they cannot read
 * in full, instead of a partial value.
 */
#include "functionsupport.h"

#include "utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace brelo::server::sqlitefunctions {

std::string_view textOf(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    // The text is fetched before its length, since sqlite3_value_text() may convert the value and
    // change the byte count. NULL gives an empty view. The bytes belong to SQLite, so the view
    // must not outlive the value.
    return std::string_view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

void resultText(sqlite3_context* context, const std::string& text)
{
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

namespace {

thread_local std::string t_lastError;

} // namespace

void resultError(sqlite3_context* context, const std::string& message)
{
    t_lastError = message;
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

const std::string& lastFunctionError()
{
    return t_lastError;
}

bool anyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

std::vector<char32_t> charsOf(sqlite3_value* value)
{
    std::vector<char32_t> chars;
    decodeUtf8(textOf(value), &chars);
    return chars;
}

std::optional<int64_t> parseInteger(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Tested before the multiplication: up to this bound, value * 10 + 9 still fits in 64
        // bits, so the sum below cannot wrap.
        if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (negative) {
        // The negative side reaches one further, to 9223372036854775808. 0 - value wraps in
        // unsigned arithmetic, so that 5 becomes the bit pattern of -5.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
            return std::nullopt;
        return static_cast<int64_t>(0 - value);
    }
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return static_cast<int64_t>(value);
}

std::optional<double> parseReal(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    // strtod() would also take words such as inf and nan and hex numbers, which this filter keeps
    // out.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // A rest that was not read, as in 1.5e, or an overflow to infinity, as from 1e999, counts as
    // unreadable.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string floatText(double value)
{
    // SQL Server writes a float as text with at most 6 significant digits, in scientific form
    // with a three-digit exponent when it needs one.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    std::string text = buffer;
    // 1234567 is printed as 1.23457e+06 and leaves here as 1.23457e+006.
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        const char sign = text[e + 1];
        std::string digits = text.substr(e + 2);
        while (digits.size() < 3)
            digits.insert(digits.begin(), '0');
        text = text.substr(0, e) + 'e' + sign + digits;
    }
    return text;
}

void registerFunctions(sqlite3* db, void* userData, const std::vector<Entry>& entries)
{
    // SQLite may evaluate a deterministic function once for the same arguments within a statement,
    // so an entry whose result can change between calls must clear its flag.
    constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const Entry& entry : entries) {
        const int flags = entry.deterministic ? pure : SQLITE_UTF8 | SQLITE_INNOCUOUS;
        if (sqlite3_create_function_v2(db, entry.name, entry.args, flags, userData, entry.function,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot register the function ") + entry.name +
                                     ": " + sqlite3_errmsg(db));
    }
}

} // namespace brelo::server::sqlitefunctions
