#include "sqlserverfunctions.h"

#include "likepattern.h"
#include "textcollation.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::server {

namespace {

std::string_view textOf(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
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

void resultError(sqlite3_context* context, const std::string& message)
{
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

bool anyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

std::string encodeUtf8(const std::vector<char32_t>& chars, size_t from = 0,
                       size_t count = std::string::npos)
{
    std::string out;
    const size_t end =
        count == std::string::npos ? chars.size() : std::min(chars.size(), from + count);
    for (size_t i = from; i < end; ++i) {
        const char32_t c = chars[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<char32_t> charsOf(sqlite3_value* value)
{
    std::vector<char32_t> chars;
    decodeUtf8(textOf(value), &chars);
    return chars;
}

// --- numbers ------------------------------------------------------------------------------

// A value as SQL Server sees it in arithmetic: an integer, a float, or text that has to be
// converted to the other operand's type.
struct Number
{
    bool isReal = false;
    int64_t integer = 0;
    double real = 0;
    double asReal() const { return isReal ? real : static_cast<double>(integer); }
};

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
        if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (negative) {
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
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string quotedForMessage(std::string_view text)
{
    if (text.size() > 40)
        return "'" + std::string(text.substr(0, 40)) + "...'";
    return "'" + std::string(text) + "'";
}

// Converts a value for arithmetic whose other operand has type `other` (SQLITE_INTEGER or
// SQLITE_FLOAT). Returns an error message when it does not read as that type.
std::optional<std::string> toNumber(sqlite3_value* value, int other, Number* out)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        out->integer = sqlite3_value_int64(value);
        return std::nullopt;
    case SQLITE_FLOAT:
        out->isReal = true;
        out->real = sqlite3_value_double(value);
        return std::nullopt;
    case SQLITE_TEXT: {
        const std::string_view text = textOf(value);
        if (other == SQLITE_FLOAT) {
            if (const auto real = parseReal(text)) {
                out->isReal = true;
                out->real = *real;
                return std::nullopt;
            }
            return "conversion failed when converting the text " + quotedForMessage(text) +
                   " to a float";
        }
        if (const auto integer = parseInteger(text)) {
            out->integer = *integer;
            return std::nullopt;
        }
        return "conversion failed when converting the text " + quotedForMessage(text) +
               " to an integer";
    }
    default:
        return std::string("binary values cannot be used in arithmetic");
    }
}

enum class Op
{
    Add,
    Sub,
    Mul,
    Div,
    Mod
};

void arithmetic(sqlite3_context* context, sqlite3_value** argv, Op op)
{
    const int ta = sqlite3_value_type(argv[0]);
    const int tb = sqlite3_value_type(argv[1]);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL)
        return sqlite3_result_null(context);
    if (ta == SQLITE_TEXT && tb == SQLITE_TEXT) {
        if (op == Op::Add) {
            std::string joined(textOf(argv[0]));
            joined += textOf(argv[1]);
            return resultText(context, joined);
        }
        return resultError(context, "the operator is not defined for two texts");
    }
    // The number's type wins over text (SQL Server's type precedence); float over integer.
    int target = SQLITE_INTEGER;
    if (ta == SQLITE_FLOAT || tb == SQLITE_FLOAT)
        target = SQLITE_FLOAT;
    Number a;
    Number b;
    if (auto problem = toNumber(argv[0], target, &a))
        return resultError(context, *problem);
    if (auto problem = toNumber(argv[1], target, &b))
        return resultError(context, *problem);
    if (!a.isReal && !b.isReal) {
        int64_t result = 0;
        bool overflow = false;
        switch (op) {
        case Op::Add:
            overflow = __builtin_add_overflow(a.integer, b.integer, &result);
            break;
        case Op::Sub:
            overflow = __builtin_sub_overflow(a.integer, b.integer, &result);
            break;
        case Op::Mul:
            overflow = __builtin_mul_overflow(a.integer, b.integer, &result);
            break;
        case Op::Div:
        case Op::Mod:
            if (b.integer == 0)
                return resultError(context, "divide by zero");
            if (a.integer == std::numeric_limits<int64_t>::min() && b.integer == -1)
                overflow = true;
            else
                result = op == Op::Div ? a.integer / b.integer : a.integer % b.integer;
            break;
        }
        if (overflow)
            return resultError(context, "arithmetic overflow");
        return sqlite3_result_int64(context, result);
    }
    const double x = a.asReal();
    const double y = b.asReal();
    double result = 0;
    switch (op) {
    case Op::Add:
        result = x + y;
        break;
    case Op::Sub:
        result = x - y;
        break;
    case Op::Mul:
        result = x * y;
        break;
    case Op::Div:
    case Op::Mod:
        if (y == 0)
            return resultError(context, "divide by zero");
        result = op == Op::Div ? x / y : std::fmod(x, y);
        break;
    }
    if (!std::isfinite(result))
        return resultError(context, "arithmetic overflow");
    sqlite3_result_double(context, result);
}

// AVG keeps the type of its values: over integers it is an integer (truncated), as on SQL Server.
struct AvgState
{
    bool real = false;
    bool failed = false;
    int64_t count = 0;
    int64_t integerSum = 0;
    double realSum = 0;
};

void avgStep(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* state = static_cast<AvgState*>(sqlite3_aggregate_context(context, sizeof(AvgState)));
    if (!state || state->failed)
        return;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER: {
        const int64_t value = sqlite3_value_int64(argv[0]);
        if (__builtin_add_overflow(state->integerSum, value, &state->integerSum)) {
            state->failed = true;
            return resultError(context, "arithmetic overflow in AVG");
        }
        state->realSum += static_cast<double>(value);
        break;
    }
    case SQLITE_FLOAT:
        state->real = true;
        state->realSum += sqlite3_value_double(argv[0]);
        break;
    default:
        state->failed = true;
        return resultError(context, "AVG needs numbers");
    }
    ++state->count;
}

// SUM over texts is an error on SQL Server; SQLite would add what reads as a number.
void sumStep(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT || sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        auto* state = static_cast<AvgState*>(sqlite3_aggregate_context(context, sizeof(AvgState)));
        if (state && !state->failed) {
            state->failed = true;
            resultError(context, "SUM needs numbers");
        }
        return;
    }
    avgStep(context, argc, argv);
}

void sumFinal(sqlite3_context* context)
{
    auto* state = static_cast<AvgState*>(sqlite3_aggregate_context(context, 0));
    if (!state || state->count == 0)
        return sqlite3_result_null(context);
    if (state->failed)
        return;
    if (state->real)
        return sqlite3_result_double(context, state->realSum);
    sqlite3_result_int64(context, state->integerSum);
}

void avgFinal(sqlite3_context* context)
{
    auto* state = static_cast<AvgState*>(sqlite3_aggregate_context(context, 0));
    if (!state || state->count == 0)
        return sqlite3_result_null(context);
    if (state->failed)
        return;
    if (state->real)
        return sqlite3_result_double(context, state->realSum / static_cast<double>(state->count));
    sqlite3_result_int64(context, state->integerSum / state->count);
}

// ROUND(x, n): n may be negative; halves away from zero; integers stay integers.
void roundFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(context);
    if (argc == 3 && sqlite3_value_int64(argv[2]) != 0)
        return resultError(context, "ROUND with a third argument (truncation) is not supported");
    const int64_t digits = sqlite3_value_int64(argv[1]);
    if (digits < -18 || digits > 15)
        return resultError(context, "ROUND: the number of digits is out of range");
    Number value;
    if (auto problem = toNumber(argv[0], SQLITE_FLOAT, &value))
        return resultError(context, *problem);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        if (digits >= 0)
            return sqlite3_result_int64(context, value.integer);
        int64_t unit = 1;
        for (int64_t i = 0; i < -digits; ++i)
            unit *= 10;
        const int64_t rest = value.integer % unit;
        int64_t result = value.integer - rest;
        if (rest * 2 >= unit)
            result += unit;
        else if (rest * 2 <= -unit)
            result -= unit;
        return sqlite3_result_int64(context, result);
    }
    const double scale = std::pow(10.0, static_cast<double>(digits));
    sqlite3_result_double(context, std::round(value.real * scale) / scale);
}

