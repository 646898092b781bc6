// The typing pass: reads the statement as SQL Server does, with the tables it names, to give its
// answer the column names and types SQL Server gives, and to tell the later passes the type of
// each CAST and CONVERT value.

#include "sqlpasses.h"

#include "requesterror.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace brelo::server::translation {

namespace {

struct Column
{
    std::string name;
    SqlType type;
};

// A table, a derived table or a common table expression in a FROM clause.
struct Source
{
    std::string name; // upper case: the alias, else the table's name
    std::vector<Column> columns;
};

struct Scope
{
    std::vector<Source> sources;
    const Scope* outer = nullptr;
};

bool isNamed(const Token& token)
{
    return token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName;
}

bool startsQuery(const std::vector<Token>& tokens, size_t k)
{
    return k < tokens.size() && (isKeyword(tokens[k], "SELECT") || isKeyword(tokens[k], "WITH"));
}

// A name as a message shows it.
std::string written(const Token& token)
{
    return token.kind == TokenKind::QuotedName ? "[" + token.text + "]" : token.text;
}

[[noreturn]] void syntaxErrorNear(const Token& token)
{
    refuse("syntax error near " +
           (token.kind == TokenKind::String ? "'" + token.text + "'" : written(token)));
}

// Characters of a UTF-8 text.
int characters(const std::string& text)
{
    int count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

SqlType numberLiteral(const Token& token)
{
    const std::string& text = token.text;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        refuse("binary constants (" + text + ") are not supported by this server");
    size_t digits = 0;
    bool point = false;
    bool exponent = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E') && digits > 0 && !exponent) {
            exponent = true;
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-'))
                ++i;
            if (i + 1 >= text.size())
                syntaxErrorNear(token);
        } else {
            syntaxErrorNear(token);
        }
    }
    if (digits == 0)
        syntaxErrorNear(token);
    if (exponent)
        return SqlType{SqlType::Float};
    if (point)
        return SqlType{SqlType::Decimal};
    // A whole number beyond int is a decimal constant on SQL Server.
    const std::string value = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (value.size() < 10 || (value.size() == 10 && value <= "2147483647"))
        return SqlType{SqlType::Int};
    return SqlType{SqlType::Decimal};
}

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

// The functions whose result is a number of the same type as their value.
bool keepsNumberType(const std::string& name)
{
    return name == "ABS" || name == "SIGN" || name == "ROUND";
}

// The functions whose answer is the text of their first argument, with the fewest and the most
// arguments each takes (LTRIM and RTRIM may name the characters to trim).
struct TextFunction
{
    size_t least;
    size_t most;
};

const TextFunction* keepsTextType(const std::string& name)
{
    static const std::map<std::string, TextFunction> functions = {
        {"UPPER", {1, 1}}, {"LOWER", {1, 1}}, {"LTRIM", {1, 2}},
        {"RTRIM", {1, 2}}, {"TRIM", {1, 1}},  {"REVERSE", {1, 1}},
        {"LEFT", {2, 2}},  {"RIGHT", {2, 2}}, {"SUBSTRING", {3, 3}}};
    const auto found = functions.find(name);
    return found == functions.end() ? nullptr : &found->second;
}

bool givesInt(const std::string& name)
{
    static const std::set<std::string> names = {"COUNT",   "LEN",      "DATALENGTH", "CHARINDEX",
                                                "UNICODE", "DATEDIFF", "DATEPART",   "YEAR",
                                                "MONTH",   "DAY"};
    return names.count(name) > 0;
}

class Typer
{
public:
    Typer(std::vector<Token>& tokens, const KnownTables& tables)
        : m_tokens(tokens), m_tables(tables)
    {
    }

    std::vector<ResultColumn> statement();

private:
    std::vector<Token>& m_tokens;
    const KnownTables& m_tables;
    // The common table expressions visible where the walk stands, innermost last.
    std::vector<Source> m_ctes;
    // Queries in parentheses already typed, by their "(".
    std::map<size_t, std::vector<Column>> m_typed;
    // Rewrites made once the walk is done: SELECT list items `name = value`, by where they start
    // and end; the column list an INSERT needs.
    std::map<size_t, size_t> m_aliasItems;
    std::optional<std::pair<size_t, std::vector<Token>>> m_insertColumns;
    // Values stored into a column of another type: CAST(value AS type) around tokens
    // [begin, end).
    struct Conversion
    {
        size_t begin;
        size_t end;
        std::string type;
        SqlType valueType;
    };
    std::vector<Conversion> m_conversions;
    // Comparisons already looked at (a part of a recursive WITH is read twice), and the = of
    // UPDATE's SET, which compares nothing.
    std::set<size_t> m_compared;
    std::set<size_t> m_assignments;
    // How deep the walk is in expressions and queries; bounded, so that a statement of
    // thousands of parentheses is refused instead of exhausting the stack.
    int m_nesting = 0;
    struct Nested
    {
        explicit Nested(int& nesting) : m_nesting(nesting)
        {
            if (++m_nesting > 256)
                refuse("the statement is nested too deeply");
        }
        ~Nested() { --m_nesting; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        int& m_nesting;
    };

    size_t find(size_t from, size_t end, int depth, std::initializer_list<const char*> words) const;
    size_t withClause(size_t k, size_t end, const Scope* outer);
    std::vector<Column> queryExpression(size_t begin, size_t end, const Scope* outer);
    std::vector<Column> nestedQuery(size_t open, const Scope* outer);
    std::vector<Column> selectCore(size_t select, size_t end, const Scope* outer,
                                   Scope* tables = nullptr);
    void fromClause(size_t begin, size_t end, const Scope* outer, Scope* scope);
    size_t tableFactor(size_t k, size_t end, const Scope* outer, Scope* scope);
    const KnownTable& table(const Token& name) const;
    std::vector<Column> selectItem(size_t begin, size_t end, const Scope& scope, size_t position,
                                   std::pair<size_t, size_t>* value);
    void checkGrouping(size_t select, size_t end, const Scope& scope,
                       const std::vector<std::pair<size_t, size_t>>& values);
    bool isAggregateCall(size_t k, size_t end) const;
    bool skipAggregates(size_t k, size_t end, size_t* next) const;
    void annotate(size_t begin, size_t end, const Scope& scope);
    void convertAssigned(size_t begin, size_t end, const SqlType& column, const Scope& scope);
    void convertCompared(size_t comparison, const Scope& scope);
    void annotateCast(size_t k, const Scope& scope);

    SqlType expression(size_t begin, size_t end, const Scope& scope);
    SqlType additive(size_t& k, size_t end, const Scope& scope);
    SqlType multiplicative(size_t& k, size_t end, const Scope& scope);
    SqlType unary(size_t& k, size_t end, const Scope& scope);
    SqlType primary(size_t& k, size_t end, const Scope& scope);
    SqlType caseExpression(size_t& k, const Scope& scope);
    SqlType functionCall(size_t& k, size_t end, const Scope& scope);
    SqlType columnReference(size_t& k, size_t end, const Scope& scope);

