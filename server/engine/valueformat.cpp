/*
 * Carries values between the engine's form, JSON and the values given to a statement, led by the
 * kind of the column. On the way out convertValue() makes a typed cell of an engine value and
 * appendJsonCell() writes it; on the way in valueForColumn() checks a JSON value and turns it into
 * an SqlValue. Dates pass through one reader, splitDateTime(), and one writer, formatParts(), in
 * both directions: the wire form has a T between date and time, the stored form a blank. A value
 * that does not fit is reported by false or a problem text. The functions share no changing state.
 */
#include "valueformat.h"

#include "asciitext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace brelo::server {

namespace {

// Compares with the ASCII range, so neither the locale nor a negative char (a byte of a longer
// UTF-8 character) matters.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The `count` digits at `pos` as a number; false when they are not all there.
bool digitsAt(std::string_view text, size_t pos, size_t count, int* value)
{
    // Checked before any character is read, so callers may ask for digits past the end of the
    // text. `*value` is written only on success.
    if (pos + count > text.size())
        return false;
    int result = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i]))
            return false;
        result = result * 10 + (text[i] - '0');
    }
    *value = result;
    return true;
}

// The longest value, -9223372036854775808, has 20 characters and fits the buffer, so the result's
// error code need not be looked at.
void appendInteger(std::string& out, int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Writes the shortest digits that read back as the same double, whatever the locale.
void appendDouble(std::string& out, double value)
{
    // JSON has no infinity and no NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;
    // Keeps a double recognisable as one: 5 is written "5.0", while "0.5" and "1e+30" stay as they
    // are.
    if (text.find_first_of(".eE") == std::string_view::npos)
        out += ".0";
}

// Splits "YYYY-MM-DD[( |T)HH:MM[:SS[.f...]]]" into its parts; false when it is not one.
bool splitDateTime(std::string_view text, DateTimeParts* parts)
{
    // The length is tested first, so the fixed positions 4 and 7 exist. On false, `parts` may be
    // half filled and must not be used.
    if (text.size() < 10 || !digitsAt(text, 0, 4, &parts->year) || text[4] != '-' ||
        !digitsAt(text, 5, 2, &parts->month) || text[7] != '-' ||
        !digitsAt(text, 8, 2, &parts->day))
        return false;
    // Only the rough range: how many days the month has is left to isCalendarDate().
    if (parts->month < 1 || parts->month > 12 || parts->day < 1 || parts->day > 31)
        return false;
    // Cleared here because a date alone returns early, and because the milliseconds are added up
    // digit by digit below.
    parts->hour = parts->minute = parts->second = parts->millis = 0;
    parts->hasFraction = parts->hasTime = false;
    if (text.size() == 10)
        return true;
    // A time needs at least hours and minutes, 16 characters in all; "2024-05-01 08" is refused.
    if (text.size() < 16 || (text[10] != ' ' && text[10] != 'T') ||
        !digitsAt(text, 11, 2, &parts->hour) || text[13] != ':' ||
        !digitsAt(text, 14, 2, &parts->minute))
        return false;
    parts->hasTime = true;
    if (text.size() > 16) {
        if (text[16] != ':' || !digitsAt(text, 17, 2, &parts->second))
            return false;
        if (text.size() > 19) {
            // A length of 20 is a dot with no digit after it.
            if (text[19] != '.' || text.size() == 20)
                return false;
            // The first three digits count 100, 10 and 1; then the scale is 0, so further digits
            // are checked but add nothing. ".5" gives 500 and ".1239" gives 123: cut off, not
            // rounded.
            int scale = 100;
            for (size_t i = 20; i < text.size(); ++i) {
                if (!isDigit(text[i]))
                    return false;
                parts->millis += (text[i] - '0') * scale;
                scale /= 10;
            }
            parts->hasFraction = true;
        }
    }
    return parts->hour < 24 && parts->minute < 60 && parts->second < 60;
}

// "YYYY-MM-DD?HH:MM:SS[.zzz]" into `out`; at most 23 characters.
size_t formatParts(const DateTimeParts& parts, char separator, char* out)
{
    // Fills the field from its last digit backwards, which gives the leading zeros: 7 in two
    // places is "07".
    const auto put = [&](size_t at, int value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, parts.year, 4);
    out[4] = '-';
    put(5, parts.month, 2);
    out[7] = '-';
    put(8, parts.day, 2);
    out[10] = separator;
    put(11, parts.hour, 2);
    out[13] = ':';
    put(14, parts.minute, 2);
    out[16] = ':';
    put(17, parts.second, 2);
    // Depends on whether a fraction was written, not on its value: "08:30:00.0" keeps its fraction
    // and becomes "08:30:00.000".
    if (!parts.hasFraction)
        return 19;
    out[19] = '.';
    put(20, parts.millis, 3);
    return 23;
}

std::string formatParts(const DateTimeParts& parts, char separator)
{
    // 23 characters at most and no terminating zero, so the length returned must be passed on to
    // the string.
    char buffer[24];
    return std::string(buffer, formatParts(parts, separator, buffer));
}

} // namespace

