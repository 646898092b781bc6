#pragma once

#include "valueformat.h"

#include <string>

// SQL Server's data types as far as the answers need them: which type an expression has by
// SQL Server's rules, and the kind the answer reports for it.
namespace brelo::server::translation {

struct SqlType
{
    // In SQL Server's order of precedence, lowest first; Unknown stands apart.
    enum Base
    {
        Unknown,
        Null, // the literal NULL (SQL Server gives it the type int)
        Text, // varchar, nvarchar, char, nchar
        Bit,
        TinyInt,
        SmallInt,
        Int,
        BigInt,
        Money,
        Decimal,
        Real,
        Float,
        Date,
        DateTime
    };
    Base base = Unknown;
    int length = 0;        // characters of Text; kMax for MAX
    bool identity = false; // the identity column itself, not a value computed from it

    static constexpr int kMax = -1;
    // SQL Server's nvarchar holds at most 4000 characters without MAX.
    static constexpr int kLongestText = 4000;

    bool known() const { return base != Unknown; }
    bool isText() const { return base == Text; }
    bool isNumber() const { return base >= Bit && base <= Float; }
    bool isDate() const { return base == Date || base == DateTime; }
};

SqlType textType(int length);
// Of two operands (CASE, COALESCE, UNION, arithmetic): the one of higher precedence; texts take
// the longer length.
SqlType higherType(const SqlType& a, const SqlType& b);
// Two texts joined by +.
SqlType joinedText(const SqlType& a, const SqlType& b);
// The text a value becomes where a function wants text (UPPER(5)).
SqlType asText(const SqlType& type);
// The kind a column of this type has in the answer.
ColumnKind kindOfType(const SqlType& type);
// The type of a column of the kind (from the database's tables).
SqlType typeOfKind(const ColumnKind& kind);
// SQL Server's name of the type, for messages ("int", "nvarchar", "datetime").
std::string typeName(const SqlType& type);

} // namespace brelo::server::translation