    void insertStatement(size_t k, size_t end);
    void updateStatement(size_t k, size_t end);
    void deleteStatement(size_t k, size_t end);
    void applyRewrites();
};

// The first token at `depth` from `from` that is one of the words, or `end`.
size_t Typer::find(size_t from, size_t end, int depth,
                   std::initializer_list<const char*> words) const
{
    for (size_t k = from; k < end; ++k) {
        if (m_tokens[k].depth < depth)
            return end;
        if (m_tokens[k].depth != depth || m_tokens[k].kind != TokenKind::Word)
            continue;
        for (const char* word : words)
            if (isKeyword(m_tokens[k], word))
                return k;
    }
    return end;
}

const KnownTable& Typer::table(const Token& name) const
{
    const auto found = m_tables.find(asciiUpper(name.text));
    if (found == m_tables.end())
        refuse("unknown table " + written(name));
    return found->second;
}

// WITH [RECURSIVE] name [(columns)] AS (query) [, ...]; returns where the statement goes on.
size_t Typer::withClause(size_t k, size_t end, const Scope* outer)
{
    ++k;
    if (k < end && isKeyword(m_tokens[k], "RECURSIVE"))
        ++k;
    for (;;) {
        if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
            refuse("WITH needs the form WITH name AS (query)");
        const Token& name = m_tokens[k];
        ++k;
        std::vector<std::string> names;
        if (k < end && isSymbol(m_tokens[k], "(")) {
            const size_t close = matchingClose(m_tokens, k);
            for (size_t j = k + 1; j < close; j += 2) {
                if (!isNamed(m_tokens[j]) || (j + 1 < close && !isSymbol(m_tokens[j + 1], ",")))
                    refuse("the columns of " + written(name) + " must be names");
                names.push_back(m_tokens[j].text);
            }
            k = close + 1;
        }
        if (k + 1 >= end || !isKeyword(m_tokens[k], "AS") || !isSymbol(m_tokens[k + 1], "(") ||
            !startsQuery(m_tokens, k + 2))
            refuse("WITH needs the form WITH name AS (query)");
        const size_t open = k + 1;
        const size_t close = matchingClose(m_tokens, open);
        // A recursive one sees itself with the columns of its first part.
        bool recursive = false;
        for (size_t j = open + 1; j < close; ++j)
            recursive = recursive || (isNamed(m_tokens[j]) && sameName(m_tokens[j], name.text) &&
                                      !(j + 1 < close && isSymbol(m_tokens[j + 1], "(")));
        const auto named = [&](std::vector<Column> columns) {
            if (!names.empty()) {
                if (names.size() != columns.size())
                    refuse(written(name) + " names " + std::to_string(names.size()) +
                           " columns, its query gives " + std::to_string(columns.size()));
                for (size_t i = 0; i < names.size(); ++i)
                    columns[i].name = names[i];
            }
            return columns;
        };
        std::vector<Column> columns;
        if (recursive) {
            const size_t anchorEnd =
                find(open + 1, close, m_tokens[open].depth + 1, {"UNION", "EXCEPT", "INTERSECT"});
            columns = named(queryExpression(open + 1, anchorEnd, outer));
            m_ctes.push_back(Source{asciiUpper(name.text), columns});
        }
        columns = named(queryExpression(open + 1, close, outer));
        if (recursive)
            m_ctes.pop_back();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name.empty())
                refuse("no column name was given for column " + std::to_string(i + 1) + " of " +
                       written(name));
        m_ctes.push_back(Source{asciiUpper(name.text), columns});
        m_typed[open] = columns;
        k = close + 1;
        if (k < end && isSymbol(m_tokens[k], ",")) {
            ++k;
            continue;
        }
        return k;
    }
}

// [WITH ...] core [UNION [ALL] | EXCEPT | INTERSECT core]... [ORDER BY ...]
std::vector<Column> Typer::queryExpression(size_t begin, size_t end, const Scope* outer)
{
    const Nested nested(m_nesting);
    const size_t visible = m_ctes.size();
    size_t k = begin;
    if (k < end && isKeyword(m_tokens[k], "WITH"))
        k = withClause(k, end, outer);
    if (k >= end)
        refuse("the statement ends where a SELECT is expected");
    const int depth = m_tokens[k].depth;
    std::vector<Column> result;
    bool first = true;
    Scope last; // the tables of the last SELECT: ORDER BY sees them
    last.outer = outer;
    for (;;) {
        std::vector<Column> columns;
        if (k < end && isSymbol(m_tokens[k], "(") && startsQuery(m_tokens, k + 1)) {
            columns = nestedQuery(k, outer);
            k = matchingClose(m_tokens, k) + 1;
        } else if (k < end && isKeyword(m_tokens[k], "SELECT")) {
            const size_t coreEnd =
                find(k + 1, end, depth, {"UNION", "EXCEPT", "INTERSECT", "ORDER"});
            columns = selectCore(k, coreEnd, outer, &last);
            k = coreEnd;
        } else {
            syntaxErrorNear(m_tokens[std::min(k, m_tokens.size() - 1)]);
        }
        if (first) {
            result = columns;
            first = false;
        } else {
            if (columns.size() != result.size())
                refuse("the queries joined by UNION, EXCEPT or INTERSECT must have the same "
                       "number of columns");
            for (size_t i = 0; i < result.size(); ++i)
                result[i].type = higherType(result[i].type, columns[i].type);
        }
        if (k < end && m_tokens[k].depth == depth &&
            (isKeyword(m_tokens[k], "UNION") || isKeyword(m_tokens[k], "EXCEPT") ||
             isKeyword(m_tokens[k], "INTERSECT"))) {
            ++k;
            if (k < end && (isKeyword(m_tokens[k], "ALL") || isKeyword(m_tokens[k], "DISTINCT")))
                ++k;
            continue;
        }
        break;
    }
    // ORDER BY and what else follows.
    if (k < end)
        annotate(k, end, last);
    m_ctes.resize(visible);
    return result;
}

std::vector<Column> Typer::nestedQuery(size_t open, const Scope* outer)
{
    const auto typed = m_typed.find(open);
    if (typed != m_typed.end())
        return typed->second;
    const size_t close = matchingClose(m_tokens, open);
    std::vector<Column> columns = queryExpression(open + 1, close, outer);
    m_typed[open] = columns;
    return columns;
}