// Reads the type as a table declares it, in any case of the letters. The part before the
// parenthesis picks the kind; the number in it matters only for the character types.
ColumnKind kindOfDeclaredType(const std::string& declType)
{
    const std::string type = asciiUpper(declType);
    const size_t open = type.find('(');
    // Without a parenthesis `open` is npos, and substr() takes the whole text.
    const std::string base = type.substr(0, open);
    if (base == "NVARCHAR" || base == "VARCHAR" || base == "NCHAR" || base == "CHAR") {
        int size = 0;
        // Reads up to the first character that is no digit: "NVARCHAR(20)" gives 20. With
        // "NVARCHAR(MAX)" nothing is read, the size stays 0 and the column is a Memo, as it is
        // without a parenthesis.
        if (open != std::string::npos)
            std::from_chars(type.data() + open + 1, type.data() + type.size(), size);
        if (size > 0)
            return {ColumnKind::Text, size};
        return {ColumnKind::Memo};
    }
    if (base == "NTEXT" || base == "TEXT")
        return {ColumnKind::Memo};
    if (base == "SMALLINT")
        return {ColumnKind::Int16};
    if (base == "INT" || base == "INTEGER" || base == "BIGINT")
        return {ColumnKind::Int32};
    if (base == "FLOAT" || base == "REAL" || base == "DOUBLE")
        return {ColumnKind::Double};
    if (base == "DATETIME" || base == "DATE")
        return {ColumnKind::DateTime};
    if (base == "BIT" || base == "BOOLEAN")
        return {ColumnKind::Boolean};
    // Any other type, DECIMAL for one: convertValue() then passes the value on as the engine gave
    // it.
    return {ColumnKind::Unknown};
}

// These names go out in appendJsonColumn(), so clients depend on their spelling. Unknown has no
// name of its own and is announced as "double".
const char* kindName(ColumnKind::Type type)
{
    switch (type) {
    case ColumnKind::Text:
        return "text";
    case ColumnKind::Memo:
        return "memo";
    case ColumnKind::Int16:
        return "int16";
    case ColumnKind::Int32:
        return "int32";
    case ColumnKind::Identity:
        return "identity";
    case ColumnKind::DateTime:
        return "datetime";
    case ColumnKind::Boolean:
        return "boolean";
    case ColumnKind::Double:
    case ColumnKind::Unknown:
        break;
    }
    return "double";
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    // Characters that need no escape are copied in runs, not one by one. For a"b the quote ends
    // the run "a", its escape is written, and the next run starts at "b".
    size_t run = 0; // start of the characters not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast matters: where char is signed, the bytes of a longer UTF-8 character are
        // negative and would be escaped as control characters. So they pass unchanged.
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
            continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
            out += buffer;
        }
        }
    }
    // The last run, which is the whole text when nothing was escaped; with an escape at the very
    // end it is empty.
    out.append(text.substr(run));
    out += '"';
}

