// The typing pass's SELECT: its clauses, the columns of its list with their names and types, and
// the check that a grouped query's list reads only what is grouped or aggregated.

#include "typer.h"

#include <algorithm>

namespace brelo::server::translation::typing {

// SELECT [DISTINCT | ALL] [TOP ...] items [FROM ...] [WHERE ...] [GROUP BY ...] [HAVING ...]
std::vector<Column> Typer::selectCore(size_t select, size_t end, const Scope* outer, Scope* tables)
{
    // The clause searches below compare token depth with that of SELECT itself, so a FROM or a
    // comma inside parentheses, as in a subquery or a function call, is passed over.
    const int depth = m_tokens[select].depth;
    size_t k = select + 1;
    if (k < end && (isKeyword(m_tokens[k], "DISTINCT") || isKeyword(m_tokens[k], "ALL")))
        ++k;
    if (k < end && isKeyword(m_tokens[k], "TOP")) {
        ++k;
        // The count is either one token or a whole group in parentheses: TOP 5 moves k by one, TOP
        // (5) moves it past the closing parenthesis.
        k = k < end && isSymbol(m_tokens[k], "(") ? matchingClose(m_tokens, k) + 1 : k + 1;
        if (k < end && isKeyword(m_tokens[k], "PERCENT"))
            ++k;
        if (k + 1 < end && isKeyword(m_tokens[k], "WITH") && isKeyword(m_tokens[k + 1], "TIES"))
            k += 2;
    }
    const size_t itemsBegin = k;
    // The list ends at whichever clause comes first, so SELECT 1 WHERE ... works without FROM.
    // When no clause follows, find() gives back its end, which the tests against end and from rely
    // on.
    const size_t from = find(itemsBegin, end, depth, {"FROM", "WHERE", "GROUP", "HAVING"});
    if (find(itemsBegin, from, depth, {"INTO"}) != from)
        refuse("SELECT ... INTO is not supported by this server");
    // The scope is filled from FROM before the list is read, although FROM comes later in the
    // text, because the items' names and each * are resolved against its sources.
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
    // The loop runs up to and including from, so that the last item, which no comma follows, is
    // closed as well. In "a, b FROM t" the comma closes a and the word FROM closes b.
    for (size_t j = itemsBegin; j <= from; ++j) {
        if (j < from && !(m_tokens[j].depth == depth && isSymbol(m_tokens[j], ",")))
            continue;
        // Nothing stands between two separators here: a doubled comma, or one right after or
        // before the ends of the list.
        if (j == itemBegin)
            refuse("a column of the SELECT list is missing");
        std::pair<size_t, size_t> value{0, 0};
        // The position counts columns of the answer, not items: after a * that gave three columns,
        // the next item is column 4. An item can add several columns but adds exactly one entry to
        // values.
        const auto item = selectItem(itemBegin, j, scope, columns.size() + 1, &value);
        columns.insert(columns.end(), item.begin(), item.end());
        values.push_back(value);
        itemBegin = j + 1;
    }
    // Both calls read the scope, so they have to come before it is moved out to the caller. The
    // grouping check also needs the value ranges that selectItem() has collected, with the aliases
    // already cut off.
    checkGrouping(select, end, scope, values);
    annotate(select + 1, end, scope);
    if (tables)
        *tables = std::move(scope);
    return columns;
}

// One item of a SELECT list: *, name.*, name = value, value [[AS] alias].
std::vector<Column> Typer::selectItem(size_t begin, size_t end, const Scope& scope, size_t position,
                                      std::pair<size_t, size_t>* value)
{
    if (end == begin + 1 && isSymbol(m_tokens[begin], "*")) {
        if (scope.sources.empty())
            refuse("SELECT * needs a FROM clause");
        // The columns come in the order of the sources in FROM. Only this query's own sources
        // count; those reached through scope.outer are left out.
        std::vector<Column> columns;
        for (const Source& source : scope.sources)
            columns.insert(columns.end(), source.columns.begin(), source.columns.end());
        return columns;
    }
    if (end >= begin + 3 && isSymbol(m_tokens[end - 1], "*") && isSymbol(m_tokens[end - 2], ".")) {
        const Token& qualifier = m_tokens[end - 3];
        // Source names are kept in upper case, so the qualifier is raised before the comparison. A
        // table that was given an alias is found here by the alias alone.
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
    // A reserved word is not accepted as an alias, so a value that ends in one keeps its last
    // word.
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
        // The value stops before AS where there is one. With begin 10, "a + b AS c" has end 15 and
        // "a + b c" has end 14; both give valueEnd 13.
        valueEnd = isKeyword(m_tokens[end - 2], "AS") ? end - 2 : end - 1;
        if (last.kind == TokenKind::String)
            last.kind = TokenKind::QuotedName; // an alias, no text to compare
    }
    // Only the form name = value moves valueBegin to begin + 2, so this test picks a string used
    // as the name in front. Its token changes kind for the same reason as the trailing one above.
    if (head.kind == TokenKind::String && hasAlias && valueBegin == begin + 2)
        head.kind = TokenKind::QuotedName;
    // An item such as "AS x" gets here with nothing before AS, so valueEnd equals begin. Past this
    // line a value has at least one token, which lets checkGrouping() read an empty range as a
    // star item.
    if (valueBegin >= valueEnd)
        refuse("a column of the SELECT list is missing");
    *value = {valueBegin, valueEnd};
    // A plain column reference is names with dots between them, hence an odd number of tokens: c
    // has one, t.c has three, with names at offsets 0 and 2 and the dot at 1.
    bool reference = (valueEnd - valueBegin) % 2 == 1;
    for (size_t j = valueBegin; reference && j < valueEnd; ++j)
        reference =
            (j - valueBegin) % 2 == 0 ? isColumnReference(m_tokens[j]) : isSymbol(m_tokens[j], ".");
    // A reference without an alias is named by its last part, so t.c gives c. Any other value
    // without an alias keeps an empty name, which WITH and derived tables refuse unless a column
    // list names it.
    if (!hasAlias && reference)
        name = m_tokens[valueEnd - 1].text;
    SqlType type = expression(valueBegin, valueEnd, scope);
    // Only a column shown as it is keeps the identity mark; a computed value such as id + 1 loses
    // it.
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
    // The word after the closing parenthesis decides: SUM(x) is an aggregate, SUM(x) OVER (...) is
    // not and does not make the query a grouped one.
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
        // What follows OVER is either a specification in parentheses or a single name, and both
        // are stepped over together with the arguments.
        if (close + 1 < end && isKeyword(m_tokens[close + 1], "OVER")) {
            *next = close + 2 < end && isSymbol(m_tokens[close + 2], "(")
                        ? matchingClose(m_tokens, close + 2) + 1
                        : close + 2;
        } else if (isAggregateCall(k, end)) {
            *next = close + 1;
        } else {
            // An ordinary function is not skipped as a whole: next stays k + 1, so the walk goes
            // into its arguments and the x in UPPER(x) still has to be grouped.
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
    // Without GROUP this is end, so the test for BY fails and groups stays empty.
    const size_t group = find(select + 1, end, depth, {"GROUP"});
    if (group + 1 < end && isKeyword(m_tokens[group + 1], "BY")) {
        const size_t groupEnd = find(group + 2, end, depth, {"HAVING"});
        size_t itemBegin = group + 2;
        for (size_t j = itemBegin; j <= groupEnd; ++j) {
            if (j < groupEnd && !(m_tokens[j].depth == depth && isSymbol(m_tokens[j], ",")))
                continue;
            // Only ranges with at least one token are stored, which grouped() needs when it reads
            // the last token of each.
            if (j > itemBegin)
                groups.emplace_back(itemBegin, j);
            itemBegin = j + 1;
        }
    }
    bool aggregated = !groups.empty();
    // Without GROUP BY, one aggregate in the list or in HAVING is enough to make the whole query a
    // single group. The walk jumps from FROM straight to HAVING, so the clauses between do not
    // count.
    for (size_t j = select + 1; !aggregated && j < end; ++j) {
        if (m_tokens[j].depth == depth && isKeyword(m_tokens[j], "FROM")) {
            j = find(j, end, depth, {"HAVING"});
            if (j == end)
                break;
        }
        size_t next = j + 1;
        // An aggregate inside a subquery belongs to that subquery, so its parentheses are stepped
        // over whole.
        if (isSymbol(m_tokens[j], "(") && startsQuery(m_tokens, j + 1))
            next = matchingClose(m_tokens, j) + 1;
        else
            aggregated = isAggregateCall(j, end);
        j = next - 1;
    }
    if (!aggregated)
        return;
    // Expressions match by their tokens, in kind and in text without regard to case: GROUP BY a +
    // b matches A + B but not b + a. A group longer than the rest of the value cannot match.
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
        // An empty qualifier lets every source count. A name that belongs to an outer query has
        // one value for all rows of this one, so it is exempt from grouping.
        for (const Source& source : scope.sources) {
            if (!qualifier.empty() && source.name != asciiUpper(qualifier))
                continue;
            for (const Column& column : source.columns)
                if (asciiEqualIgnoringCase(column.name, name))
                    return true;
        }
        return false;
    };
    // Only groups that are a bare c or t.c count here, and the last part of the name is compared.
    // This lets GROUP BY t.c cover a plain c in the list, which the token comparison would miss.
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
            // Grouped expressions are tried before single names. With GROUP BY a + b, the value a
            // + b + 1 matches three tokens at a and goes on at the second plus; looked at singly,
            // a would be refused.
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
            // The word after COLLATE names a collation, and is stepped over so that it is not
            // taken for a column.
            if (isKeyword(token, "COLLATE")) {
                k += 2;
                continue;
            }
            // Left over are the tokens that are no column by themselves: symbols, literals,
            // reserved words, function names before their parenthesis, and a name after a dot,
            // which belongs to the reference before it.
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
            // A qualified column takes up three tokens, name, dot and name, so the walk goes on
            // behind all of them.
            k += qualifier.empty() ? 1 : 3;
        }
    }
}

} // namespace brelo::server::translation::typing