// SELECT [DISTINCT | ALL] [TOP ...] items [FROM ...] [WHERE ...] [GROUP BY ...] [HAVING ...]
std::vector<Column> Typer::selectCore(size_t select, size_t end, const Scope* outer, Scope* tables)
{
    const int depth = m_tokens[select].depth;
    size_t k = select + 1;
    if (k < end && (isKeyword(m_tokens[k], "DISTINCT") || isKeyword(m_tokens[k], "ALL")))
        ++k;
    if (k < end && isKeyword(m_tokens[k], "TOP")) {
        ++k;
        k = k < end && isSymbol(m_tokens[k], "(") ? matchingClose(m_tokens, k) + 1 : k + 1;
        if (k < end && isKeyword(m_tokens[k], "PERCENT"))
            ++k;
        if (k + 1 < end && isKeyword(m_tokens[k], "WITH") && isKeyword(m_tokens[k + 1], "TIES"))
            k += 2;
    }
    const size_t itemsBegin = k;
    const size_t from = find(itemsBegin, end, depth, {"FROM", "WHERE", "GROUP", "HAVING"});
    if (find(itemsBegin, from, depth, {"INTO"}) != from)
        refuse("SELECT ... INTO is not supported by this server");
    Scope scope;
    scope.outer = outer;
    if (from < end && isKeyword(m_tokens[from], "FROM")) {
        const size_t fromEnd = find(from + 1, end, depth, {"WHERE", "GROUP", "HAVING"});
        fromClause(from + 1, fromEnd, outer, &scope);
    }
    if (itemsBegin >= from)
        refuse("SELECT needs at least one column");
    std::vector<Column> columns;
    std::vector<std::pair<size_t, size_t>> values; // of the items, {0, 0} for * and name.*
    size_t itemBegin = itemsBegin;
    for (size_t j = itemsBegin; j <= from; ++j) {
        if (j < from && !(m_tokens[j].depth == depth && isSymbol(m_tokens[j], ",")))
            continue;
        if (j == itemBegin)
            refuse("a column of the SELECT list is missing");
        std::pair<size_t, size_t> value{0, 0};
        const auto item = selectItem(itemBegin, j, scope, columns.size() + 1, &value);
        columns.insert(columns.end(), item.begin(), item.end());
        values.push_back(value);
        itemBegin = j + 1;
    }
    checkGrouping(select, end, scope, values);
    annotate(select + 1, end, scope);
    if (tables)
        *tables = std::move(scope);
    return columns;
}

// FROM items separated by commas or joined by JOIN ... ON.
void Typer::fromClause(size_t begin, size_t end, const Scope* outer, Scope* scope)
{
    const Nested nested(m_nesting);
    if (begin >= end)
        refuse("FROM needs a table");
    const int depth = m_tokens[begin].depth;
    size_t k = tableFactor(begin, end, outer, scope);
    while (k < end) {
        const Token& token = m_tokens[k];
        if (isSymbol(token, ",")) {
            k = tableFactor(k + 1, end, outer, scope);
            continue;
        }
        if (isKeyword(token, "NATURAL"))
            refuse("NATURAL JOIN is not SQL Server syntax; join ON the columns");
        if (isKeyword(token, "APPLY") ||
            (k + 1 < end && (isKeyword(token, "CROSS") || isKeyword(token, "OUTER")) &&
             isKeyword(m_tokens[k + 1], "APPLY")))
            refuse("APPLY is not supported by this server");
        const bool cross = isKeyword(token, "CROSS");
        if (isKeyword(token, "INNER") || cross) {
            ++k;
        } else if (isKeyword(token, "LEFT") || isKeyword(token, "RIGHT") ||
                   isKeyword(token, "FULL")) {
            ++k;
            if (k < end && isKeyword(m_tokens[k], "OUTER"))
                ++k;
        }
        if (k >= end || !isKeyword(m_tokens[k], "JOIN"))
            syntaxErrorNear(m_tokens[std::min(k, end - 1)]);
        k = tableFactor(k + 1, end, outer, scope);
        if (cross)
            continue;
        if (k < end && isKeyword(m_tokens[k], "USING"))
            refuse("JOIN ... USING is not SQL Server syntax; join ON the columns");
        if (k >= end || !isKeyword(m_tokens[k], "ON"))
            refuse("JOIN needs ON and a condition");
        // The condition reaches to the next join or comma.
        for (++k; k < end; ++k) {
            const Token& next = m_tokens[k];
            if (next.depth != depth)
                continue;
            const bool call = k + 1 < end && isSymbol(m_tokens[k + 1], "(");
            if (isSymbol(next, ",") || isKeyword(next, "JOIN") || isKeyword(next, "INNER") ||
                isKeyword(next, "CROSS") || isKeyword(next, "FULL") || isKeyword(next, "NATURAL") ||
                ((isKeyword(next, "LEFT") || isKeyword(next, "RIGHT")) && !call))
                break;
        }
    }
}

// A table, a common table expression, a derived table (query) AS name, or joins in
// parentheses; with its alias.
size_t Typer::tableFactor(size_t k, size_t end, const Scope* outer, Scope* scope)
{
    if (k >= end)
        refuse("FROM needs a table");
    const Token& token = m_tokens[k];
    Source source;
    if (isSymbol(token, "(")) {
        const size_t close = matchingClose(m_tokens, k);
        if (!startsQuery(m_tokens, k + 1)) {
            fromClause(k + 1, close, outer, scope);
            return close + 1;
        }
        source.columns = nestedQuery(k, outer);
        k = close + 1;
        if (k < end && isKeyword(m_tokens[k], "AS"))
            ++k;
        if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
            refuse("a query in FROM needs a name (AS name)");
        const Token& alias = m_tokens[k];
        source.name = asciiUpper(alias.text);
        ++k;
        if (k < end && isSymbol(m_tokens[k], "(")) {
            const size_t namesClose = matchingClose(m_tokens, k);
            size_t i = 0;
            for (size_t j = k + 1; j < namesClose; j += 2, ++i) {
                if (!isNamed(m_tokens[j]) || i >= source.columns.size())
                    refuse("the column names of " + written(alias) +
                           " do not match its query's columns");
                source.columns[i].name = m_tokens[j].text;
            }
            if (i != source.columns.size())
                refuse("the column names of " + written(alias) +
                       " do not match its query's columns");
            k = namesClose + 1;
        }
        for (size_t i = 0; i < source.columns.size(); ++i)
            if (source.columns[i].name.empty())
                refuse("no column name was given for column " + std::to_string(i + 1) + " of " +
                       written(alias));
    } else if (isNamed(token) && !isReserved(token)) {
        if (k + 1 < end && isSymbol(m_tokens[k + 1], "("))
            refuse("the function " + token.text + " is not supported by this server");
        if (k + 1 < end && isSymbol(m_tokens[k + 1], "."))
            refuse("tables are named without a schema on this server: " + written(token) + "." +
                   written(m_tokens[std::min(k + 2, end - 1)]));
        source.name = asciiUpper(token.text);
        const auto cte = std::find_if(m_ctes.rbegin(), m_ctes.rend(),
                                      [&](const Source& s) { return s.name == source.name; });
        if (cte != m_ctes.rend()) {
            source.columns = cte->columns;
        } else {
            for (const KnownColumn& column : table(token).columns)
                source.columns.push_back(Column{column.name, typeOfKind(column.kind)});
        }
        ++k;
        if (k < end && isKeyword(m_tokens[k], "AS")) {
            ++k;
            if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
                refuse("AS needs a name");
        }
        if (k < end && isNamed(m_tokens[k]) && !isReserved(m_tokens[k]) &&
            !isKeyword(m_tokens[k], "APPLY")) {
            source.name = asciiUpper(m_tokens[k].text);
            ++k;
        }
        if (k + 1 < end && isKeyword(m_tokens[k], "WITH") && isSymbol(m_tokens[k + 1], "("))
            refuse("table hints (WITH (...)) are not supported by this server");
    } else {
        syntaxErrorNear(token);
    }
    scope->sources.push_back(std::move(source));
    return k;
}