// ABS and SIGN: a text must read as a number (SQLite would take 'abc' as 0 or NULL).
void absSign(sqlite3_context* context, sqlite3_value* value, bool sign)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return sqlite3_result_null(context);
    Number number;
    if (auto problem = toNumber(
            value, sqlite3_value_type(value) == SQLITE_TEXT ? SQLITE_FLOAT : SQLITE_INTEGER,
            &number))
        return resultError(context, *problem);
    if (number.isReal) {
        const double x = number.real;
        return sqlite3_result_double(context, sign ? (x > 0) - (x < 0) : std::fabs(x));
    }
    const int64_t x = number.integer;
    if (sign)
        return sqlite3_result_int64(context, (x > 0) - (x < 0));
    if (x == std::numeric_limits<int64_t>::min())
        return resultError(context, "arithmetic overflow");
    sqlite3_result_int64(context, x < 0 ? -x : x);
}

// --- conversion ---------------------------------------------------------------------------

std::string floatText(double value)
{
    // SQL Server writes a float as text with at most 6 significant digits, in scientific form
    // with a three-digit exponent when it needs one.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    std::string text = buffer;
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

// sqlserver_cast(value, type, length, scale, try): CAST and CONVERT to the types a statement may
// plausibly name. `try` gives NULL instead of an error (TRY_CAST, TRY_CONVERT).
void castFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const std::string type(textOf(argv[1]));
    const int64_t length = sqlite3_value_int64(argv[2]);
    const int64_t scale = sqlite3_value_int64(argv[3]);
    const bool tryOnly = sqlite3_value_int(argv[4]) != 0;
    sqlite3_value* value = argv[0];
    const int kind = sqlite3_value_type(value);
    if (kind == SQLITE_NULL)
        return sqlite3_result_null(context);
    auto fail = [&](const std::string& message) {
        if (tryOnly)
            return sqlite3_result_null(context);
        resultError(context, message);
    };

    if (type == "INT" || type == "BIGINT" || type == "SMALLINT" || type == "TINYINT" ||
        type == "BIT") {
        int64_t result = 0;
        if (kind == SQLITE_INTEGER) {
            result = sqlite3_value_int64(value);
        } else if (kind == SQLITE_FLOAT) {
            const double real = sqlite3_value_double(value);
            if (!(std::fabs(real) < 9.2e18))
                return fail("arithmetic overflow converting a float to " + type);
            result = static_cast<int64_t>(std::trunc(real));
        } else if (kind == SQLITE_TEXT) {
            const auto parsed = parseInteger(textOf(value));
            if (!parsed)
                return fail("conversion failed when converting the text " +
                            quotedForMessage(textOf(value)) + " to " + type);
            result = *parsed;
        } else {
            return fail("binary values cannot be converted to " + type);
        }
        if (type == "BIT")
            return sqlite3_result_int64(context, result != 0 ? 1 : 0);
        const int64_t low = type == "INT"        ? std::numeric_limits<int32_t>::min()
                            : type == "SMALLINT" ? std::numeric_limits<int16_t>::min()
                            : type == "TINYINT"  ? 0
                                                 : std::numeric_limits<int64_t>::min();
        const int64_t high = type == "INT"        ? std::numeric_limits<int32_t>::max()
                             : type == "SMALLINT" ? std::numeric_limits<int16_t>::max()
                             : type == "TINYINT"  ? 255
                                                  : std::numeric_limits<int64_t>::max();
        if (result < low || result > high)
            return fail("arithmetic overflow converting to " + type);
        return sqlite3_result_int64(context, result);
    }
    if (type == "FLOAT" || type == "REAL" || type == "DECIMAL" || type == "NUMERIC" ||
        type == "MONEY") {
        double result = 0;
        if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) {
            result = sqlite3_value_double(value);
        } else if (kind == SQLITE_TEXT) {
            const auto parsed = parseReal(textOf(value));
            if (!parsed)
                return fail("conversion failed when converting the text " +
                            quotedForMessage(textOf(value)) + " to " + type);
            result = *parsed;
        } else {
            return fail("binary values cannot be converted to " + type);
        }
        if (type == "DECIMAL" || type == "NUMERIC" || type == "MONEY") {
            const int64_t digits = type == "MONEY" ? 4 : scale;
            const double unit = std::pow(10.0, static_cast<double>(digits));
            result = std::round(result * unit) / unit;
            if (type != "MONEY" && length > 0 &&
                std::fabs(result) >= std::pow(10.0, static_cast<double>(length - scale)))
                return fail("arithmetic overflow converting to " + type + "(" +
                            std::to_string(length) + "," + std::to_string(scale) + ")");
        }
        return sqlite3_result_double(context, result);
    }
    if (type == "NVARCHAR" || type == "VARCHAR" || type == "NCHAR" || type == "CHAR") {
        std::string text;
        if (kind == SQLITE_INTEGER)
            text = std::to_string(sqlite3_value_int64(value));
        else if (kind == SQLITE_FLOAT)
            text = floatText(sqlite3_value_double(value));
        else if (kind == SQLITE_TEXT)
            text = std::string(textOf(value));
        else
            return fail("binary values cannot be converted to " + type);
        std::vector<char32_t> chars;
        decodeUtf8(text, &chars);
        // No length: 30 characters, as on SQL Server; MAX (-1): no limit.
        const size_t limit = length > 0    ? static_cast<size_t>(length)
                             : length == 0 ? 30
                                           : chars.size();
        if (chars.size() > limit) {
            if (kind != SQLITE_TEXT)
                return fail("arithmetic overflow converting a number to " + type + "(" +
                            std::to_string(limit) + ")");
            chars.resize(limit);
        }
        if ((type == "NCHAR" || type == "CHAR") && chars.size() < limit)
            chars.resize(limit, U' ');
        return resultText(context, encodeUtf8(chars));
    }
    fail("conversion to " + type + " is not supported by this server");
}

