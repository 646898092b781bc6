// The typing pass's conversions: the value SQL Server converts where it is stored into a column
// of another type or compared with a value of another type (CAST around it, once the walk is
// done), and the type of each CAST and CONVERT value for the later passes.

#include "typer.h"

#include "requesterror.h"

namespace brelo::server::translation::typing {

namespace {

// The type SQL Server converts a value to when it is stored in a column of `column`'s type, as
// CAST names it; empty where the value goes in as it is. The engines would store a text in a
// number column (SQLite) or round a fraction into a whole number (PostgreSQL).
std::string assignedCast(const SqlType& value, const SqlType& column)
{
    if (!value.known() || value.base == SqlType::Null || !column.known() || column.isText())
        return {};
    switch (column.base) {
    case SqlType::DateTime:
        return value.isDate() ? std::string() : "DATETIME";
    case SqlType::Float:
        return value.isNumber() ? std::string() : "FLOAT";
    case SqlType::Bit:
        return value.base == SqlType::Bit ? std::string() : "BIT";
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
        if (value.base >= SqlType::Bit && value.base <= column.base)
            return {};
        return column.base == SqlType::TinyInt    ? "TINYINT"
               : column.base == SqlType::SmallInt ? "SMALLINT"
               : column.base == SqlType::Int      ? "INT"
                                                  : "BIGINT";
    default:
        return {};
    }
}

// The type SQL Server converts a text to when it is compared with a number or a date and time
// (the type of higher precedence), as CAST names it; empty where nothing is converted.
std::string comparedCast(const SqlType& value, const SqlType& other)
{
    if (!value.isText())
        return {};
    switch (other.base) {
    case SqlType::Bit:
        return "BIT";
    case SqlType::TinyInt:
        return "TINYINT";
    case SqlType::SmallInt:
        return "SMALLINT";
    case SqlType::Int:
        return "INT";
    case SqlType::BigInt:
        return "BIGINT";
    case SqlType::Money:
    case SqlType::Decimal:
    case SqlType::Real:
    case SqlType::Float:
        return "FLOAT";
    case SqlType::Date:
    case SqlType::DateTime:
        return "DATETIME";
    default:
        return {};
    }
}

} // namespace

// Types what the walk did not reach: queries in parentheses and the values of CAST and CONVERT
// in conditions, GROUP BY and ORDER BY. A value whose type cannot be found here is left to the
// database.
void Typer::annotate(size_t begin, size_t end, const Scope& scope)
{
    for (size_t k = begin; k < end; ++k) {
        if (isSymbol(m_tokens[k], "(") && startsQuery(m_tokens, k + 1)) {
            nestedQuery(k, &scope);
            k = matchingClose(m_tokens, k);
            continue;
        }
        if (isComparison(m_tokens[k]) && !m_assignments.count(k) &&
            !(k > 0 && m_aliasItems.count(k - 1))) {
            convertCompared(k, scope);
            continue;
        }
        if (m_tokens[k].kind != TokenKind::Word || m_tokens[k].valueType.known() ||
            !isFunctionName(m_tokens, k))
            continue;
        const std::string name = asciiUpper(m_tokens[k].text);
        if (name != "CAST" && name != "TRY_CAST" && name != "CONVERT" && name != "TRY_CONVERT")
            continue;
        try {
            annotateCast(k, scope);
        } catch (const RequestError&) {
            // the value's type stays unknown
        }
    }
}

void Typer::annotateCast(size_t k, const Scope& scope)
{
    const size_t open = k + 1;
    const size_t close = matchingClose(m_tokens, open);
    const int depth = m_tokens[open].depth + 1;
    const std::string name = asciiUpper(m_tokens[k].text);
    size_t valueBegin = open + 1;
    size_t valueEnd = close;
    if (name == "CAST" || name == "TRY_CAST") {
        valueEnd = find(open + 1, close, depth, {"AS"});
    } else {
        const auto commas = argumentCommas(m_tokens, open, close);
        if (commas.empty())
            refuse("CONVERT needs the form CONVERT(type, value[, style])");
        valueBegin = commas[0] + 1;
        valueEnd = commas.size() > 1 ? commas[1] : close;
    }
    m_tokens[k].valueType = expression(valueBegin, valueEnd, scope);
}

// A value stored into a column: converted to the column's type as SQL Server converts it. A
// value whose type cannot be found here goes in as it is.
void Typer::convertAssigned(size_t begin, size_t end, const SqlType& column, const Scope& scope)
{
    if (begin >= end)
        return;
    SqlType value;
    try {
        value = expression(begin, end, scope);
    } catch (const RequestError&) {
        return;
    }
    const std::string type = assignedCast(value, column);
    if (!type.empty())
        m_conversions.push_back(Conversion{begin, end, type, value});
}

// A text compared with a number or a date and time is read as that (`Eingang = 'x'` is a
// conversion error, `DatumUhrzeit < '15.12.2026'` compares dates): SQLite would compare the
// text as it is, PostgreSQL read it by its own rules.
void Typer::convertCompared(size_t comparison, const Scope& scope)
{
    if (!m_compared.insert(comparison).second)
        return;
    const int depth = m_tokens[comparison].depth;
    const auto ends = [&](size_t j) {
        const Token& token = m_tokens[j];
        return token.depth < depth ||
               (token.depth == depth && (isSymbol(token, ",") || isComparison(token) ||
                                         (isReserved(token) && !isKeyword(token, "NULL"))));
    };
    const auto collation = [&](size_t j) {
        return m_tokens[j].depth == depth && isKeyword(m_tokens[j], "COLLATE");
    };
    size_t leftBegin = comparison;
    while (leftBegin > 0) {
        const size_t j = leftBegin - 1;
        if (j > 0 && collation(j - 1)) {
            leftBegin = j - 1;
        } else if (ends(j)) {
            break;
        } else {
            leftBegin = j;
        }
    }
    size_t rightEnd = comparison + 1;
    while (rightEnd < m_tokens.size()) {
        if (collation(rightEnd) && rightEnd + 1 < m_tokens.size())
            rightEnd += 2;
        else if (ends(rightEnd))
            break;
        else
            ++rightEnd;
    }
    if (leftBegin == comparison || rightEnd == comparison + 1)
        return;
    SqlType left;
    SqlType right;
    try {
        left = expression(leftBegin, comparison, scope);
        right = expression(comparison + 1, rightEnd, scope);
    } catch (const RequestError&) {
        return; // left to the database
    }
    if (const std::string type = comparedCast(left, right); !type.empty())
        m_conversions.push_back(Conversion{leftBegin, comparison, type, left});
    if (const std::string type = comparedCast(right, left); !type.empty())
        m_conversions.push_back(Conversion{comparison + 1, rightEnd, type, right});
}

} // namespace brelo::server::translation::typing