// One item of a SELECT list: *, name.*, name = value, value [[AS] alias].
std::vector<Column> Typer::selectItem(size_t begin, size_t end, const Scope& scope, size_t position,
                                      std::pair<size_t, size_t>* value)
{
    if (end == begin + 1 && isSymbol(m_tokens[begin], "*")) {
        if (scope.sources.empty())
            refuse("SELECT * needs a FROM clause");
        std::vector<Column> columns;
        for (const Source& source : scope.sources)
            columns.insert(columns.end(), source.columns.begin(), source.columns.end());
        return columns;
    }
    if (end >= begin + 3 && isSymbol(m_tokens[end - 1], "*") && isSymbol(m_tokens[end - 2], ".")) {
        const Token& qualifier = m_tokens[end - 3];
        for (const Source& source : scope.sources)
            if (source.name == asciiUpper(qualifier.text))
                return source.columns;
        refuse("unknown table " + written(qualifier) + " in " + written(qualifier) + ".*");
    }
    std::string name;
    bool hasAlias = false;
    size_t valueBegin = begin;
    size_t valueEnd = end;
    Token& head = m_tokens[begin];
    Token& last = m_tokens[end - 1];
    const auto aliasToken = [](const Token& token) {
        return token.kind == TokenKind::QuotedName || token.kind == TokenKind::String ||
               (token.kind == TokenKind::Word && !isReserved(token));
    };
    if (end >= begin + 3 && aliasToken(head) && isSymbol(m_tokens[begin + 1], "=")) {
        // SQL Server reads `name = value` in a SELECT list as value AS name.
        name = head.text;
        hasAlias = true;
        valueBegin = begin + 2;
        m_aliasItems[begin] = end;
    } else if (end >= begin + 2 && aliasToken(last) &&
               (isKeyword(m_tokens[end - 2], "AS") ||
                (isOperandEnd(m_tokens, end - 2) && !isSymbol(m_tokens[end - 2], ".")))) {
        name = last.text;
        hasAlias = true;
        valueEnd = isKeyword(m_tokens[end - 2], "AS") ? end - 2 : end - 1;
        if (last.kind == TokenKind::String)
            last.kind = TokenKind::QuotedName; // an alias, no text to compare
    }
    if (head.kind == TokenKind::String && hasAlias && valueBegin == begin + 2)
        head.kind = TokenKind::QuotedName;
    if (valueBegin >= valueEnd)
        refuse("a column of the SELECT list is missing");
    *value = {valueBegin, valueEnd};
    bool reference = (valueEnd - valueBegin) % 2 == 1;
    for (size_t j = valueBegin; reference && j < valueEnd; ++j)
        reference =
            (j - valueBegin) % 2 == 0 ? isColumnReference(m_tokens[j]) : isSymbol(m_tokens[j], ".");
    if (!hasAlias && reference)
        name = m_tokens[valueEnd - 1].text;
    SqlType type = expression(valueBegin, valueEnd, scope);
    if (!reference)
        type.identity = false;
    if (!type.known())
        refuse("the type of column " + (name.empty() ? std::to_string(position) : name) +
               " of the answer cannot be known; CAST it to the type it has");
    return {Column{name, type}};
}

// COUNT, SUM, AVG, MIN or MAX as an aggregate (not a window function) at tokens[k].
bool Typer::isAggregateCall(size_t k, size_t end) const
{
    static const std::set<std::string> names = {"COUNT", "COUNT_BIG", "SUM", "AVG", "MIN", "MAX"};
    if (m_tokens[k].kind != TokenKind::Word || k + 1 >= end || !isSymbol(m_tokens[k + 1], "(") ||
        !names.count(asciiUpper(m_tokens[k].text)))
        return false;
    const size_t close = matchingClose(m_tokens, k + 1);
    return !(close + 1 < end && isKeyword(m_tokens[close + 1], "OVER"));
}

// Where the walk over a value goes on after tokens[k] when that starts an aggregate, a window
// function or a query in parentheses, whose columns need not be grouped; else k + 1.
bool Typer::skipAggregates(size_t k, size_t end, size_t* next) const
{
    *next = k + 1;
    if (isSymbol(m_tokens[k], "(") && startsQuery(m_tokens, k + 1)) {
        *next = matchingClose(m_tokens, k) + 1;
    } else if (m_tokens[k].kind == TokenKind::Word && k + 1 < end &&
               isSymbol(m_tokens[k + 1], "(") && isFunctionName(m_tokens, k)) {
        const size_t close = matchingClose(m_tokens, k + 1);
        if (close + 1 < end && isKeyword(m_tokens[close + 1], "OVER")) {
            *next = close + 2 < end && isSymbol(m_tokens[close + 2], "(")
                        ? matchingClose(m_tokens, close + 2) + 1
                        : close + 2;
        } else if (isAggregateCall(k, end)) {
            *next = close + 1;
        } else {
            return false;
        }
    } else {
        return false;
    }
    return true;
}