// --- strings ------------------------------------------------------------------------------

TextCollator* collatorOf(sqlite3_context* context)
{
    return static_cast<TextCollator*>(sqlite3_user_data(context));
}

// Where `needle` starts in `haystack` at or after `from`, comparing as the collation does
// character by character; npos when nowhere.
size_t findChars(const TextCollator& collator, const std::vector<char32_t>& haystack,
                 const std::vector<char32_t>& needle, size_t from)
{
    if (needle.empty() || needle.size() > haystack.size())
        return std::string::npos;
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && collator.sameChar(haystack[i + k], needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

void concatFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    std::string result;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_FLOAT)
            result += floatText(sqlite3_value_double(argv[i]));
        else if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            result += textOf(argv[i]);
    }
    resultText(context, result);
}

void leftRight(sqlite3_context* context, sqlite3_value** argv, bool left)
{
    if (anyNull(2, argv))
        return sqlite3_result_null(context);
    const int64_t count = sqlite3_value_int64(argv[1]);
    if (count < 0)
        return resultError(context,
                           std::string("invalid length passed to ") + (left ? "LEFT" : "RIGHT"));
    const auto chars = charsOf(argv[0]);
    const size_t n = std::min(chars.size(), static_cast<size_t>(count));
    resultText(context, encodeUtf8(chars, left ? 0 : chars.size() - n, n));
}

void substringFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const int64_t start = sqlite3_value_int64(argv[1]);
    const int64_t length = sqlite3_value_int64(argv[2]);
    if (length < 0)
        return resultError(context, "invalid length passed to SUBSTRING");
    const auto chars = charsOf(argv[0]);
    // Positions before the first character count but yield nothing.
    const int64_t end = start + length; // exclusive, 1-based
    const int64_t from = std::max<int64_t>(start, 1);
    if (end <= from || from > static_cast<int64_t>(chars.size()))
        return resultText(context, std::string());
    resultText(context,
               encodeUtf8(chars, static_cast<size_t>(from - 1), static_cast<size_t>(end - from)));
}

void charindexFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(context);
    const auto needle = charsOf(argv[0]);
    const auto haystack = charsOf(argv[1]);
    int64_t start = argc == 3 ? sqlite3_value_int64(argv[2]) : 1;
    if (start < 1)
        start = 1;
    const size_t found =
        findChars(*collatorOf(context), haystack, needle, static_cast<size_t>(start - 1));
    sqlite3_result_int64(context, found == std::string::npos ? 0 : static_cast<int64_t>(found) + 1);
}

void replaceFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const auto haystack = charsOf(argv[0]);
    const auto needle = charsOf(argv[1]);
    const auto replacement = charsOf(argv[2]);
    if (needle.empty())
        return resultText(context, std::string(textOf(argv[0])));
    std::vector<char32_t> result;
    size_t i = 0;
    for (;;) {
        const size_t found = findChars(*collatorOf(context), haystack, needle, i);
        if (found == std::string::npos)
            break;
        result.insert(result.end(), haystack.begin() + static_cast<long>(i),
                      haystack.begin() + static_cast<long>(found));
        result.insert(result.end(), replacement.begin(), replacement.end());
        i = found + needle.size();
    }
    result.insert(result.end(), haystack.begin() + static_cast<long>(i), haystack.end());
    resultText(context, encodeUtf8(result));
}

void reverseFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(1, argv))
        return sqlite3_result_null(context);
    auto chars = charsOf(argv[0]);
    std::reverse(chars.begin(), chars.end());
    resultText(context, encodeUtf8(chars));
}

void replicate(sqlite3_context* context, const std::string& unit, int64_t count)
{
    if (count < 0)
        return sqlite3_result_null(context);
    if (unit.size() * static_cast<size_t>(count) > 8000 * 4)
        return resultError(context, "REPLICATE/SPACE: the result is too long");
    std::string result;
    for (int64_t i = 0; i < count; ++i)
        result += unit;
    resultText(context, result);
}

void datalengthFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return sqlite3_result_null(context);
    case SQLITE_INTEGER: {
        const int64_t value = sqlite3_value_int64(argv[0]);
        const bool small = value >= std::numeric_limits<int32_t>::min() &&
                           value <= std::numeric_limits<int32_t>::max();
        return sqlite3_result_int64(context, small ? 4 : 8);
    }
    case SQLITE_FLOAT:
        return sqlite3_result_int64(context, 8);
    case SQLITE_BLOB:
        return sqlite3_result_int64(context, sqlite3_value_bytes(argv[0]));
    default: {
        // Text columns are NVARCHAR: two bytes per UTF-16 code unit, trailing blanks included.
        int64_t units = 0;
        for (const char c : textOf(argv[0])) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte & 0xC0) != 0x80)
                ++units;
            if ((byte & 0xF8) == 0xF0)
                ++units;
        }
        return sqlite3_result_int64(context, units * 2);
    }
    }
}

// --- dates --------------------------------------------------------------------------------

// A date and time as the database stores it: "YYYY-MM-DD HH:MM:SS[.zzz]".
struct DateTime
{
    int64_t days = 0; // since 1970-01-01
    int64_t millis = 0;
};

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}

int64_t daysInMonth(int64_t y, int64_t m)
{
    static const int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

std::optional<DateTime> parseDateTime(std::string_view text)
{
    text = trimmed(text);
    auto digits = [&](size_t pos, size_t count, int64_t* out) {
        if (pos + count > text.size())
            return false;
        int64_t value = 0;
        for (size_t i = pos; i < pos + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        *out = value;
        return true;
    };
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    size_t pos = 0;
    if (digits(0, 4, &y) && text.size() >= 10 && text[4] == '-' && digits(5, 2, &mo) &&
        text[7] == '-' && digits(8, 2, &d)) {
        pos = 10;
    } else if (digits(0, 4, &y) && digits(4, 2, &mo) && digits(6, 2, &d) &&
               (text.size() == 8 || text[8] == ' ' || text[8] == 'T')) {
        pos = 8;
    } else {
        return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || y < 1753)
        return std::nullopt;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T')
            return std::nullopt;
        ++pos;
        if (!digits(pos, 2, &h) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
            !digits(pos + 3, 2, &mi))
            return std::nullopt;
        pos += 5;
        if (pos < text.size()) {
            if (text[pos] != ':' || !digits(pos + 1, 2, &s))
                return std::nullopt;
            pos += 3;
            if (pos < text.size()) {
                if (text[pos] != '.')
                    return std::nullopt;
                ++pos;
                int64_t scale = 100;
                for (; pos < text.size(); ++pos) {
                    if (text[pos] < '0' || text[pos] > '9')
                        return std::nullopt;
                    ms += (text[pos] - '0') * scale;
                    scale /= 10;
                }
            }
        }
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
    }
    return DateTime{daysFromCivil(y, mo, d), ((h * 60 + mi) * 60 + s) * 1000 + ms};
}

std::string formatDateTime(const DateTime& value)
{
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(value.days, &y, &m, &d);
    const int64_t ms = value.millis;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60));
    std::string text = buffer;
    if (ms % 1000 != 0) {
        std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(ms % 1000));
        text += buffer;
    }
    return text;
}

std::optional<DateTime> dateTimeOf(sqlite3_context* context, sqlite3_value* value)
{
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        if (auto parsed = parseDateTime(textOf(value)))
            return parsed;
    }
    resultError(context, "conversion failed when converting " + quotedForMessage(textOf(value)) +
                             " to a date and time");
    return std::nullopt;
}

void getdateFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int64_t millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const DateTime value{daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                         ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 +
                             millis};
    resultText(context, formatDateTime(value));
}

