// SQL Server's arithmetic, aggregates and conversions on SQLite.

#include "functionsupport.h"

#include "utf8.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace brelo::server::sqlitefunctions {

namespace {

// A value as SQL Server sees it in arithmetic: an integer, a float, or text that has to be
// converted to the other operand's type.
struct Number
{
    // Tells which of the two values below is set; the other stays 0.
    bool isReal = false;
    int64_t integer = 0;
    double real = 0;
    // Integers beyond 2^53 may lose their last digits here, so arithmetic uses this only when an
    // operand is a float.
    double asReal() const { return isReal ? real : static_cast<double>(integer); }
};

// Converts a value for arithmetic whose other operand has type `other` (SQLITE_INTEGER or
// SQLITE_FLOAT). Returns an error message when it does not read as that type.
std::optional<std::string> toNumber(sqlite3_value* value, int other, Number* out)
{
    // Numbers keep their own type whatever `other` says; it matters for texts alone. NULL would
    // fall into the default branch and be reported as binary, so callers handle it first.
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
                   " to FLOAT";
        }
        if (const auto integer = parseInteger(text)) {
            out->integer = *integer;
            return std::nullopt;
        }
        return "conversion failed when converting the text " + quotedForMessage(text) + " to INT";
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
    // Tested before anything else, so NULL wins even over a division by zero or an unreadable
    // text.
    if (ta == SQLITE_NULL || tb == SQLITE_NULL)
        return sqlite3_result_null(context);
    // "+" joins even when both texts look like numbers: '1' + '2' is '12'.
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
    // This decides how a text operand is read: '5' + 1 gives the integer 6, '5' + 1.5 reads 5.0
    // and gives 6.5.
    if (ta == SQLITE_FLOAT || tb == SQLITE_FLOAT)
        target = SQLITE_FLOAT;
    Number a;
    Number b;
    if (auto problem = toNumber(argv[0], target, &a))
        return resultError(context, *problem);
    if (auto problem = toNumber(argv[1], target, &b))
        return resultError(context, *problem);
    // Integers are calculated without a detour through double, which keeps all 64 bits exact.
    if (!a.isReal && !b.isReal) {
        int64_t result = 0;
        bool overflow = false;
        switch (op) {
        case Op::Add:
            // The builtin reports a result that does not fit, where a plain signed addition would
            // be undefined.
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
            // The one quotient that does not fit in 64 bits. The remainder is refused as well,
            // because the processor may trap on it just the same.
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
        // fmod keeps the sign of the dividend like the integer remainder: -7.5 and 2 give -1.5.
        result = op == Op::Div ? x / y : std::fmod(x, y);
        break;
    }
    // Doubles overflow to infinity without any signal, so the result itself is examined.
    if (!std::isfinite(result))
        return resultError(context, "arithmetic overflow");
    sqlite3_result_double(context, result);
}

// AVG keeps the type of its values: over integers it is an integer (truncated), as on SQL Server.
struct AvgState
{
    // Set once a float has been seen and makes the result a float. SQLite hands out this state as
    // zeroed memory without running a constructor, so zero has to remain the right start for each
    // field.
    bool real = false;
    // After an error the remaining rows are ignored, so the first message stands.
    bool failed = false;
    // Values that went into the sums; NULLs are left out and so do not lower an average.
    int64_t count = 0;
    int64_t integerSum = 0;
    // Holds the integers too, because a float may still follow: 1, 2 and 2.5 leave 5.5 here, and 3
    // in the integer sum.
    double realSum = 0;
};

void avgStep(sqlite3_context* context, int, sqlite3_value** argv)
{
    // The first call for a group allocates the state, later calls return the same one. It is null
    // when memory runs out.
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
    // Caught here so that the message names SUM. Numbers and NULL go on to avgStep, as both
    // aggregates gather the same state.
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
    // Size 0 asks for the state without creating it, so a group without rows gives null here.
    auto* state = static_cast<AvgState*>(sqlite3_aggregate_context(context, 0));
    // Without rows, or with nothing but NULLs, the sum is NULL and not 0.
    if (!state || state->count == 0)
        return sqlite3_result_null(context);
    if (state->failed)
        return;
    if (state->real)
        return sqlite3_result_double(context, state->realSum);
    sqlite3_result_int64(context, state->integerSum);
}

// A row leaves the frame of SUM(...) OVER or AVG(...) OVER.
void inverseStep(sqlite3_context* context, int, sqlite3_value** argv)
{
    // Takes back what avgStep added for the same row, so a moving frame needs no new pass over its
    // rows. For a frame of two over 1, 2, 4 the sum 3 gains 4 and loses 1, giving 6.
    auto* state = static_cast<AvgState*>(sqlite3_aggregate_context(context, sizeof(AvgState)));
    if (!state || state->failed)
        return;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: {
        const int64_t value = sqlite3_value_int64(argv[0]);
        state->integerSum -= value;
        state->realSum -= static_cast<double>(value);
        --state->count;
        break;
    }
    case SQLITE_FLOAT:
        state->realSum -= sqlite3_value_double(argv[0]);
        --state->count;
        break;
    // NULL was never added or counted, so there is nothing to take back.
    default:
        break;
    }
}