// In a query with GROUP BY or an aggregate, every column of the SELECT list is grouped, inside
// an aggregate, or part of an expression that is grouped, as SQL Server demands (SQLite would
// answer with the value of any one row of the group).
void Typer::checkGrouping(size_t select, size_t end, const Scope& scope,
                          const std::vector<std::pair<size_t, size_t>>& values)
{
    const int depth = m_tokens[select].depth;
    std::vector<std::pair<size_t, size_t>> groups;
    const size_t group = find(select + 1, end, depth, {"GROUP"});
    if (group + 1 < end && isKeyword(m_tokens[group + 1], "BY")) {
        const size_t groupEnd = find(group + 2, end, depth, {"HAVING"});
        size_t itemBegin = group + 2;
        for (size_t j = itemBegin; j <= groupEnd; ++j) {
            if (j < groupEnd && !(m_tokens[j].depth == depth && isSymbol(m_tokens[j], ",")))
                continue;
            if (j > itemBegin)
                groups.emplace_back(itemBegin, j);
            itemBegin = j + 1;
        }
    }
    bool aggregated = !groups.empty();
    for (size_t j = select + 1; !aggregated && j < end; ++j) {
        if (m_tokens[j].depth == depth && isKeyword(m_tokens[j], "FROM")) {
            j = find(j, end, depth, {"HAVING"});
            if (j == end)
                break;
        }
        size_t next = j + 1;
        if (isSymbol(m_tokens[j], "(") && startsQuery(m_tokens, j + 1))
            next = matchingClose(m_tokens, j) + 1;
        else
            aggregated = isAggregateCall(j, end);
        j = next - 1;
    }
    if (!aggregated)
        return;
    const auto sameTokens = [&](size_t at, size_t limit, const std::pair<size_t, size_t>& g) {
        const size_t length = g.second - g.first;
        if (at + length > limit)
            return false;
        for (size_t i = 0; i < length; ++i) {
            const Token& a = m_tokens[at + i];
            const Token& b = m_tokens[g.first + i];
            if (a.kind != b.kind || !asciiEqualIgnoringCase(a.text, b.text))
                return false;
        }
        return true;
    };
    // A column of this query's tables (not one of an outer query).
    const auto local = [&](const std::string& qualifier, const std::string& name) {
        for (const Source& source : scope.sources) {
            if (!qualifier.empty() && source.name != asciiUpper(qualifier))
                continue;
            for (const Column& column : source.columns)
                if (asciiEqualIgnoringCase(column.name, name))
                    return true;
        }
        return false;
    };
    const auto grouped = [&](const std::string& name) {
        for (const auto& g : groups) {
            const size_t last = g.second - 1;
            const bool reference = (g.second - g.first == 1 || g.second - g.first == 3) &&
                                   isNamed(m_tokens[last]) &&
                                   (g.second - g.first == 1 || isSymbol(m_tokens[last - 1], "."));
            if (reference && asciiEqualIgnoringCase(m_tokens[last].text, name))
                return true;
        }
        return false;
    };
    const auto refuseUngrouped = [](const std::string& name) {
        refuse("the column " + name +
               " of the SELECT list is neither grouped nor inside an aggregate (COUNT, SUM, ...)");
    };
    for (const auto& value : values) {
        const size_t begin = value.first;
        const size_t valueEnd = value.second;
        if (begin == valueEnd) {
            // * and name.*: every column of the tables grouped
            for (const Source& source : scope.sources)
                for (const Column& column : source.columns)
                    if (!grouped(column.name))
                        refuseUngrouped(column.name);
            continue;
        }
        for (size_t k = begin; k < valueEnd;) {
            const auto match = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
                return sameTokens(k, valueEnd, g);
            });
            if (match != groups.end()) {
                k += match->second - match->first;
                continue;
            }
            size_t next = k + 1;
            if (skipAggregates(k, valueEnd, &next)) {
                k = next;
                continue;
            }
            const Token& token = m_tokens[k];
            if (isKeyword(token, "COLLATE")) {
                k += 2;
                continue;
            }
            if (!isNamed(token) || isReserved(token) ||
                (k + 1 < valueEnd && isSymbol(m_tokens[k + 1], "(")) ||
                (k > begin && isSymbol(m_tokens[k - 1], "."))) {
                ++k;
                continue;
            }
            std::string qualifier;
            const Token* column = &token;
            if (k + 2 < valueEnd && isSymbol(m_tokens[k + 1], ".") && isNamed(m_tokens[k + 2])) {
                qualifier = token.text;
                column = &m_tokens[k + 2];
            }
            if (local(qualifier, column->text) && !grouped(column->text))
                refuseUngrouped(column->text);
            k += qualifier.empty() ? 1 : 3;
        }
    }
}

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

SqlType Typer::expression(size_t begin, size_t end, const Scope& scope)
{
    const Nested nested(m_nesting);
    if (begin >= end)
        refuse("a value is missing in the statement");
    size_t k = begin;
    SqlType type = additive(k, end, scope);
    if (k != end)
        syntaxErrorNear(m_tokens[k]);
    return type;
}

SqlType Typer::additive(size_t& k, size_t end, const Scope& scope)
{
    SqlType left = multiplicative(k, end, scope);
    while (k < end && (isSymbol(m_tokens[k], "+") || isSymbol(m_tokens[k], "-"))) {
        const std::string op = m_tokens[k].text;
        ++k;
        const SqlType right = multiplicative(k, end, scope);
        if (!left.known() || !right.known()) {
            left = SqlType{};
        } else if (left.isDate() || right.isDate()) {
            refuse("date arithmetic with + and - is not supported by this server; use DATEADD");
        } else if (left.isText() && right.isText()) {
            if (op != "+")
                refuse("the operator " + op + " is not defined for two texts");
            left = joinedText(left, right);
        } else {
            left = higherType(higherType(left, right), SqlType{SqlType::Null});
        }
    }
    return left;
}

SqlType Typer::multiplicative(size_t& k, size_t end, const Scope& scope)
{
    SqlType left = unary(k, end, scope);
    while (k < end && (isSymbol(m_tokens[k], "*") || isSymbol(m_tokens[k], "/") ||
                       isSymbol(m_tokens[k], "%"))) {
        const std::string op = m_tokens[k].text;
        ++k;
        const SqlType right = unary(k, end, scope);
        if (!left.known() || !right.known()) {
            left = SqlType{};
        } else if (left.isDate() || right.isDate() || (left.isText() && right.isText())) {
            refuse("the operator " + op + " is not defined for " + typeName(left) + " and " +
                   typeName(right));
        } else {
            left = higherType(higherType(left, right), SqlType{SqlType::Null});
        }
    }
    return left;
}

SqlType Typer::unary(size_t& k, size_t end, const Scope& scope)
{
    const Nested nested(m_nesting);
    if (k < end &&
        (isSymbol(m_tokens[k], "-") || isSymbol(m_tokens[k], "+") || isSymbol(m_tokens[k], "~"))) {
        const std::string op = m_tokens[k].text;
        ++k;
        SqlType type = unary(k, end, scope);
        if (type.isDate())
            refuse("the operator " + op + " is not defined for " + typeName(type));
        type.identity = false;
        return type;
    }
    SqlType type = primary(k, end, scope);
    while (k + 1 < end && isKeyword(m_tokens[k], "COLLATE"))
        k += 2;
    return type;
}

