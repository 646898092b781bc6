#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace brelo::server {

struct ColumnKind
{
    enum Type
    {
        Unknown,
        Text,
        Memo,
        Int16,
        Int32,
        Identity,
        Double,
        DateTime,
        Boolean
    };
    Type type = Unknown;
    int size = 0; // declared length of Text
};

// NVARCHAR(n)/VARCHAR(n)/CHAR(n) text(n), NTEXT/TEXT memo, SMALLINT int16, INT/INTEGER int32,
// FLOAT/REAL/DOUBLE double, DATETIME/DATE date-time, BIT/BOOLEAN boolean.
ColumnKind kindOfDeclaredType(const std::string& declType);
const char* kindName(ColumnKind::Type type);

class SqlValue
{
public:
    SqlValue() = default;
    explicit SqlValue(int64_t value) : m_value(value) {}
    explicit SqlValue(double value) : m_value(value) {}
    explicit SqlValue(std::string value) : m_value(std::move(value)) {}
    explicit SqlValue(std::string_view value) : m_value(std::string(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isInteger() const { return std::holds_alternative<int64_t>(m_value); }
    bool isReal() const { return std::holds_alternative<double>(m_value); }
    bool isText() const { return std::holds_alternative<std::string>(m_value); }
    int64_t integer() const { return std::get<int64_t>(m_value); }
    double real() const { return std::get<double>(m_value); }
    const std::string& text() const { return std::get<std::string>(m_value); }

private:
    std::variant<std::monostate, int64_t, double, std::string> m_value;
};

// A value as the engine hands it over, not copied: a text is the engine's own buffer and is read
// before the engine moves on.
struct EngineValue
{
    enum Type
    {
        Null,
        Integer,
        Real,
        Text
    };
    Type type = Null;
    int64_t integer = 0;
    double real = 0;
    std::string_view text;

    static EngineValue ofInteger(int64_t value) { return {Integer, value, 0, {}}; }
    static EngineValue ofReal(double value) { return {Real, 0, value, {}}; }
    static EngineValue ofText(std::string_view value) { return {Text, 0, 0, value}; }
};

// The parts of "YYYY-MM-DD[( |T)HH:MM[:SS[.f...]]]".
struct DateTimeParts
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int millis = 0;           // the first three digits after the point
    bool hasFraction = false; // a point and digits came
    bool hasTime = false;
};

// A value converted to its column's kind, once: both forms of an answer write it (the JSON
// writer as it is, the columns form as the client would read the JSON).
struct ColumnCell
{
    enum Type
    {
        Null,
        Whole,  // also a real without fraction below 9e15 in a whole-number column
        Real,   // in a whole-number column: one with a fraction, or too large for the above
        Text,   // `text`
        Truth,  // boolean, `whole` 0 or 1
        Moment, // date and time, `moment`
    };
    ColumnCell() = default;
    // `text` may point into `own`.
    ColumnCell(const ColumnCell&) = delete;
    ColumnCell& operator=(const ColumnCell&) = delete;

    Type type = Null;
    int64_t whole = 0;
    double real = 0;
    std::string_view text; // the engine's text, or `own`
    DateTimeParts moment;
    std::string own; // a number written as text for a text column; kept for its capacity
};

// Converts the value to the column's kind as SQL Server would. A value that does not fit the
// kind (a text that does not read as the number, date and time or truth value) gives false, and
// `problem` says why, as SQL Server's conversion error would.
bool convertValue(const ColumnKind& kind, const EngineValue& value, ColumnCell* cell,
                  std::string* problem);
// The converted value in the JSON form.
void appendJsonCell(std::string& out, const ColumnCell& cell);
// Whether the calendar has this day (the columns form carries only such date-times as numbers).
bool isCalendarDate(const DateTimeParts& parts);

void appendJsonString(std::string& out, std::string_view text);
// One column of a query answer: {"name": ..., "kind": ...[, "size": n]}.
void appendJsonColumn(std::string& out, std::string_view name, const ColumnKind& kind);

// A text for a message: quoted, cut after 40 characters.
std::string quotedForMessage(std::string_view text);

// Stored date-time text ("YYYY-MM-DD HH:MM:SS[.fff]", "T" or blank, date alone) in the wire
// form "YYYY-MM-DDTHH:MM:SS[.zzz]"; other text comes back unchanged.
std::string wireDateTime(std::string_view stored);
// The wire form (or the same with a blank) as stored text "YYYY-MM-DD HH:MM:SS[.zzz]"; false
// when it is not a valid date and time.
bool storedDateTime(std::string_view wire, std::string* stored);

// A JSON value of a save checked against the column's kind; sets `problem` when it does not fit.
SqlValue valueForColumn(const ColumnKind& kind, const nlohmann::json& value, std::string* problem);

} // namespace brelo::server