void appendJsonColumn(std::string& out, std::string_view name, const ColumnKind& kind)
{
    out += "{\"name\":";
    appendJsonString(out, name);
    out += ",\"kind\":\"";
    out += kindName(kind.type);
    out += '"';
    // The size goes out for Text alone; a Memo has no limit to tell.
    if (kind.type == ColumnKind::Text) {
        out += ",\"size\":";
        out += std::to_string(kind.size);
    }
    out += '}';
}

std::string quotedForMessage(std::string_view text)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes that continue a character are not counted, so the limit is 40 characters, not
        // bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // `i` is the first byte of the 41st character, so the cut never splits one. A text of
        // exactly 40 characters stays whole.
        if (++characters > 40)
            return "'" + std::string(text.substr(0, i)) + "...'";
    }
    return "'" + std::string(text) + "'";
}

namespace {

// A text as SQL Server reads it as a whole number: blanks around, a sign, digits.
bool readsAsInteger(std::string_view text, int64_t* value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // from_chars() takes a minus but no plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    // The whole text must have been read: "12.5" stops at the dot and is refused. A number too
    // large for 64 bits sets the error code. `*value` may have been written even when the answer
    // is false.
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool readsAsReal(std::string_view text, double* value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Lets only the characters of a decimal number through: from_chars() would also take "inf" and
    // "nan".
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(*value);
}

} // namespace

namespace {

// The value as text for a message.
std::string valueText(const EngineValue& value)
{
    // A null never gets here: convertValue() has returned by then.
    if (value.type == EngineValue::Text)
        return std::string(value.text);
    std::string text;
    if (value.type == EngineValue::Integer)
        appendInteger(text, value.integer);
    else
        appendDouble(text, value.real);
    return text;
}

// "TRUE", "1", "FALSE" or "0" in any case of the letters.
bool readsAsTruth(std::string_view text, bool* truth)
{
    // Blanks are not removed, unlike for numbers: " 1" is refused. `*truth` is unchanged on false.
    if (text == "1" || asciiEqualIgnoringCase(text, "TRUE"))
        *truth = true;
    else if (text == "0" || asciiEqualIgnoringCase(text, "FALSE"))
        *truth = false;
    else
        return false;
    return true;
}

} // namespace

// Turns an engine value into a cell by the column's kind, since the engine's own type may differ
// from it. On false the cell is Null and `*problem` says why; on true `*problem` is not touched.
bool convertValue(const ColumnKind& kind, const EngineValue& value, ColumnCell* cell,
                  std::string* problem)
{
    // Null first, so that a branch that fails need not clean up; the type is set once the value is
    // known to fit. Null itself fits every kind.
    cell->type = ColumnCell::Null;
    if (value.type == EngineValue::Null)
        return true;
    switch (kind.type) {
    case ColumnKind::Text:
    case ColumnKind::Memo:
        cell->type = ColumnCell::Text;
        if (value.type == EngineValue::Text) {
            cell->text = value.text;
        } else {
            // The cell may still hold the number of an earlier call. `text` is set after the
            // number is complete.
            cell->own.clear();
            if (value.type == EngineValue::Integer)
                appendInteger(cell->own, value.integer);
            else
                appendDouble(cell->own, value.real);
            cell->text = cell->own;
        }
        return true;
    case ColumnKind::Int16:
    case ColumnKind::Int32:
    case ColumnKind::Identity:
        switch (value.type) {
        case EngineValue::Integer:
            cell->type = ColumnCell::Whole;
            cell->whole = value.integer;
            return true;
        case EngineValue::Real:
            // JSON carries it as a whole number only while a double holds it exactly.
            if (value.real == std::floor(value.real) && std::fabs(value.real) < 9e15) {
                cell->type = ColumnCell::Whole;
                cell->whole = static_cast<int64_t>(value.real);
            } else {
                // A fraction or a very large number is no error here: 2.5 in an INT column goes
                // out as 2.5. The text "2.5" in the same column fails below.
                cell->type = ColumnCell::Real;
                cell->real = value.real;
            }
            return true;
        default:
            if (readsAsInteger(value.text, &cell->whole)) {
                cell->type = ColumnCell::Whole;
                return true;
            }
            *problem = "conversion failed when converting the text " +
                       quotedForMessage(value.text) + " to INT";
            return false;
        }
    case ColumnKind::Double:
        cell->type = ColumnCell::Real;
        if (value.type == EngineValue::Integer)
            cell->real = static_cast<double>(value.integer);
        else if (value.type == EngineValue::Real)
            cell->real = value.real;
        else if (!readsAsReal(value.text, &cell->real)) {
            // The type was set ahead for the three ways to succeed, so the failure has to take it
            // back.
            cell->type = ColumnCell::Null;
            *problem = "conversion failed when converting the text " +
                       quotedForMessage(value.text) + " to FLOAT";
            return false;
        }
        return true;
    case ColumnKind::DateTime:
        // A number is no date here either; valueText() writes it out so that the message can quote
        // it.
        if (value.type != EngineValue::Text || !splitDateTime(value.text, &cell->moment)) {
            *problem = "conversion failed when converting " + quotedForMessage(valueText(value)) +
                       " to a date and time";
            return false;
        }
        cell->type = ColumnCell::Moment;
        return true;
    case ColumnKind::Boolean: {
        bool truth = false;
        // Any number but 0 is true, while a text must be one of the four spellings of
        // readsAsTruth().
        if (value.type == EngineValue::Integer)
            truth = value.integer != 0;
        else if (value.type == EngineValue::Real)
            truth = value.real != 0;
        else if (!readsAsTruth(value.text, &truth)) {
            *problem = "conversion failed when converting the text " +
                       quotedForMessage(value.text) + " to BIT";
            return false;
        }
        cell->type = ColumnCell::Truth;
        // A truth value has no field of its own: appendJsonCell() reads it from `whole`.
        cell->whole = truth ? 1 : 0;
        return true;
    }
    case ColumnKind::Unknown:
        break;
    }
    // As the engine gave it.
    switch (value.type) {
    case EngineValue::Integer:
        cell->type = ColumnCell::Whole;
        cell->whole = value.integer;
        break;
    case EngineValue::Real:
        cell->type = ColumnCell::Real;
        cell->real = value.real;
        break;
    default:
        cell->type = ColumnCell::Text;
        cell->text = value.text;
    }
    return true;
}

void appendJsonCell(std::string& out, const ColumnCell& cell)
{
    switch (cell.type) {
    case ColumnCell::Null:
        out += "null";
        return;
    case ColumnCell::Whole:
        appendInteger(out, cell.whole);
        return;
    case ColumnCell::Real:
        appendDouble(out, cell.real);
        return;
    case ColumnCell::Text:
        appendJsonString(out, cell.text);
        return;
    case ColumnCell::Truth:
        out += cell.whole != 0 ? "true" : "false";
        return;
    case ColumnCell::Moment: {
        // Two quotes and at most 23 characters make 25. The text holds only digits, '-', ':', '.'
        // and T, so it needs no escaping.
        char buffer[26];
        buffer[0] = '"';
        const size_t length = formatParts(cell.moment, 'T', buffer + 1);
        buffer[length + 1] = '"';
        out.append(buffer, length + 2);
        return;
    }
    }
}

// Knows the length of each month, which splitDateTime() does not look at.
bool isCalendarDate(const DateTimeParts& parts)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table is read, as month - 1 is its index.
    if (parts.year < 1 || parts.month < 1 || parts.month > 12 || parts.day < 1)
        return false;
    // 2024 and 2000 are leap years, 1900 is not: a full century counts only when 400 divides it.
    const bool leap = (parts.year % 4 == 0 && parts.year % 100 != 0) || parts.year % 400 == 0;
    const int days = kDays[parts.month - 1] + (parts.month == 2 && leap ? 1 : 0);
    return parts.day <= days && parts.hour < 24 && parts.minute < 60 && parts.second < 60;
}

