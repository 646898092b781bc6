// The typing pass's sources of a query: the common table expressions of WITH, and the tables,
// derived tables and joins of FROM, each with the names and types of its columns.

#include "typer.h"

#include <algorithm>

namespace brelo::server::translation::typing {

// Looks a warehouse table up by its name in upper case, the form of the keys in m_tables. The last
// line relies on refuse() not returning. Common table expressions are not in this map;
// tableFactor() searches them first.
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
    // On entry k stands on WITH itself. The word RECURSIVE changes nothing further on, because
    // recursion is recognized from the body of each query.
    ++k;
    if (k < end && isKeyword(m_tokens[k], "RECURSIVE"))
        ++k;
    for (;;) {
        if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
            refuse("WITH needs the form WITH name AS (query)");
        // This reference and the positions open and close are used again after the inner query has
        // been typed, so typing may change tokens in place but must not insert or remove any.
        const Token& name = m_tokens[k];
        ++k;
        std::vector<std::string> names;
        if (k < end && isSymbol(m_tokens[k], "(")) {
            const size_t close = matchingClose(m_tokens, k);
            // Names and commas alternate, so the step is two: in "(a, b)" the loop stops at a and
            // at b, and checks the comma after a on the way.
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
        // Any use of the name inside the body counts, unless a parenthesis follows and makes it a
        // function call.
        for (size_t j = open + 1; j < close; ++j)
            recursive = recursive || (isNamed(m_tokens[j]) && sameName(m_tokens[j], name.text) &&
                                      !(j + 1 < close && isSymbol(m_tokens[j + 1], "(")));
        // The list after the name, if there is one, replaces the query's own column names one for
        // one, so the counts have to agree. Types are left as the query gave them.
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
            // The first part ends at the first set operator directly inside the parentheses, one
            // level deeper than the opening one. For c AS (SELECT 1 AS n UNION ALL SELECT n + 1
            // FROM c) that is SELECT 1 AS n, which gives c its column n before the second part
            // reads it.
            const size_t anchorEnd =
                find(open + 1, close, m_tokens[open].depth + 1, {"UNION", "EXCEPT", "INTERSECT"});
            columns = named(queryExpression(open + 1, anchorEnd, outer));
            m_ctes.push_back(Source{asciiUpper(name.text), columns});
        }
        // The whole body is typed now, the first part of a recursive one for the second time. The
        // provisional entry is then taken off again, as the final columns are added below.
        columns = named(queryExpression(open + 1, close, outer));
        if (recursive)
            m_ctes.pop_back();
        // Other queries can reach these columns only by name, so a computed one needs an alias or
        // an entry in the list: c AS (SELECT a + 1 ...) is refused, c(n) AS (SELECT a + 1 ...) is
        // not.
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name.empty())
                refuse("no column name was given for column " + std::to_string(i + 1) + " of " +
                       written(name));
        // Added only once its own query is typed, so the later expressions of the same WITH can
        // read it and the earlier ones cannot.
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

// FROM items separated by commas or joined by JOIN ... ON.
void Typer::fromClause(size_t begin, size_t end, const Scope* outer, Scope* scope)
{
    // Joins in parentheses lead from here to tableFactor() and back, one level for each pair, so
    // the nesting is counted for as long as this call runs.
    const Nested nested(m_nesting);
    if (begin >= end)
        refuse("FROM needs a table");
    const int depth = m_tokens[begin].depth;
    size_t k = tableFactor(begin, end, outer, scope);
    // At the top of each turn k stands behind a complete source, so only a comma or a join can
    // follow.
    while (k < end) {
        const Token& token = m_tokens[k];
        if (isSymbol(token, ",")) {
            k = tableFactor(k + 1, end, outer, scope);
            continue;
        }
        if (isKeyword(token, "NATURAL"))
            refuse("NATURAL JOIN is not SQL Server syntax; join ON the columns");
        // This has to come before CROSS is read as the start of CROSS JOIN, or CROSS APPLY would
        // end in a general syntax error instead of this message.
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
        // A plain JOIN arrives here without having moved k. If the clause ends too early, k equals
        // end, and the error points to the last token instead.
        if (k >= end || !isKeyword(m_tokens[k], "JOIN"))
            syntaxErrorNear(m_tokens[std::min(k, end - 1)]);
        k = tableFactor(k + 1, end, outer, scope);
        // CROSS JOIN takes no condition; every other join needs ON.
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
            // LEFT and RIGHT are also text functions. In ON LEFT(a.c, 2) = b.c LEFT JOIN d the
            // first is followed by a parenthesis and stays in the condition, the second ends it.
            // The condition is only stepped over here, not typed.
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
        // Parentheses without a query only group joins. Their sources go into the same scope, in
        // order, and no alias is read after them.
        if (!startsQuery(m_tokens, k + 1)) {
            fromClause(k + 1, close, outer, scope);
            return close + 1;
        }
        // The query gets the outer scope and not the one being filled, so it cannot see the other
        // sources of the same FROM.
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
            // j steps over the commas while i counts the names. Too many names are caught inside
            // the loop, too few by the comparison after it.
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
        // The search runs from the newest entry back, so an inner WITH hides an outer one of the
        // same name, and either hides a warehouse table.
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
        // The alias may follow without AS. APPLY is left standing so that fromClause() can refuse
        // it by name instead of it becoming the table's alias.
        if (k < end && isNamed(m_tokens[k]) && !isReserved(m_tokens[k]) &&
            !isKeyword(m_tokens[k], "APPLY")) {
            // The alias replaces the table's own name: after FROM Orders o the source is O, and
            // Orders.* no longer finds it.
            source.name = asciiUpper(m_tokens[k].text);
            ++k;
        }
        if (k + 1 < end && isKeyword(m_tokens[k], "WITH") && isSymbol(m_tokens[k + 1], "("))
            refuse("table hints (WITH (...)) are not supported by this server");
    } else {
        syntaxErrorNear(token);
    }
    // The order of this list is the order in which SELECT * gives its columns.
    scope->sources.push_back(std::move(source));
    return k;
}

} // namespace brelo::server::translation::typing
