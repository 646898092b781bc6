#pragma once

#include "sqlpasses.h"

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The typing pass's walk over a statement (typeStatement() in sqlpasses.h), cut by clause as the
// statement is read: typingpass.cpp the statements and queries, typingsources.cpp WITH and FROM,
// typingselect.cpp the SELECT list and its grouping, typingexpressions.cpp the values,
// typingfunctions.cpp the function calls, typingconversions.cpp what SQL Server converts.
namespace brelo::server::translation::typing {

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

inline bool isNamed(const Token& token)
{
    return token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName;
}

inline bool startsQuery(const std::vector<Token>& tokens, size_t k)
{
    return k < tokens.size() && (isKeyword(tokens[k], "SELECT") || isKeyword(tokens[k], "WITH"));
}

// A name as a message shows it.
inline std::string written(const Token& token)
{
    return token.kind == TokenKind::QuotedName ? "[" + token.text + "]" : token.text;
}

[[noreturn]] inline void syntaxErrorNear(const Token& token)
{
    refuse("syntax error near " +
           (token.kind == TokenKind::String ? "'" + token.text + "'" : written(token)));
}

class FunctionCall;

class Typer
{
public:
    Typer(std::vector<Token>& tokens, const KnownTables& tables)
        : m_tokens(tokens), m_tables(tables)
    {
    }

    std::vector<ResultColumn> statement();

private:
    // The families of functions type their calls' arguments through it.
    friend class FunctionCall;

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

    // typingpass.cpp
    size_t find(size_t from, size_t end, int depth, std::initializer_list<const char*> words) const;
    std::vector<Column> queryExpression(size_t begin, size_t end, const Scope* outer);
    std::vector<Column> nestedQuery(size_t open, const Scope* outer);
    void insertStatement(size_t k, size_t end);
    void updateStatement(size_t k, size_t end);
    void deleteStatement(size_t k, size_t end);
    void applyRewrites();

    // typingsources.cpp
    size_t withClause(size_t k, size_t end, const Scope* outer);
    void fromClause(size_t begin, size_t end, const Scope* outer, Scope* scope);
    size_t tableFactor(size_t k, size_t end, const Scope* outer, Scope* scope);
    const KnownTable& table(const Token& name) const;

    // typingselect.cpp
    std::vector<Column> selectCore(size_t select, size_t end, const Scope* outer,
                                   Scope* tables = nullptr);
    std::vector<Column> selectItem(size_t begin, size_t end, const Scope& scope, size_t position,
                                   std::pair<size_t, size_t>* value);
    void checkGrouping(size_t select, size_t end, const Scope& scope,
                       const std::vector<std::pair<size_t, size_t>>& values);
    bool isAggregateCall(size_t k, size_t end) const;
    bool skipAggregates(size_t k, size_t end, size_t* next) const;

    // typingconversions.cpp
    void annotate(size_t begin, size_t end, const Scope& scope);
    void annotateCast(size_t k, const Scope& scope);
    void convertAssigned(size_t begin, size_t end, const SqlType& column, const Scope& scope);
    void convertCompared(size_t comparison, const Scope& scope);

    // typingexpressions.cpp
    SqlType expression(size_t begin, size_t end, const Scope& scope);
    SqlType additive(size_t& k, size_t end, const Scope& scope);
    SqlType multiplicative(size_t& k, size_t end, const Scope& scope);
    SqlType unary(size_t& k, size_t end, const Scope& scope);
    SqlType primary(size_t& k, size_t end, const Scope& scope);
    SqlType caseExpression(size_t& k, const Scope& scope);
    SqlType columnReference(size_t& k, size_t end, const Scope& scope);

    // typingfunctions.cpp
    SqlType functionCall(size_t& k, size_t end, const Scope& scope);
};

} // namespace brelo::server::translation::typing
