#include "valueformat.h"

#include "asciitext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace brelo::server {

namespace {

bool digits(std::string_view text, size_t pos, size_t count)
{
    if (pos + count > text.size())
        return false;
    return std::all_of(text.begin() + static_cast<long>(pos),
                       text.begin() + static_cast<long>(pos + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view text, size_t pos, size_t count)
{
    int value = 0;
    std::from_chars(text.data() + pos, text.data() + pos + count, value);
    return value;
}

void appendInteger(std::string& out, int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;
    if (text.find_first_of(".eE") == std::string_view::npos)
        out += ".0";
}

// Splits "YYYY-MM-DD[( |T)HH:MM[:SS[.f...]]]" into its parts; false when it is not one.
struct DateTimeParts
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string fraction; // digits after the point, at most three
    bool hasTime = false;
};

bool splitDateTime(std::string_view text, DateTimeParts* parts)
{
    if (!digits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2) ||
        text[7] != '-' || !digits(text, 8, 2))
        return false;
    parts->year = number(text, 0, 4);
    parts->month = number(text, 5, 2);
    parts->day = number(text, 8, 2);
    if (parts->month < 1 || parts->month > 12 || parts->day < 1 || parts->day > 31)
        return false;
    if (text.size() == 10)
        return true;
    if ((text[10] != ' ' && text[10] != 'T') || !digits(text, 11, 2) || text.size() < 16 ||
        text[13] != ':' || !digits(text, 14, 2))
        return false;
    parts->hasTime = true;
    parts->hour = number(text, 11, 2);
    parts->minute = number(text, 14, 2);
    size_t pos = 16;
    if (pos < text.size()) {
        if (text[pos] != ':' || !digits(text, pos + 1, 2))
            return false;
        parts->second = number(text, pos + 1, 2);
        pos += 3;
        if (pos < text.size()) {
            if (text[pos] != '.' || pos + 1 == text.size())
                return false;
            const std::string_view fraction = text.substr(pos + 1);
            if (!digits(fraction, 0, fraction.size()))
                return false;
            parts->fraction = std::string(fraction.substr(0, 3));
            parts->fraction.resize(3, '0');
        }
    }
    return parts->hour < 24 && parts->minute < 60 && parts->second < 60;
}

std::string formatParts(const DateTimeParts& parts, char separator)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d", parts.year, parts.month,
                  parts.day, separator, parts.hour, parts.minute, parts.second);
    std::string result = buffer;
    if (!parts.fraction.empty())
        result += '.' + parts.fraction;
    return result;
}

} // namespace

ColumnKind kindOfDeclaredType(const std::string& declType)
{
    const std::string type = asciiUpper(declType);
    const size_t open = type.find('(');
    const std::string base = type.substr(0, open);
    if (base == "NVARCHAR" || base == "VARCHAR" || base == "NCHAR" || base == "CHAR") {
        int size = 0;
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
    return {ColumnKind::Unknown};
}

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
    size_t run = 0; // start of the characters not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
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
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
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
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(*value);
}

} // namespace

bool appendJsonValue(std::string& out, const ColumnKind& kind, const SqlValue& value,
                     std::string* problem)
{
    if (value.isNull()) {
        out += "null";
        return true;
    }
    switch (kind.type) {
    case ColumnKind::Text:
    case ColumnKind::Memo:
        if (value.isText()) {
            appendJsonString(out, value.text());
        } else {
            std::string text;
            if (value.isInteger())
                appendInteger(text, value.integer());
            else
                appendDouble(text, value.real());
            appendJsonString(out, text);
        }
        return true;
    case ColumnKind::Int16:
    case ColumnKind::Int32:
    case ColumnKind::Identity: {
        int64_t whole = 0;
        if (value.isReal() && value.real() == std::floor(value.real()) &&
            std::fabs(value.real()) < 9e15)
            appendInteger(out, static_cast<int64_t>(value.real()));
        else if (value.isReal())
            appendDouble(out, value.real());
        else if (value.isInteger())
            appendInteger(out, value.integer());
        else if (readsAsInteger(value.text(), &whole))
            appendInteger(out, whole);
        else {
            *problem = "conversion failed when converting the text " +
                       quotedForMessage(value.text()) + " to INT";
            return false;
        }
        return true;
    }
    case ColumnKind::Double: {
        double real = 0;
        if (value.isInteger())
            appendDouble(out, static_cast<double>(value.integer()));
        else if (value.isReal())
            appendDouble(out, value.real());
        else if (readsAsReal(value.text(), &real))
            appendDouble(out, real);
        else {
            *problem = "conversion failed when converting the text " +
                       quotedForMessage(value.text()) + " to FLOAT";
            return false;
        }
        return true;
    }
    case ColumnKind::DateTime: {
        DateTimeParts parts;
        if (!value.isText() || !splitDateTime(value.text(), &parts)) {
            std::string text;
            if (value.isText())
                text = value.text();
            else if (value.isInteger())
                appendInteger(text, value.integer());
            else
                appendDouble(text, value.real());
            *problem = "conversion failed when converting " + quotedForMessage(text) +
                       " to a date and time";
            return false;
        }
        appendJsonString(out, formatParts(parts, 'T'));
        return true;
    }
    case ColumnKind::Boolean:
        if (value.isInteger()) {
            out += value.integer() != 0 ? "true" : "false";
        } else if (value.isReal()) {
            out += value.real() != 0 ? "true" : "false";
        } else {
            const std::string text = asciiUpper(value.text());
            if (text == "TRUE" || text == "1") {
                out += "true";
            } else if (text == "FALSE" || text == "0") {
                out += "false";
            } else {
                *problem = "conversion failed when converting the text " +
                           quotedForMessage(value.text()) + " to BIT";
                return false;
            }
        }
        return true;
    case ColumnKind::Unknown:
        break;
    }
    if (value.isInteger())
        appendInteger(out, value.integer());
    else if (value.isReal())
        appendDouble(out, value.real());
    else
        appendJsonString(out, value.text());
    return true;
}