SqlType Typer::primary(size_t& k, size_t end, const Scope& scope)
{
    if (k >= end)
        refuse("a value is missing in the statement");
    const Token& token = m_tokens[k];
    switch (token.kind) {
    case TokenKind::Number:
        ++k;
        return numberLiteral(token);
    case TokenKind::String:
        ++k;
        return textType(std::max(1, characters(token.text)));
    case TokenKind::Param:
        // Parameters come as texts of any length.
        ++k;
        return textType(SqlType::kMax);
    case TokenKind::Symbol:
        if (isSymbol(token, "(")) {
            const size_t close = matchingClose(m_tokens, k);
            if (close >= end)
                syntaxErrorNear(token);
            SqlType type;
            if (startsQuery(m_tokens, k + 1)) {
                const std::vector<Column> columns = nestedQuery(k, &scope);
                if (columns.size() != 1)
                    refuse("a query used as a value must give one column");
                type = columns[0].type;
            } else {
                type = expression(k + 1, close, scope);
            }
            type.identity = false;
            k = close + 1;
            return type;
        }
        syntaxErrorNear(token);
    case TokenKind::Word:
        if (isKeyword(token, "NULL")) {
            ++k;
            return SqlType{SqlType::Null};
        }
        if (isKeyword(token, "CASE"))
            return caseExpression(k, scope);
        if (isKeyword(token, "CURRENT_TIMESTAMP")) {
            ++k;
            return SqlType{SqlType::DateTime};
        }
        if (k + 1 < end && isSymbol(m_tokens[k + 1], "("))
            return functionCall(k, end, scope);
        if (isReserved(token))
            syntaxErrorNear(token);
        return columnReference(k, end, scope);
    case TokenKind::QuotedName:
        return columnReference(k, end, scope);
    }
    syntaxErrorNear(token);
}

// CASE [value] WHEN ... THEN result ... [ELSE result] END: the highest type of its results.
SqlType Typer::caseExpression(size_t& k, const Scope& scope)
{
    const size_t caseToken = k;
    const size_t endToken = matchingEnd(m_tokens, caseToken);
    const int depth = m_tokens[caseToken].depth;
    std::vector<size_t> marks; // THEN, WHEN, ELSE and END at this CASE's level
    for (size_t j = caseToken + 1; j <= endToken; ++j) {
        if (m_tokens[j].depth != depth)
            continue;
        if (j < endToken && isKeyword(m_tokens[j], "CASE")) {
            j = matchingEnd(m_tokens, j);
            continue;
        }
        if (isKeyword(m_tokens[j], "WHEN") || isKeyword(m_tokens[j], "THEN") ||
            isKeyword(m_tokens[j], "ELSE") || j == endToken)
            marks.push_back(j);
    }
    SqlType type{SqlType::Null};
    bool results = false;
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        if (!isKeyword(m_tokens[marks[i]], "THEN") && !isKeyword(m_tokens[marks[i]], "ELSE"))
            continue;
        type = higherType(type, expression(marks[i] + 1, marks[i + 1], scope));
        results = true;
    }
    if (!results)
        refuse("CASE needs WHEN ... THEN");
    k = endToken + 1;
    return type;
}

SqlType Typer::columnReference(size_t& k, size_t end, const Scope& scope)
{
    std::vector<const Token*> parts{&m_tokens[k]};
    ++k;
    while (k + 1 < end && isSymbol(m_tokens[k], ".") && isNamed(m_tokens[k + 1])) {
        parts.push_back(&m_tokens[k + 1]);
        k += 2;
    }
    const Token& column = *parts.back();
    std::string shown;
    for (const Token* part : parts)
        shown += (shown.empty() ? "" : ".") + written(*part);
    if (parts.size() > 2)
        refuse("tables are named without a schema on this server: " + shown);
    const std::string& name = column.text;
    const std::string qualifier = parts.size() == 2 ? asciiUpper(parts[0]->text) : std::string();
    for (const Scope* level = &scope; level; level = level->outer) {
        const Column* found = nullptr;
        for (const Source& source : level->sources) {
            if (!qualifier.empty() && source.name != qualifier)
                continue;
            for (const Column& candidate : source.columns) {
                if (!asciiEqualIgnoringCase(candidate.name, name))
                    continue;
                if (found)
                    refuse("ambiguous column name " + shown);
                found = &candidate;
            }
        }
        if (found)
            return found->type;
    }
    refuse("unknown column " + shown);
}

SqlType Typer::functionCall(size_t& k, size_t end, const Scope& scope)
{
    const Token& nameToken = m_tokens[k];
    const std::string name = asciiUpper(nameToken.text);
    const size_t call = k;
    const size_t open = k + 1;
    const size_t close = matchingClose(m_tokens, open);
    if (close >= end)
        syntaxErrorNear(nameToken);
    std::vector<std::pair<size_t, size_t>> args;
    size_t argBegin = open + 1;
    for (const size_t comma : argumentCommas(m_tokens, open, close)) {
        args.emplace_back(argBegin, comma);
        argBegin = comma + 1;
    }
    if (argBegin < close || !args.empty())
        args.emplace_back(argBegin, close);
    k = close + 1;
    if (k < end && isKeyword(m_tokens[k], "OVER")) {
        ++k;
        if (k < end && isSymbol(m_tokens[k], "("))
            k = matchingClose(m_tokens, k) + 1;
    }
    const auto wantArgs = [&](size_t least, size_t most) {
        if (args.size() < least || args.size() > most)
            refuse("the function " + nameToken.text + " takes " +
                   (least == most ? std::to_string(least)
                                  : std::to_string(least) + " to " + std::to_string(most)) +
                   (most == 1 ? " argument" : " arguments"));
    };
    const auto arg = [&](size_t i) { return expression(args[i].first, args[i].second, scope); };

    if (name == "COUNT" || name == "COUNT_BIG") {
        wantArgs(1, 1);
        return SqlType{name == "COUNT" ? SqlType::Int : SqlType::BigInt};
    }
    if (name == "SUM" || name == "AVG" || name == "MIN" || name == "MAX") {
        wantArgs(1, 1);
        size_t from = args[0].first;
        if (from < args[0].second &&
            (isKeyword(m_tokens[from], "DISTINCT") || isKeyword(m_tokens[from], "ALL")))
            ++from;
        SqlType type = expression(from, args[0].second, scope);
        type.identity = false;
        if (name == "MIN" || name == "MAX" || !type.known())
            return type;
        if (type.isText() || type.isDate() || type.base == SqlType::Bit)
            refuse(name + " needs numbers");
        // SQL Server sums whole numbers as int at least, floats as float.
        if (type.base == SqlType::Null || type.base < SqlType::Int)
            return SqlType{SqlType::Int};
        if (type.base == SqlType::Real)
            return SqlType{SqlType::Float};
        return type;
    }
    if (name == "ROW_NUMBER" || name == "RANK" || name == "DENSE_RANK") {
        wantArgs(0, 0);
        return SqlType{SqlType::BigInt};
    }
    if (name == "GETDATE" || name == "SYSDATETIME") {
        wantArgs(0, 0);
        return SqlType{SqlType::DateTime};
    }
    if (name == "CAST" || name == "TRY_CAST") {
        const size_t as = find(open + 1, close, m_tokens[open].depth + 1, {"AS"});
        if (as == close || as == open + 1)
            refuse("CAST needs the form CAST(value AS type)");
        CastType target;
        readCastType(m_tokens, as + 1, &target);
        m_tokens[call].valueType = expression(open + 1, as, scope);
        return typeOfCast(target);
    }
    if (name == "CONVERT" || name == "TRY_CONVERT") {
        wantArgs(2, 3);
        CastType target;
        readCastType(m_tokens, open + 1, &target);
        m_tokens[call].valueType = arg(1);
        return typeOfCast(target);
    }
    if (name == "DATEADD") {
        wantArgs(3, 3);
        const SqlType date = arg(2);
        return date.isDate() ? SqlType{date.base} : SqlType{SqlType::DateTime};
    }
    if (name == "DATEDIFF" || name == "DATEPART") {
        wantArgs(name == "DATEDIFF" ? 3 : 2, name == "DATEDIFF" ? 3 : 2);
        for (size_t i = 1; i < args.size(); ++i)
            arg(i);
        return SqlType{SqlType::Int};
    }
    if (givesInt(name)) {
        for (size_t i = 0; i < args.size(); ++i)
            arg(i);
        return SqlType{SqlType::Int};
    }
    if (name == "ISNULL" || name == "NULLIF") {
        wantArgs(2, 2);
        const SqlType first = arg(0);
        const SqlType second = arg(1);
        SqlType type = first.base == SqlType::Null && name == "ISNULL" ? second : first;
        type.identity = false;
        return type;
    }
    if (name == "COALESCE" || name == "IIF") {
        if (name == "IIF")
            wantArgs(3, 3);
        SqlType type{SqlType::Null};
        for (size_t i = name == "IIF" ? 1 : 0; i < args.size(); ++i)
            type = higherType(type, arg(i));
        return type;
    }
    if (keepsNumberType(name)) {
        wantArgs(1, name == "ROUND" ? 3 : 1);
        SqlType type = arg(0);
        type.identity = false;
        for (size_t i = 1; i < args.size(); ++i)
            arg(i);
        if (type.isText())
            return SqlType{SqlType::Float}; // a text reads as a float there
        return type.base == SqlType::Null ? SqlType{SqlType::Int} : type;
    }
    if (const TextFunction* function = keepsTextType(name)) {
        wantArgs(function->least, function->most);
        const SqlType type = asText(arg(0));
        for (size_t i = 1; i < args.size(); ++i)
            arg(i);
        return type;
    }
    if (name == "REPLACE" || name == "REPLICATE" || name == "SPACE") {
        SqlType longest{SqlType::Null};
        for (size_t i = 0; i < args.size(); ++i) {
            const SqlType type = arg(i);
            if (type.isText() && type.length == SqlType::kMax)
                longest = type;
        }
        // Without MAX, SQL Server gives these its longest text.
        return longest.isText() ? longest : textType(SqlType::kLongestText);
    }
    if (name == "CONCAT") {
        SqlType type = textType(0);
        for (size_t i = 0; i < args.size(); ++i)
            type = joinedText(type, asText(arg(i)));
        return type;
    }
    if (name == "NCHAR") {
        wantArgs(1, 1);
        arg(0);
        return textType(1);
    }
    refuse("the function " + nameToken.text + " is not supported by this server");
}

