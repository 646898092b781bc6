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

void appendJsonString(std::string& out, std::string_view text);
// One column of a query answer: {"name": ..., "kind": ...[, "size": n]}.
void appendJsonColumn(std::string& out, std::string_view name, const ColumnKind& kind);
// Appends the value in the JSON form of the kind. A value that does not fit the kind (a text
// that does not read as the number, date and time or truth value) appends nothing: false, and
// `problem` says why, as SQL Server's conversion error would.
bool appendJsonValue(std::string& out, const ColumnKind& kind, const SqlValue& value,
                     std::string* problem);
// A value as the columns form carries it (docs/protocol.md): the same value the client reads
// from the JSON form, typed for its column.
struct ColumnCell
{
    enum Type
    {
        Null,
        Whole,  // int16, int32, identity, boolean (0/1), datetime (yyyyMMddhhmmsszzz)
        Real,   // double
        Text,   // text, memo
        Misfit, // a value the client refuses for its column's kind, as it would in JSON
    };
    Type type = Null;
    int64_t whole = 0;
    double real = 0;
    std::string text;
};
// The cell of the value for its kind; false (and `problem`) exactly where appendJsonValue fails.
bool columnCell(const ColumnKind& kind, const SqlValue& value, ColumnCell* cell,
                std::string* problem);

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