// The date parts the translation passes, already in their long names.
enum class Part
{
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Week,
    Weekday,
    Hour,
    Minute,
    Second,
    Millisecond,
    Unknown
};

Part partOf(std::string_view name)
{
    static const std::pair<const char*, Part> parts[] = {{"year", Part::Year},
                                                         {"quarter", Part::Quarter},
                                                         {"month", Part::Month},
                                                         {"dayofyear", Part::DayOfYear},
                                                         {"day", Part::Day},
                                                         {"week", Part::Week},
                                                         {"weekday", Part::Weekday},
                                                         {"hour", Part::Hour},
                                                         {"minute", Part::Minute},
                                                         {"second", Part::Second},
                                                         {"millisecond", Part::Millisecond}};
    for (const auto& [text, part] : parts)
        if (name == text)
            return part;
    return Part::Unknown;
}

void dateaddFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const Part part = partOf(textOf(argv[0]));
    if (sqlite3_value_type(argv[1]) == SQLITE_TEXT && !parseInteger(textOf(argv[1])))
        return resultError(context, "DATEADD needs a whole number");
    const int64_t n = sqlite3_value_int64(argv[1]);
    auto value = dateTimeOf(context, argv[2]);
    if (!value)
        return;
    auto addMonths = [&](int64_t months) {
        int64_t y = 0, m = 0, d = 0;
        civilFromDays(value->days, &y, &m, &d);
        const int64_t total = y * 12 + (m - 1) + months;
        y = total / 12;
        m = total % 12 + 1;
        d = std::min(d, daysInMonth(y, m));
        value->days = daysFromCivil(y, m, d);
    };
    int64_t millis = 0;
    switch (part) {
    case Part::Year:
        addMonths(n * 12);
        break;
    case Part::Quarter:
        addMonths(n * 3);
        break;
    case Part::Month:
        addMonths(n);
        break;
    case Part::DayOfYear:
    case Part::Day:
    case Part::Weekday:
        value->days += n;
        break;
    case Part::Week:
        value->days += n * 7;
        break;
    case Part::Hour:
        millis = n * 3600000;
        break;
    case Part::Minute:
        millis = n * 60000;
        break;
    case Part::Second:
        millis = n * 1000;
        break;
    case Part::Millisecond:
        millis = n;
        break;
    case Part::Unknown:
        return resultError(context, "DATEADD: this date part is not supported");
    }
    int64_t total = value->millis + millis;
    value->days += total / 86400000;
    total %= 86400000;
    if (total < 0) {
        total += 86400000;
        value->days -= 1;
    }
    value->millis = total;
    resultText(context, formatDateTime(*value));
}

int64_t partValue(const DateTime& value, Part part)
{
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(value.days, &y, &m, &d);
    switch (part) {
    case Part::Year:
        return y;
    case Part::Quarter:
        return (m - 1) / 3 + 1;
    case Part::Month:
        return m;
    case Part::DayOfYear:
        return value.days - daysFromCivil(y, 1, 1) + 1;
    case Part::Day:
        return d;
    case Part::Hour:
        return value.millis / 3600000;
    case Part::Minute:
        return value.millis / 60000 % 60;
    case Part::Second:
        return value.millis / 1000 % 60;
    case Part::Millisecond:
        return value.millis % 1000;
    default:
        return 0;
    }
}

void datepartFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(2, argv))
        return sqlite3_result_null(context);
    const Part part = partOf(textOf(argv[0]));
    if (part == Part::Unknown || part == Part::Week || part == Part::Weekday)
        return resultError(context, "DATEPART: this date part depends on the language settings "
                                    "and is not supported");
    const auto value = dateTimeOf(context, argv[1]);
    if (value)
        sqlite3_result_int64(context, partValue(*value, part));
}