// INSERT [INTO] table [(columns)] {VALUES ... | SELECT ... | DEFAULT VALUES}
void Typer::insertStatement(size_t k, size_t end)
{
    ++k;
    if (k < end && isKeyword(m_tokens[k], "INTO"))
        ++k;
    if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
        refuse("INSERT needs the form INSERT INTO table (columns) VALUES (...)");
    if (k + 1 < end && isSymbol(m_tokens[k + 1], "."))
        refuse("tables are named without a schema on this server: " + written(m_tokens[k]) + "." +
               written(m_tokens[std::min(k + 2, end - 1)]));
    const KnownTable& target = table(m_tokens[k]);
    const auto identity =
        std::find_if(target.columns.begin(), target.columns.end(),
                     [](const KnownColumn& c) { return c.kind.type == ColumnKind::Identity; });
    ++k;
    // The types of the columns the values go into, in their order.
    std::vector<SqlType> columnTypes;
    bool columnsWritten = false;
    const auto typeOf = [&](const Token& name) {
        for (const KnownColumn& column : target.columns)
            if (sameName(name, column.name))
                return typeOfKind(column.kind);
        return SqlType{};
    };
    if (k < end && isSymbol(m_tokens[k], "(") && !startsQuery(m_tokens, k + 1)) {
        const size_t close = matchingClose(m_tokens, k);
        for (size_t j = k + 1; j < close; ++j) {
            if (identity != target.columns.end() && isNamed(m_tokens[j]) &&
                sameName(m_tokens[j], identity->name))
                refuse("the identity column " + identity->name + " of " + target.name +
                       " takes no value from a statement; the database assigns it");
            if (isNamed(m_tokens[j]) && (j + 1 == close || isSymbol(m_tokens[j + 1], ",")))
                columnTypes.push_back(typeOf(m_tokens[j]));
        }
        k = close + 1;
        columnsWritten = true;
    } else {
        for (const KnownColumn& column : target.columns)
            if (column.kind.type != ColumnKind::Identity)
                columnTypes.push_back(typeOfKind(column.kind));
    }
    if (k < end && isKeyword(m_tokens[k], "VALUES")) {
        for (size_t row = k + 1; row < end && isSymbol(m_tokens[row], "(");) {
            const size_t close = matchingClose(m_tokens, row);
            size_t valueBegin = row + 1;
            size_t i = 0;
            auto commas = argumentCommas(m_tokens, row, close);
            commas.push_back(close);
            for (const size_t valueEnd : commas) {
                if (i < columnTypes.size())
                    convertAssigned(valueBegin, valueEnd, columnTypes[i], Scope{});
                ++i;
                valueBegin = valueEnd + 1;
            }
            row = close + 1;
            if (row < end && isSymbol(m_tokens[row], ","))
                ++row;
        }
    }
    if (!columnsWritten && identity != target.columns.end() &&
        !(k + 1 < end && isKeyword(m_tokens[k], "DEFAULT"))) {
        // SQL Server fills the other columns in their order.
        std::vector<Token> columns{Token{TokenKind::Symbol, "(", m_tokens[k - 1].depth}};
        for (const KnownColumn& column : target.columns) {
            if (column.kind.type == ColumnKind::Identity)
                continue;
            if (columns.size() > 1)
                columns.push_back(Token{TokenKind::Symbol, ",", m_tokens[k - 1].depth + 1});
            columns.push_back(
                Token{TokenKind::QuotedName, column.name, m_tokens[k - 1].depth + 1, true});
        }
        columns.push_back(Token{TokenKind::Symbol, ")", m_tokens[k - 1].depth});
        m_insertColumns = std::make_pair(k, columns);
    }
    if (k < end && startsQuery(m_tokens, k))
        queryExpression(k, end, nullptr);
    else
        annotate(k, end, Scope{});
}