// Fills up what is left out: "2024-05-01" becomes "2024-05-01T00:00:00". A text that is no date is
// returned unchanged, not refused.
std::string wireDateTime(std::string_view stored)
{
    DateTimeParts parts;
    if (!splitDateTime(stored, &parts))
        return std::string(stored);
    return formatParts(parts, 'T');
}

bool storedDateTime(std::string_view wire, std::string* stored)
{
    DateTimeParts parts;
    // Stricter than the way out: a date alone is refused, but the seconds may be missing, so
    // "2024-05-01T08:30" is stored as "2024-05-01 08:30:00". `*stored` is written only on success.
    if (!splitDateTime(wire, &parts) || !parts.hasTime)
        return false;
    *stored = formatParts(parts, ' ');
    return true;
}

// A JSON null and a value that does not fit both return an empty SqlValue, so only `*problem`
// tells them apart. It is not cleared here: the caller must pass it empty.
SqlValue valueForColumn(const ColumnKind& kind, const nlohmann::json& value, std::string* problem)
{
    if (value.is_null())
        return SqlValue();
    switch (kind.type) {
    case ColumnKind::Text:
    case ColumnKind::Memo:
        if (value.is_string())
            return SqlValue(value.get<std::string>());
        *problem = "must be text";
        return SqlValue();
    case ColumnKind::Int16:
    case ColumnKind::Int32:
    case ColumnKind::Identity: {
        // The lowest value is -limit - 1, so the 16-bit range is -32768 to 32767.
        const int64_t limit = kind.type == ColumnKind::Int16 ? 32767 : 2147483647;
        if (value.is_number_integer()) {
            const int64_t v = value.get<int64_t>();
            if (v >= -limit - 1 && v <= limit)
                return SqlValue(v);
        } else if (value.is_number_float()) {
            const double v = value.get<double>();
            // A whole number written with a fraction is taken, 3.0 as 3, while 3.5 is refused. The
            // range is tested before the cast, which is undefined for a double that int64_t cannot
            // hold.
            if (v == std::floor(v) && v >= static_cast<double>(-limit - 1) &&
                v <= static_cast<double>(limit))
                return SqlValue(static_cast<int64_t>(v));
        }
        *problem = kind.type == ColumnKind::Int16 ? "must be a whole number of 16 bits"
                                                  : "must be a whole number of 32 bits";
        return SqlValue();
    }
    case ColumnKind::Double:
        // Whole numbers pass too and become doubles: 3 is bound as 3.0.
        if (value.is_number())
            return SqlValue(value.get<double>());
        *problem = "must be a number";
        return SqlValue();
    case ColumnKind::DateTime: {
        std::string stored;
        // The type is tested first because get() throws for a value that is no string.
        if (value.is_string() && storedDateTime(value.get<std::string>(), &stored))
            return SqlValue(stored);
        *problem = "must be a date and time \"YYYY-MM-DDTHH:MM:SS[.zzz]\"";
        return SqlValue();
    }
    case ColumnKind::Boolean:
        if (value.is_boolean())
            return SqlValue(static_cast<int64_t>(value.get<bool>() ? 1 : 0));
        // Besides true and false only 0 and 1 are taken; 2 is refused, though convertValue() reads
        // it as true on the way out.
        if (value.is_number_integer() && (value.get<int64_t>() == 0 || value.get<int64_t>() == 1))
            return SqlValue(value.get<int64_t>());
        *problem = "must be true or false";
        return SqlValue();
    case ColumnKind::Unknown:
        break;
    }
    if (value.is_string())
        return SqlValue(value.get<std::string>());
    if (value.is_boolean())
        return SqlValue(static_cast<int64_t>(value.get<bool>() ? 1 : 0));
    // Before is_number(), which is true for whole numbers too and would turn them into doubles.
    // Arrays and objects match no test and end as a problem.
    if (value.is_number_integer())
        return SqlValue(value.get<int64_t>());
    if (value.is_number())
        return SqlValue(value.get<double>());
    *problem = "must be text, a number, true, false or null";
    return SqlValue();
}

} // namespace brelo::server