// DATEDIFF counts the boundaries of the part crossed between the two moments.
void datediffFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const Part part = partOf(textOf(argv[0]));
    const auto a = dateTimeOf(context, argv[1]);
    if (!a)
        return;
    const auto b = dateTimeOf(context, argv[2]);
    if (!b)
        return;
    int64_t result = 0;
    switch (part) {
    case Part::Year:
        result = partValue(*b, Part::Year) - partValue(*a, Part::Year);
        break;
    case Part::Quarter:
        result = (partValue(*b, Part::Year) * 4 + partValue(*b, Part::Quarter)) -
                 (partValue(*a, Part::Year) * 4 + partValue(*a, Part::Quarter));
        break;
    case Part::Month:
        result = (partValue(*b, Part::Year) * 12 + partValue(*b, Part::Month)) -
                 (partValue(*a, Part::Year) * 12 + partValue(*a, Part::Month));
        break;
    case Part::DayOfYear:
    case Part::Day:
        result = b->days - a->days;
        break;
    case Part::Hour:
        result = (b->days * 24 + b->millis / 3600000) - (a->days * 24 + a->millis / 3600000);
        break;
    case Part::Minute:
        result = (b->days * 1440 + b->millis / 60000) - (a->days * 1440 + a->millis / 60000);
        break;
    case Part::Second:
        result = (b->days * 86400 + b->millis / 1000) - (a->days * 86400 + a->millis / 1000);
        break;
    case Part::Millisecond:
        result = (b->days * 86400000 + b->millis) - (a->days * 86400000 + a->millis);
        break;
    default:
        return resultError(context, "DATEDIFF: this date part depends on the language settings "
                                    "and is not supported");
    }
    sqlite3_result_int64(context, result);
}

void datePartShortcut(sqlite3_context* context, sqlite3_value* value, Part part)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const auto parsed = dateTimeOf(context, value);
    if (parsed)
        sqlite3_result_int64(context, partValue(*parsed, part));
}

} // namespace

void registerSqlServerFunctions(sqlite3* db, TextCollator* collator)
{
    constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    struct Entry
    {
        const char* name;
        int args;
        Function function;
        bool deterministic = true;
    };
    const Entry entries[] = {
        {"sqlserver_add", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { arithmetic(c, v, Op::Add); }},
        {"sqlserver_sub", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { arithmetic(c, v, Op::Sub); }},
        {"sqlserver_mul", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { arithmetic(c, v, Op::Mul); }},
        {"sqlserver_div", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { arithmetic(c, v, Op::Div); }},
        {"sqlserver_mod", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { arithmetic(c, v, Op::Mod); }},
        {"sqlserver_cast", 5, castFunction},
        {"abs", 1, [](sqlite3_context* c, int, sqlite3_value** v) { absSign(c, v[0], false); }},
        {"sign", 1, [](sqlite3_context* c, int, sqlite3_value** v) { absSign(c, v[0], true); }},
        {"round", 2, roundFunction},
        {"round", 3, roundFunction},
        {"concat", -1, concatFunction},
        {"sqlserver_left", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { leftRight(c, v, true); }},
        {"sqlserver_right", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { leftRight(c, v, false); }},
        {"substring", 3, substringFunction},
        {"charindex", 2, charindexFunction},
        {"charindex", 3, charindexFunction},
        {"replace", 3, replaceFunction},
        {"reverse", 1, reverseFunction},
        {"replicate", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) {
             if (anyNull(2, v))
                 return sqlite3_result_null(c);
             replicate(c, std::string(textOf(v[0])), sqlite3_value_int64(v[1]));
         }},
        {"space", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) {
             if (anyNull(1, v))
                 return sqlite3_result_null(c);
             replicate(c, " ", sqlite3_value_int64(v[0]));
         }},
        {"datalength", 1, datalengthFunction},
        {"getdate", 0, getdateFunction, false},
        {"sqlserver_dateadd", 3, dateaddFunction},
        {"sqlserver_datediff", 3, datediffFunction},
        {"sqlserver_datepart", 2, datepartFunction},
        {"year", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) { datePartShortcut(c, v[0], Part::Year); }},
        {"month", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) {
             datePartShortcut(c, v[0], Part::Month);
         }},
        {"day", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) { datePartShortcut(c, v[0], Part::Day); }},
    };
    for (const Entry& entry : entries) {
        const int flags = entry.deterministic ? pure : SQLITE_UTF8 | SQLITE_INNOCUOUS;
        if (sqlite3_create_function_v2(db, entry.name, entry.args, flags, collator, entry.function,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot register the function ") + entry.name +
                                     ": " + sqlite3_errmsg(db));
    }
    if (sqlite3_create_function_v2(db, "sum", 1, pure, nullptr, nullptr, sumStep, sumFinal,
                                   nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register SUM: ") + sqlite3_errmsg(db));
    if (sqlite3_create_function_v2(db, "avg", 1, pure, nullptr, nullptr, avgStep, avgFinal,
                                   nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register AVG: ") + sqlite3_errmsg(db));
}

} // namespace brelo::server