// UPDATE table SET column = value, ... [FROM ...] [WHERE ...]
void Typer::updateStatement(size_t k, size_t end)
{
    ++k;
    if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
        refuse("UPDATE needs the form UPDATE table SET column = value");
    const Token& targetName = m_tokens[k];
    const KnownTable& target = table(targetName);
    const size_t set = find(k + 1, end, 0, {"SET"});
    if (set == end)
        refuse("UPDATE needs SET");
    const size_t from = find(set + 1, end, 0, {"FROM", "WHERE"});
    Scope scope;
    if (from < end && isKeyword(m_tokens[from], "FROM"))
        fromClause(from + 1, find(from + 1, end, 0, {"WHERE"}), nullptr, &scope);
    if (std::none_of(scope.sources.begin(), scope.sources.end(),
                     [&](const Source& s) { return s.name == asciiUpper(targetName.text); })) {
        Source source{asciiUpper(targetName.text), {}};
        for (const KnownColumn& column : target.columns)
            source.columns.push_back(Column{column.name, typeOfKind(column.kind)});
        scope.sources.insert(scope.sources.begin(), source);
    }
    // SET column = value, ..., the column maybe qualified: never the identity; the value
    // converted to the column's type.
    std::optional<size_t> valueBegin;
    SqlType columnType;
    for (size_t j = set + 1; j <= from; ++j) {
        if (j < from && m_tokens[j].depth != 0)
            continue;
        if (j == from || isSymbol(m_tokens[j], ",")) {
            if (valueBegin)
                convertAssigned(*valueBegin, j, columnType, scope);
            valueBegin.reset();
        } else if (!valueBegin && isSymbol(m_tokens[j], "=")) {
            m_assignments.insert(j);
            valueBegin = j + 1;
            columnType = SqlType{};
            const Token& column = m_tokens[j - 1];
            for (const KnownColumn& known : target.columns) {
                if (!isNamed(column) || !sameName(column, known.name))
                    continue;
                if (known.kind.type == ColumnKind::Identity)
                    refuse("the identity column " + known.name + " of " + target.name +
                           " cannot be changed; the database assigns it");
                columnType = typeOfKind(known.kind);
            }
        }
    }
    annotate(set + 1, end, scope);
}

// DELETE [FROM] table [FROM ...] [WHERE ...]
void Typer::deleteStatement(size_t k, size_t end)
{
    ++k;
    if (k < end && isKeyword(m_tokens[k], "FROM"))
        ++k;
    if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
        refuse("DELETE needs the form DELETE FROM table WHERE ...");
    if (k + 1 < end && isSymbol(m_tokens[k + 1], "."))
        refuse("tables are named without a schema on this server: " + written(m_tokens[k]) + "." +
               written(m_tokens[std::min(k + 2, end - 1)]));
    Scope scope;
    const size_t where = find(k + 1, end, 0, {"FROM", "WHERE"});
    fromClause(k, where, nullptr, &scope);
    if (where < end && isKeyword(m_tokens[where], "FROM"))
        fromClause(where + 1, find(where + 1, end, 0, {"WHERE"}), nullptr, &scope);
    annotate(k, end, scope);
}

void Typer::applyRewrites()
{
    // value AS name for `name = value`; these move no token out of its item.
    for (const auto& [begin, end] : m_aliasItems) {
        const Token name = m_tokens[begin];
        const Token as{TokenKind::Word, "AS", name.depth};
        std::rotate(m_tokens.begin() + static_cast<long>(begin),
                    m_tokens.begin() + static_cast<long>(begin) + 2,
                    m_tokens.begin() + static_cast<long>(end));
        m_tokens[end - 2] = as;
        m_tokens[end - 1] = name;
        for (Conversion& conversion : m_conversions) {
            if (conversion.begin >= begin + 2 && conversion.end <= end) {
                conversion.begin -= 2;
                conversion.end -= 2;
            }
        }
    }
    // CAST(value AS type) around a value stored into a column or compared with a value of
    // another type; the last first, and of two that start together the inner first, so that
    // the places of the others stay or only their ends move.
    std::sort(m_conversions.begin(), m_conversions.end(),
              [](const Conversion& a, const Conversion& b) {
                  return a.begin != b.begin ? a.begin > b.begin : a.end < b.end;
              });
    for (size_t i = 0; i < m_conversions.size(); ++i) {
        const Conversion& conversion = m_conversions[i];
        for (size_t later = i + 1; later < m_conversions.size(); ++later)
            if (m_conversions[later].end >= conversion.end)
                m_conversions[later].end += 5; // CAST ( ... AS type )
        const int depth = m_tokens[conversion.begin].depth;
        for (size_t j = conversion.begin; j < conversion.end; ++j)
            ++m_tokens[j].depth;
        const auto at = [&](size_t index) { return m_tokens.begin() + static_cast<long>(index); };
        m_tokens.insert(at(conversion.end),
                        {Token{TokenKind::Word, "AS", depth + 1},
                         Token{TokenKind::Word, conversion.type, depth + 1, true},
                         Token{TokenKind::Symbol, ")", depth}});
        Token cast{TokenKind::Word, "CAST", depth};
        cast.valueType = conversion.valueType;
        m_tokens.insert(at(conversion.begin), {cast, Token{TokenKind::Symbol, "(", depth}});
    }
    if (m_insertColumns)
        m_tokens.insert(m_tokens.begin() + static_cast<long>(m_insertColumns->first),
                        m_insertColumns->second.begin(), m_insertColumns->second.end());
}

std::vector<ResultColumn> Typer::statement()
{
    const size_t end = m_tokens.size();
    size_t k = 0;
    std::vector<ResultColumn> result;
    if (isKeyword(m_tokens[0], "SET") && end > 1 && isKeyword(m_tokens[1], "IDENTITY_INSERT"))
        refuse("SET IDENTITY_INSERT is not supported by this server; the database assigns the "
               "identity column");
    if (isKeyword(m_tokens[0], "WITH")) {
        k = withClause(0, end, nullptr);
        if (k >= end)
            refuse("the statement ends where a SELECT is expected");
    }
    const Token& first = m_tokens[k];
    if (isKeyword(first, "SELECT") || (isSymbol(first, "(") && startsQuery(m_tokens, k + 1))) {
        const std::vector<Column> columns = queryExpression(k, end, nullptr);
        for (size_t i = 0; i < columns.size(); ++i) {
            // A column of a site's own table of a type the server does not know.
            if (!columns[i].type.known())
                refuse("the type of column " +
                       (columns[i].name.empty() ? std::to_string(i + 1) : columns[i].name) +
                       " of the answer cannot be known; CAST it to the type it has");
            result.push_back(ResultColumn{columns[i].name, kindOfType(columns[i].type)});
        }
    } else if (isKeyword(first, "INSERT")) {
        insertStatement(k, end);
    } else if (isKeyword(first, "UPDATE")) {
        updateStatement(k, end);
    } else if (isKeyword(first, "DELETE")) {
        deleteStatement(k, end);
    } else {
        refuseConfined("only SELECT, INSERT, UPDATE and DELETE statements are allowed");
    }
    applyRewrites();
    return result;
}

} // namespace

std::vector<ResultColumn> typeStatement(std::vector<Token>& tokens, const KnownTables& tables)
{
    return Typer(tokens, tables).statement();
}

} // namespace brelo::server::translation
