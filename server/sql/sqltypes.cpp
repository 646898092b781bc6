/*
 * Computes the type of an expression from the types of its parts and converts between these types
 * and the column kinds of the answer. typeOfKind() gives a table column its type, higherType(),
 * joinedText() and asText() combine or convert types, and kindOfType() turns the outcome into the
 * reported kind. The functions share no state.
 */
#include "sqltypes.h"

#include <algorithm>

namespace brelo::server::translation {

// Lengths above 4000 become MAX here, so 4001 gives kMax while 4000 stays.
SqlType textType(int length)
{
    SqlType type;
    type.base = SqlType::Text;
    type.length =
        length == SqlType::kMax || length > SqlType::kLongestText ? SqlType::kMax : length;
    return type;
}

// An unknown operand makes the result unknown. Results are built anew, never copied whole, so the
// identity flag is lost once a column is part of an expression.
SqlType higherType(const SqlType& a, const SqlType& b)
{
    if (!a.known() || !b.known())
        return SqlType{};
    if (a.base == SqlType::Null)
        return SqlType{b.base, b.length};
    if (b.base == SqlType::Null)
        return SqlType{a.base, a.length};
    if (a.isText() && b.isText()) {
        // kMax is -1, so std::max() would prefer any ordinary length; MAX has to be tested first.
        if (a.length == SqlType::kMax || b.length == SqlType::kMax)
            return textType(SqlType::kMax);
        return textType(std::max(a.length, b.length));
    }
    // Relies on the order of SqlType::Base: Text with Int gives Int, Int with Float gives Float.
    // Moving an enumerator changes the results.
    return SqlType{std::max(a.base, b.base), 0};
}

// Reads only the lengths, so both operands should already be texts. Lengths of 3000 and 2000 give
// 4000, not 5000. MAX is tested first because its -1 would spoil the sum.
SqlType joinedText(const SqlType& a, const SqlType& b)
{
    if (a.length == SqlType::kMax || b.length == SqlType::kMax)
        return textType(SqlType::kMax);
    // Without MAX SQL Server cuts a joined text at its longest type.
    return textType(std::min(a.length + b.length, SqlType::kLongestText));
}

SqlType asText(const SqlType& type)
{
    // The integer lengths leave room for the sign: -32768 needs 6 characters and
    // -9223372036854775808 needs 20.
    switch (type.base) {
    case SqlType::Text:
        return SqlType{SqlType::Text, type.length};
    case SqlType::Null:
    case SqlType::Bit:
        return textType(1);
    case SqlType::TinyInt:
        return textType(3);
    case SqlType::SmallInt:
        return textType(6);
    case SqlType::Int:
        return textType(12);
    case SqlType::BigInt:
        return textType(20);
    case SqlType::Unknown:
        return SqlType{};
    default:
        return textType(30);
    }
}

ColumnKind kindOfType(const SqlType& type)
{
    switch (type.base) {
    case SqlType::Unknown:
        return {ColumnKind::Unknown};
    case SqlType::Text:
        if (type.length == SqlType::kMax || type.length > SqlType::kLongestText)
            return {ColumnKind::Memo};
        // A text of length 0 is reported with size 1.
        return {ColumnKind::Text, std::max(type.length, 1)};
    case SqlType::Bit:
        return {ColumnKind::Boolean};
    case SqlType::TinyInt:
    case SqlType::SmallInt:
        return {ColumnKind::Int16};
    case SqlType::Null:
    case SqlType::Int:
        // NULL is reported as an int. The identity kind appears only for a column passed through
        // unchanged.
        return {type.identity ? ColumnKind::Identity : ColumnKind::Int32};
    // The answers have no kind of 64 bits; the numbers come whole all the same.
    case SqlType::BigInt:
        return {ColumnKind::Int32};
    case SqlType::Money:
    case SqlType::Decimal:
    case SqlType::Real:
    case SqlType::Float:
        return {ColumnKind::Double};
    case SqlType::Date:
    case SqlType::DateTime:
        return {ColumnKind::DateTime};
    }
    return {ColumnKind::Unknown};
}

// Not an exact inverse of kindOfType(): TinyInt is reported as Int16, which reads back as
// SmallInt, and Money comes back as Float.
SqlType typeOfKind(const ColumnKind& kind)
{
    switch (kind.type) {
    case ColumnKind::Text:
        return textType(kind.size);
    case ColumnKind::Memo:
        return textType(SqlType::kMax);
    case ColumnKind::Int16:
        return SqlType{SqlType::SmallInt};
    case ColumnKind::Int32:
        return SqlType{SqlType::Int};
    case ColumnKind::Identity:
        return SqlType{SqlType::Int, 0, true};
    case ColumnKind::Double:
        return SqlType{SqlType::Float};
    case ColumnKind::DateTime:
        return SqlType{SqlType::DateTime};
    case ColumnKind::Boolean:
        return SqlType{SqlType::Bit};
    case ColumnKind::Unknown:
        break;
    }
    return SqlType{};
}

// Gives the bare name without length, so texts of every length, MAX included, read nvarchar.
std::string typeName(const SqlType& type)
{
    switch (type.base) {
    case SqlType::Unknown:
        return "an unknown type";
    case SqlType::Null:
        return "NULL";
    case SqlType::Text:
        return "nvarchar";
    case SqlType::Bit:
        return "bit";
    case SqlType::TinyInt:
        return "tinyint";
    case SqlType::SmallInt:
        return "smallint";
    case SqlType::Int:
        return "int";
    case SqlType::BigInt:
        return "bigint";
    case SqlType::Money:
        return "money";
    case SqlType::Decimal:
        return "decimal";
    case SqlType::Real:
        return "real";
    case SqlType::Float:
        return "float";
    case SqlType::Date:
        return "date";
    case SqlType::DateTime:
        return "datetime";
    }
    return "an unknown type";
}

} // namespace brelo::server::translation