void avgFinal(sqlite3_context* context)
{
    // Reads the state without changing it, which matters because it is also called for each row of
    // a window while the frame moves on.
    auto* state = static_cast<AvgState*>(sqlite3_aggregate_context(context, 0));
    if (!state || state->count == 0)
        return sqlite3_result_null(context);
    if (state->failed)
        return;
    if (state->real)
        return sqlite3_result_double(context, state->realSum / static_cast<double>(state->count));
    // Integer division cuts towards zero: the average of 1 and 2 is 3 / 2 = 1. The count cannot be
    // 0 here, as that case has already returned NULL.
    sqlite3_result_int64(context, state->integerSum / state->count);
}

// ROUND(x, n): n may be negative; halves away from zero; integers stay integers.
void roundFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(context);
    // SQL Server cuts instead of rounding when this argument is not 0; a 0 asks for normal
    // rounding and is accepted.
    if (argc == 3 && sqlite3_value_int64(argv[2]) != 0)
        return resultError(context, "ROUND with a third argument (truncation) is not supported");
    const int64_t digits = sqlite3_value_int64(argv[1]);
    // With -18 as the lower bound the unit below is at most 10^18, which still fits in 64 bits,
    // and so does twice the remainder.
    if (digits < -18 || digits > 15)
        return resultError(context, "ROUND: the number of digits is out of range");
    Number value;
    // A text is read as a float, so its result is a float too, even for '12'.
    if (auto problem = toNumber(argv[0], SQLITE_FLOAT, &value))
        return resultError(context, *problem);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        // An integer has no decimals to round.
        if (digits >= 0)
            return sqlite3_result_int64(context, value.integer);
        int64_t unit = 1;
        for (int64_t i = 0; i < -digits; ++i)
            unit *= 10;
        // The remainder has the sign of the value, hence the two tests below. ROUND(1250, -2) has
        // unit 100 and rest 50, so 1200 goes up to 1300; for -1250 the rest is -50 and the result
        // -1300.
        const int64_t rest = value.integer % unit;
        int64_t result = value.integer - rest;
        if (rest * 2 >= unit)
            result += unit;
        else if (rest * 2 <= -unit)
            result -= unit;
        return sqlite3_result_int64(context, result);
    }
    const double scale = std::pow(10.0, static_cast<double>(digits));
    // std::round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    sqlite3_result_double(context, std::round(value.real * scale) / scale);
}