namespace {

bool validDateTime(const DateTimeParts& parts)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (parts.year < 1 || parts.month < 1 || parts.month > 12 || parts.day < 1)
        return false;
    const bool leap = (parts.year % 4 == 0 && parts.year % 100 != 0) || parts.year % 400 == 0;
    const int days = kDays[parts.month - 1] + (parts.month == 2 && leap ? 1 : 0);
    return parts.day <= days && parts.hour < 24 && parts.minute < 60 && parts.second < 60;
}

} // namespace

bool columnCell(const ColumnKind& kind, const SqlValue& value, ColumnCell* cell,
                std::string* problem)
{
    cell->type = ColumnCell::Null;
    if (value.isNull())
        return true;
    // Whole when the client reads the number as one, as it does with the JSON form's text.
    const auto wholeOrMisfit = [&](double real) {
        if (!std::isfinite(real))
            cell->type = ColumnCell::Null;
        else if (std::trunc(real) == real && std::fabs(real) < 9.0e18) {
            cell->type = ColumnCell::Whole;
            cell->whole = static_cast<int64_t>(real);
        } else
            cell->type = ColumnCell::Misfit;
    };
    switch (kind.type) {
    case ColumnKind::Text:
    case ColumnKind::Memo:
        cell->type = ColumnCell::Text;
        cell->text.clear();
        if (value.isText())
            cell->text = value.text();
        else if (value.isInteger())
            appendInteger(cell->text, value.integer());
        else
            appendDouble(cell->text, value.real());
        return true;
    case ColumnKind::Int16:
    case ColumnKind::Int32:
    case ColumnKind::Identity: {
        int64_t whole = 0;
        if (value.isReal()) {
            wholeOrMisfit(value.real());
        } else if (value.isInteger()) {
            cell->type = ColumnCell::Whole;
            cell->whole = value.integer();
        } else if (readsAsInteger(value.text(), &whole)) {
            cell->type = ColumnCell::Whole;
            cell->whole = whole;
        } else {
            *problem = "conversion failed when converting the text " +
                       quotedForMessage(value.text()) + " to INT";
            return false;
        }
        return true;
    }
    case ColumnKind::Double: {
        double real = 0;
        if (value.isInteger())
            real = static_cast<double>(value.integer());
        else if (value.isReal())
            real = value.real();
        else if (!readsAsReal(value.text(), &real)) {
            *problem = "conversion failed when converting the text " +
                       quotedForMessage(value.text()) + " to FLOAT";
            return false;
        }
        if (std::isfinite(real)) {
            cell->type = ColumnCell::Real;
            cell->real = real;
        }
        return true;
    }
    case ColumnKind::DateTime: {
        std::string json;
        if (!appendJsonValue(json, kind, value, problem))
            return false;
        DateTimeParts parts;
        splitDateTime(value.text(), &parts);
        if (!validDateTime(parts)) {
            cell->type = ColumnCell::Misfit;
            return true;
        }
        int millis = 0;
        int scale = 100;
        for (const char digit : parts.fraction) {
            millis += (digit - '0') * scale;
            scale /= 10;
        }
        cell->type = ColumnCell::Whole;
        cell->whole =
            ((((parts.year * 100LL + parts.month) * 100 + parts.day) * 100 + parts.hour) * 100 +
             parts.minute) *
                100000 +
            parts.second * 1000LL + millis;
        return true;
    }
    case ColumnKind::Boolean: {
        std::string json;
        if (!appendJsonValue(json, kind, value, problem))
            return false;
        cell->type = ColumnCell::Whole;
        cell->whole = json == "true" ? 1 : 0;
        return true;
    }
    case ColumnKind::Unknown:
        break;
    }
    cell->type = ColumnCell::Misfit;
    return true;
}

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
    if (!splitDateTime(wire, &parts) || !parts.hasTime)
        return false;
    *stored = formatParts(parts, ' ');
    return true;
}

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
        const int64_t limit = kind.type == ColumnKind::Int16 ? 32767 : 2147483647;
        if (value.is_number_integer()) {
            const int64_t v = value.get<int64_t>();
            if (v >= -limit - 1 && v <= limit)
                return SqlValue(v);
        } else if (value.is_number_float()) {
            const double v = value.get<double>();
            if (v == std::floor(v) && v >= static_cast<double>(-limit - 1) &&
                v <= static_cast<double>(limit))
                return SqlValue(static_cast<int64_t>(v));
        }
        *problem = kind.type == ColumnKind::Int16 ? "must be a whole number of 16 bits"
                                                  : "must be a whole number of 32 bits";
        return SqlValue();
    }
    case ColumnKind::Double:
        if (value.is_number())
            return SqlValue(value.get<double>());
        *problem = "must be a number";
        return SqlValue();
    case ColumnKind::DateTime: {
        std::string stored;
        if (value.is_string() && storedDateTime(value.get<std::string>(), &stored))
            return SqlValue(stored);
        *problem = "must be a date and time \"YYYY-MM-DDTHH:MM:SS[.zzz]\"";
        return SqlValue();
    }
    case ColumnKind::Boolean:
        if (value.is_boolean())
            return SqlValue(static_cast<int64_t>(value.get<bool>() ? 1 : 0));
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
    if (value.is_number_integer())
        return SqlValue(value.get<int64_t>());
    if (value.is_number())
        return SqlValue(value.get<double>());
    *problem = "must be text, a number, true, false or null";
    return SqlValue();
}

} // namespace brelo::server
