// The typing pass: reads the statement as SQL Server does, with the tables it names, to give its
// answer the column names and types SQL Server gives, and to tell the later passes the type of
// each CAST and CONVERT value. This file holds the statements and the queries (a SELECT, and
// SELECTs joined by UNION, EXCEPT and INTERSECT); the clauses are read in the files typer.h names.

#include "typer.h"

#include <algorithm>

namespace brelo::server::translation {

namespace typing {

// The first token at `depth` from `from` that is one of the words, or `end`.
size_t Typer::find(size_t from, size_t end, int depth,
                   std::initializer_list<const char*> words) const
{
    // Deeper tokens are passed over, so words inside parentheses are not found. A shallower token
    // means the parentheses around the search have closed, and the search ends there as if nothing
    // was found.
    for (size_t k = from; k < end; ++k) {
        if (m_tokens[k].depth < depth)
            return end;
        // Quoted names are not of kind Word, so a column named [FROM] does not end a clause.
        if (m_tokens[k].depth != depth || m_tokens[k].kind != TokenKind::Word)
            continue;
        for (const char* word : words)
            if (isKeyword(m_tokens[k], word))
                return k;
    }
    return end;
}

// [WITH ...] core [UNION [ALL] | EXCEPT | INTERSECT core]... [ORDER BY ...]
std::vector<Column> Typer::queryExpression(size_t begin, size_t end, const Scope* outer)
{
    const Nested nested(m_nesting);
    // The WITH names declared by this query are added behind those already visible, and cutting
    // the list back to this size at the end removes just them.
    const size_t visible = m_ctes.size();
    size_t k = begin;
    if (k < end && isKeyword(m_tokens[k], "WITH"))
        k = withClause(k, end, outer);
    if (k >= end)
        refuse("the statement ends where a SELECT is expected");
    // Taken from the query's first token, so the same code reads a top-level query and one inside
    // parentheses.
    const int depth = m_tokens[k].depth;
    std::vector<Column> result;
    bool first = true;
    Scope last; // the tables of the last SELECT: ORDER BY sees them
    last.outer = outer;
    for (;;) {
        std::vector<Column> columns;
        // A SELECT in parentheses is typed as a query of its own, and its tables do not go into
        // last.
        if (k < end && isSymbol(m_tokens[k], "(") && startsQuery(m_tokens, k + 1)) {
            columns = nestedQuery(k, outer);
            k = matchingClose(m_tokens, k) + 1;
        } else if (k < end && isKeyword(m_tokens[k], "SELECT")) {
            // The words that end a SELECT are searched at its own depth, so a UNION inside a
            // subquery does not cut it short. WHERE, GROUP BY and the like are not in the list and
            // stay part of the core.
            const size_t coreEnd =
                find(k + 1, end, depth, {"UNION", "EXCEPT", "INTERSECT", "ORDER"});
            columns = selectCore(k, coreEnd, outer, &last);
            k = coreEnd;
        } else {
            // After a trailing UNION k has reached end, which may lie past the last token, so the
            // index is held to a token that exists for the message.
            syntaxErrorNear(m_tokens[std::min(k, m_tokens.size() - 1)]);
        }
        if (first) {
            // The first SELECT gives the names and the number of columns; those that follow can
            // only change the types. An int column joined with a decimal one becomes decimal and
            // keeps its first name.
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
            // The three operators and ALL make no difference to the types, so they are just
            // stepped over.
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

// Answers are kept by the position of the "(", so a query reached again is not walked twice. That
// works because the tokens stay in place while typing runs; applyRewrites() moves them afterwards.
// The outer scope is not part of the key, so the first walk decides.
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

// INSERT [INTO] table [(columns)] {VALUES ... | SELECT ... | DEFAULT VALUES}
void Typer::insertStatement(size_t k, size_t end)
{
    // Works out the target columns' types first, then pairs them with the values of each VALUES
    // row, and last types what follows the table and its columns.
    ++k;
    if (k < end && isKeyword(m_tokens[k], "INTO"))
        ++k;
    if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
        refuse("INSERT needs the form INSERT INTO table (columns) VALUES (...)");
    // The min keeps the message inside the statement when it ends right after the dot.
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
    // A name that is not among the table's columns gives an unknown type but still takes its place
    // in the list, so the values after it stay paired with their own columns.
    const auto typeOf = [&](const Token& name) {
        for (const KnownColumn& column : target.columns)
            if (sameName(name, column.name))
                return typeOfKind(column.kind);
        return SqlType{};
    };
    // A "(" that opens a query is the source of the rows, not a column list.
    if (k < end && isSymbol(m_tokens[k], "(") && !startsQuery(m_tokens, k + 1)) {
        const size_t close = matchingClose(m_tokens, k);
        for (size_t j = k + 1; j < close; ++j) {
            if (identity != target.columns.end() && isNamed(m_tokens[j]) &&
                sameName(m_tokens[j], identity->name))
                refuse("the identity column " + identity->name + " of " + target.name +
                       " takes no value from a statement; the database assigns it");
            // Counts a name only right before a comma or the closing parenthesis, so a qualified
            // t.a adds one entry, for a, and not two.
            if (isNamed(m_tokens[j]) && (j + 1 == close || isSymbol(m_tokens[j + 1], ",")))
                columnTypes.push_back(typeOf(m_tokens[j]));
        }
        k = close + 1;
        columnsWritten = true;
    } else {
        // Without a written list the values go to the columns in table order, the identity column
        // left out.
        for (const KnownColumn& column : target.columns)
            if (column.kind.type != ColumnKind::Identity)
                columnTypes.push_back(typeOfKind(column.kind));
    }
    if (k < end && isKeyword(m_tokens[k], "VALUES")) {
        // The loop has no step of its own: the body moves row past the closing parenthesis and a
        // comma, as in VALUES (1, 2), (3, 4).
        for (size_t row = k + 1; row < end && isSymbol(m_tokens[row], "(");) {
            const size_t close = matchingClose(m_tokens, row);
            size_t valueBegin = row + 1;
            size_t i = 0;
            // The closing parenthesis is added as the end of the last value, so two commas give
            // three values.
            auto commas = argumentCommas(m_tokens, row, close);
            commas.push_back(close);
            for (const size_t valueEnd : commas) {
                // Values beyond the known columns have no type to be converted to and are left as
                // written.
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
    // For a table with the columns id (identity), a and b, INSERT INTO t VALUES (1, 2) is to
    // become INSERT INTO t (a, b) VALUES (1, 2). DEFAULT VALUES names no values and needs no list.
    if (!columnsWritten && identity != target.columns.end() &&
        !(k + 1 < end && isKeyword(m_tokens[k], "DEFAULT"))) {
        // SQL Server fills the other columns in their order.
        std::vector<Token> columns{Token{TokenKind::Symbol, "(", m_tokens[k - 1].depth}};
        for (const KnownColumn& column : target.columns) {
            if (column.kind.type == ColumnKind::Identity)
                continue;
            // The opening parenthesis is already in the list, so a size above 1 means that a
            // column has been written before this one.
            if (columns.size() > 1)
                columns.push_back(Token{TokenKind::Symbol, ",", m_tokens[k - 1].depth + 1});
            columns.push_back(
                Token{TokenKind::QuotedName, column.name, m_tokens[k - 1].depth + 1, true});
        }
        columns.push_back(Token{TokenKind::Symbol, ")", m_tokens[k - 1].depth});
        // Only noted here: inserting now would shift the tokens that the conversions noted above
        // and the walk below refer to by position.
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
    // Depth 0 is the statement's own level, so words inside parentheses are ignored here and in
    // the searches below.
    const size_t set = find(k + 1, end, 0, {"SET"});
    if (set == end)
        refuse("UPDATE needs SET");
    // Also the end of the SET list, which is the end of the statement when neither word follows.
    const size_t from = find(set + 1, end, 0, {"FROM", "WHERE"});
    Scope scope;
    if (from < end && isKeyword(m_tokens[from], "FROM"))
        fromClause(from + 1, find(from + 1, end, 0, {"WHERE"}), nullptr, &scope);
    // The target joins the scope unless FROM has already brought it in under the same name. A
    // second copy would make its unqualified columns ambiguous.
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
    // Runs up to and including from, so that the last value, which has no comma after it, is
    // closed like the others. Tokens in parentheses are skipped, so the comma in b = f(2, 3) does
    // not end the value.
    for (size_t j = set + 1; j <= from; ++j) {
        if (j < from && m_tokens[j].depth != 0)
            continue;
        // The position is tested first because from may equal end, where there is no token to
        // read.
        if (j == from || isSymbol(m_tokens[j], ",")) {
            if (valueBegin)
                convertAssigned(*valueBegin, j, columnType, scope);
            valueBegin.reset();
        } else if (!valueBegin && isSymbol(m_tokens[j], "=")) {
            // Only the first "=" of an item is its assignment, as valueBegin is set from then on.
            // The positions must be noted before annotate() walks the same tokens below.
            m_assignments.insert(j);
            valueBegin = j + 1;
            columnType = SqlType{};
            // The token right before "=" is the column itself, with or without a qualifier: for
            // t.a = 1 it is a.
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
    // The first FROM is optional and skipped here, so a FROM found later starts the list of
    // further tables.
    ++k;
    if (k < end && isKeyword(m_tokens[k], "FROM"))
        ++k;
    if (k >= end || !isNamed(m_tokens[k]) || isReserved(m_tokens[k]))
        refuse("DELETE needs the form DELETE FROM table WHERE ...");
    if (k + 1 < end && isSymbol(m_tokens[k + 1], "."))
        refuse("tables are named without a schema on this server: " + written(m_tokens[k]) + "." +
               written(m_tokens[std::min(k + 2, end - 1)]));
    Scope scope;
    // Starts after the table's name. The target and the tables of a second FROM go into one scope,
    // so the WHERE clause can use the columns of both.
    const size_t where = find(k + 1, end, 0, {"FROM", "WHERE"});
    fromClause(k, where, nullptr, &scope);
    if (where < end && isKeyword(m_tokens[where], "FROM"))
        fromClause(where + 1, find(where + 1, end, 0, {"WHERE"}), nullptr, &scope);
    annotate(k, end, scope);
}

// Carries out the changes noted by position while typing. Swapping an alias keeps the number of
// tokens, so it goes first; the CASTs add tokens and follow. The INSERT column list comes last:
// the values of the VALUES rows stand after its place, so casting them does not move it.
void Typer::applyRewrites()
{
    // value AS name for `name = value`; these move no token out of its item.
    for (const auto& [begin, end] : m_aliasItems) {
        const Token name = m_tokens[begin];
        const Token as{TokenKind::Word, "AS", name.depth};
        // With the tokens n = x + 1 the rotation gives x + 1 n =, and the last two places are then
        // overwritten with AS and n. The name is copied beforehand because the rotation moves it.
        std::rotate(m_tokens.begin() + static_cast<long>(begin),
                    m_tokens.begin() + static_cast<long>(begin) + 2,
                    m_tokens.begin() + static_cast<long>(end));
        m_tokens[end - 2] = as;
        m_tokens[end - 1] = name;
        for (Conversion& conversion : m_conversions) {
            // Conversions inside the value move left with it, past the two tokens that stood
            // before: one at 7 to 9 is now at 5 to 7.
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
    // Of the conversions 4 to 6 and 2 to 6 the inner is done first. It adds five tokens, so the
    // outer now ends at 11 and still begins at 2.
    for (size_t i = 0; i < m_conversions.size(); ++i) {
        const Conversion& conversion = m_conversions[i];
        for (size_t later = i + 1; later < m_conversions.size(); ++later)
            if (m_conversions[later].end >= conversion.end)
                m_conversions[later].end += 5; // CAST ( ... AS type )
        // Read before the loop raises it: the value goes one level deeper, while CAST and its
        // parentheses stay at the level the value had.
        const int depth = m_tokens[conversion.begin].depth;
        for (size_t j = conversion.begin; j < conversion.end; ++j)
            ++m_tokens[j].depth;
        // Makes a new iterator on each call, as an insertion may move the vector's storage and
        // leave older iterators invalid.
        const auto at = [&](size_t index) { return m_tokens.begin() + static_cast<long>(index); };
        // The tail goes in before the head, so conversion.begin still points at the value's first
        // token when CAST and "(" are put there.
        m_tokens.insert(at(conversion.end),
                        {Token{TokenKind::Word, "AS", depth + 1},
                         Token{TokenKind::Word, conversion.type, depth + 1, true},
                         Token{TokenKind::Symbol, ")", depth}});
        Token cast{TokenKind::Word, "CAST", depth};
        // The value's type is put on the CAST token, where castType() puts it for a CAST written
        // in the statement.
        cast.valueType = conversion.valueType;
        m_tokens.insert(at(conversion.begin), {cast, Token{TokenKind::Symbol, "(", depth}});
    }
    if (m_insertColumns)
        m_tokens.insert(m_tokens.begin() + static_cast<long>(m_insertColumns->first),
                        m_insertColumns->second.begin(), m_insertColumns->second.end());
}

// Needs at least one token, as the first is read without a check. The list returned is empty for
// INSERT, UPDATE and DELETE, which give no columns here.
std::vector<ResultColumn> Typer::statement()
{
    const size_t end = m_tokens.size();
    size_t k = 0;
    std::vector<ResultColumn> result;
    if (isKeyword(m_tokens[0], "SET") && end > 1 && isKeyword(m_tokens[1], "IDENTITY_INSERT"))
        refuse("SET IDENTITY_INSERT is not supported by this server; the database assigns the "
               "identity column");
    // WITH is read here because any of the four statements may follow it. Its names were added
    // before queryExpression() notes how many are visible, so they last for the whole statement.
    if (isKeyword(m_tokens[0], "WITH")) {
        k = withClause(0, end, nullptr);
        if (k >= end)
            refuse("the statement ends where a SELECT is expected");
    }
    const Token& first = m_tokens[k];
    if (isKeyword(first, "SELECT") || (isSymbol(first, "(") && startsQuery(m_tokens, k + 1))) {
        const std::vector<Column> columns = queryExpression(k, end, nullptr);
        // A column without a name is reported by its place counted from 1, so the first is column
        // 1.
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
    // Must come after all typing, since the scopes, the kept query answers and the noted changes
    // count on the tokens standing where they were read.
    applyRewrites();
    return result;
}

} // namespace typing

// The statement must have at least one token. Positions in it noted before this call may no longer
// fit afterwards, as the rewrites move and add tokens.
std::vector<ResultColumn> typeStatement(std::vector<Token>& tokens, const KnownTables& tables)
{
    return typing::Typer(tokens, tables).statement();
}

} // namespace brelo::server::translation