// ABS and SIGN: a text must read as a number (SQLite would take 'abc' as 0 or NULL).
void absSign(sqlite3_context* context, sqlite3_value* value, bool sign)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return sqlite3_result_null(context);
    Number number;
    // Texts are read as floats so that decimals are accepted; the result is then a float as well.
    // For the other types the requested type makes no difference.
    if (auto problem = toNumber(
            value, sqlite3_value_type(value) == SQLITE_TEXT ? SQLITE_FLOAT : SQLITE_INTEGER,
            &number))
        return resultError(context, *problem);
    if (number.isReal) {
        const double x = number.real;
        // The difference of the two comparisons is 1, 0 or -1.
        return sqlite3_result_double(context, sign ? (x > 0) - (x < 0) : std::fabs(x));
    }
    const int64_t x = number.integer;
    if (sign)
        return sqlite3_result_int64(context, (x > 0) - (x < 0));
    // The smallest integer has no positive counterpart in 64 bits. SIGN has already been answered
    // above, so it still works for that value.
    if (x == std::numeric_limits<int64_t>::min())
        return resultError(context, "arithmetic overflow");
    sqlite3_result_int64(context, x < 0 ? -x : x);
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
    // Each failed conversion goes through here, so `try` is obeyed in one place. It only sets the
    // result; the caller still has to return.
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
            // The bound lies just below the largest 64-bit integer, about 9.22e18, because
            // converting a double outside the range is undefined. Written as a negation, the test
            // also catches NaN, for which any comparison is false.
            if (!(std::fabs(real) < 9.2e18))
                return fail("arithmetic overflow converting a float to " + type);
            // Decimals are cut and not rounded: 2.9 becomes 2 and -2.9 becomes -2.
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
        // Any value other than 0 is 1, so BIT needs no range and leaves before the check.
        if (type == "BIT")
            return sqlite3_result_int64(context, result != 0 ? 1 : 0);
        // TINYINT has no negative values on SQL Server. BIGINT gets the full 64 bits, so its check
        // cannot fail.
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
        // FLOAT and REAL skip this block and keep the value as it was read.
        if (type == "DECIMAL" || type == "NUMERIC" || type == "MONEY") {
            // MONEY has a fixed four decimals and ignores the given scale.
            const int64_t digits = type == "MONEY" ? 4 : scale;
            const double unit = std::pow(10.0, static_cast<double>(digits));
            // Shifts the wanted decimals before the point, rounds and shifts back: 12.375 with
            // scale 2 goes over 1237.5 and 1238 to 12.38. The result is still a double.
            result = std::round(result * unit) / unit;
            // Checked after rounding, since that can add a digit: DECIMAL(5,2) allows values below
            // 10^3, and 999.996 becomes 1000 and fails. A length of 0 means no check.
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
        // Lengths count characters, so the text is cut as code points; cutting bytes could split a
        // character in the middle.
        std::vector<char32_t> chars;
        decodeUtf8(text, &chars);
        // No length: 30 characters, as on SQL Server; MAX (-1): no limit.
        const size_t limit = length > 0    ? static_cast<size_t>(length)
                             : length == 0 ? 30
                                           : chars.size();
        if (chars.size() > limit) {
            // A text is shortened silently, but a number would change its value: 'abcdef' as
            // VARCHAR(3) is 'abc', while 12345 is an error.
            if (kind != SQLITE_TEXT)
                return fail("arithmetic overflow converting a number to " + type + "(" +
                            std::to_string(limit) + ")");
            chars.resize(limit);
        }
        // Fixed-length types are filled with blanks up to the limit; with MAX the limit is the
        // text's own length and nothing is added.
        if ((type == "NCHAR" || type == "CHAR") && chars.size() < limit)
            chars.resize(limit, U' ');
        return resultText(context, encodeUtf8(chars));
    }
    // CAST has no style, and style 0 accepts any of the known date forms.
    if (type == "DATETIME" || type == "DATETIME2" || type == "DATE")
        return castToDateTime(context, value, type, 0, tryOnly);
    // A type name not handled above is an error too, or NULL when `try` is set.
    fail("conversion to " + type + " is not supported by this server");
}

} // namespace

// The operators share one function, and the small lambdas fix which one is meant. "abs", "sign"
// and "round" take the place of SQLite's own functions of these names. SQLite tells functions
// apart by name and argument count, so ROUND is entered once for two and once for three arguments.
std::vector<Entry> numberFunctions()
{
    return {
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
    };
}

// Replaces SQLite's own SUM and AVG on this connection. They are registered here and not through a
// table because they need several callbacks. The final function is passed twice, for the end of a
// group and for the current value of a window, and both aggregates share inverseStep. A failure
// throws with SQLite's message.
void registerAggregates(sqlite3* db)
{
    // Equal input gives an equal result and there are no side effects, which these flags promise
    // to SQLite; a function that broke this must not use them.
    constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // Also as window functions (SUM(...) OVER (...)); the final step leaves the state as it is.
    if (sqlite3_create_window_function(db, "sum", 1, pure, nullptr, sumStep, sumFinal, sumFinal,
                                       inverseStep, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register SUM: ") + sqlite3_errmsg(db));
    if (sqlite3_create_window_function(db, "avg", 1, pure, nullptr, avgStep, avgFinal, avgFinal,
                                       inverseStep, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register AVG: ") + sqlite3_errmsg(db));
}

} // namespace brelo::server::sqlitefunctions
