// The passes for PostgreSQL. PostgreSQL 15 cannot give its collations SQL Server's text rules
// ("ß" equals "ss", trailing blanks do not count, LIKE by the collation), so texts compare
// through a key instead: brelo.textkey() (engine/postgres/sqlservertext.sql) maps two texts to
// the same key exactly when the collation calls them equal, and orders by ICU. The warehouse's
// text columns are known by name.
// Over 600 lines as one file: the steps of one pass, which translateForPostgres() at the end runs
// in an order where each relies on what the ones before it marked and rewrote.

#include "deriveddata.h"
#include "sqlpasses.h"

#include "warehousetables.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brelo::server::translation {

namespace {

constexpr const char* kTextKey = "brelo.textkey";
constexpr const char* kKeyOrder = "\"und-x-icu\"";

enum class TextKind
{
    None,
    Column,      // a warehouse text column that compares by the collation
    ExactColumn, // one that compares byte for byte (Password)
    Literal,     // a text literal or a parameter
    Function     // the result of a text function
};

// The upper-case names of the warehouse's text columns that compare by the collation, or with
// `exact` those that compare byte for byte (Password).
const std::set<std::string>& textColumns(bool exact)
{
    static const auto names = [](bool wanted) {
        std::set<std::string> result;
        for (const WarehouseTable& table : warehouseTables())
            for (const WarehouseColumn& column : table.columns)
                if (column.type[0] == 'T' && column.exact == wanted)
                    result.insert(asciiUpper(column.name));
        return result;
    };
    static const std::set<std::string> collated = names(false);
    static const std::set<std::string> exactOnes = names(true);
    return exact ? exactOnes : collated;
}

bool isTextFunction(const std::string& name)
{
    static const std::set<std::string> names = {
        "UPPER",          "LOWER",           "LTRIM",     "RTRIM",   "TRIM",
        "SQLSERVER_LEFT", "SQLSERVER_RIGHT", "SUBSTRING", "REPLACE", "REVERSE",
        "REPLICATE",      "SPACE",           "CONCAT",    "CHAR"};
    return names.count(asciiUpper(name)) > 0;
}

// The operand tokens[from..to] without a COLLATE suffix: what kind of text it is.
TextKind textKind(const std::vector<Token>& tokens, size_t from, size_t to)
{
    if (to >= from + 2 && isKeyword(tokens[to - 1], "COLLATE"))
        to -= 2;
    if (from == to) {
        const Token& token = tokens[from];
        if (token.kind == TokenKind::String || token.kind == TokenKind::Param)
            return TextKind::Literal;
    }
    // A column: name or qualifier.name
    bool reference = true;
    for (size_t k = from; k <= to; ++k) {
        const bool namePlace = (k - from) % 2 == 0;
        if (namePlace ? !isColumnReference(tokens[k]) : !isSymbol(tokens[k], "."))
            reference = false;
    }
    if (reference && (to - from) % 2 == 0) {
        const std::string name = asciiUpper(tokens[to].text);
        if (textColumns(false).count(name))
            return TextKind::Column;
        if (textColumns(true).count(name))
            return TextKind::ExactColumn;
        return TextKind::None;
    }
    if (isFunctionName(tokens, from) && matchingClose(tokens, from + 1) == to) {
        if (isTextFunction(tokens[from].text))
            return TextKind::Function;
        const std::string call = asciiUpper(tokens[from].text);
        if ((call == "SQLSERVER_CAST" || call == "SQLSERVER_CONVERT") && from + 2 < to) {
            // sqlserver_cast(value, 'TYPE', ...): the type is the second argument
            const auto commas = argumentCommas(tokens, from + 1, to);
            if (!commas.empty()) {
                const std::string type = asciiUpper(tokens[commas[0] + 1].text);
                if (type.find("CHAR") != std::string::npos)
                    return TextKind::Function;
            }
        }
    }
    return TextKind::None;
}

bool hasCollation(const std::vector<Token>& tokens, size_t from, size_t to, const char* name)
{
    for (size_t k = from; k + 1 <= to; ++k)
        if (tokens[k].depth == tokens[from].depth && isKeyword(tokens[k], "COLLATE") &&
            asciiUpper(tokens[k + 1].text) == name)
            return true;
    return false;
}

// Wraps tokens[from..to] as name( ... ) [suffix]; returns the index of the last token after it.
size_t wrapInCall(std::vector<Token>& tokens, size_t from, size_t to, const std::string& name,
                  const std::vector<std::string>& suffix = {})
{
    const int depth = tokens[from].depth;
    for (size_t k = from; k <= to; ++k)
        tokens[k].depth += 1;
    std::vector<Token> tail{Token{TokenKind::Symbol, ")", depth}};
    for (const std::string& word : suffix)
        tail.push_back(Token{TokenKind::Word, word, depth, true});
    tokens.insert(tokens.begin() + static_cast<long>(to) + 1, tail.begin(), tail.end());
    tokens.insert(
        tokens.begin() + static_cast<long>(from),
        {Token{TokenKind::Word, name, depth, true}, Token{TokenKind::Symbol, "(", depth}});
    return to + 2 + tail.size();
}

// Drops a COLLATE CI_AS suffix of tokens[from..to] (the key carries the collation); returns the
// new end.
size_t dropDefaultCollation(std::vector<Token>& tokens, size_t from, size_t to)
{
    if (to >= from + 2 && isKeyword(tokens[to - 1], "COLLATE") &&
        tokens[to].text == kTextCollation) {
        tokens.erase(tokens.begin() + static_cast<long>(to) - 1,
                     tokens.begin() + static_cast<long>(to) + 1);
        return to - 2;
    }
    return to;
}

// The = of each SET column = value of an UPDATE: an assignment, no comparison.
void markAssignments(std::vector<Token>& tokens)
{
    if (tokens.empty() || !isKeyword(tokens[0], "UPDATE"))
        return;
    size_t k = 1;
    while (k < tokens.size() && !(tokens[k].depth == 0 && isKeyword(tokens[k], "SET")))
        ++k;
    bool assignmentStart = true;
    for (++k; k < tokens.size(); ++k) {
        if (tokens[k].depth != 0)
            continue;
        if (isKeyword(tokens[k], "FROM") || isKeyword(tokens[k], "WHERE"))
            break;
        if (isSymbol(tokens[k], ",")) {
            assignmentStart = true;
        } else if (assignmentStart && isSymbol(tokens[k], "=")) {
            tokens[k].assignment = true;
            assignmentStart = false;
        }
    }
}

// a = b, a < b, ... of texts: by their keys.
void keyComparisons(std::vector<Token>& tokens)
{
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (!isComparison(tokens[i]) || tokens[i].assignment || !isOperandEnd(tokens, i - 1))
            continue;
        size_t leftFrom = operandStart(tokens, i - 1);
        while (leftFrom > 0 && isUnaryOperator(tokens, leftFrom - 1))
            --leftFrom;
        const size_t leftTo = i - 1;
        const size_t rightFrom = i + 1;
        size_t rightStart = rightFrom;
        while (rightStart < tokens.size() && isUnaryOperator(tokens, rightStart))
            ++rightStart;
        const size_t rightTo = operandEnd(tokens, rightStart);
        const TextKind left = textKind(tokens, leftFrom, leftTo);
        const TextKind right = textKind(tokens, rightFrom, rightTo);
        if (hasCollation(tokens, leftFrom, leftTo, "BINARY") ||
            hasCollation(tokens, rightFrom, rightTo, "BINARY") || left == TextKind::ExactColumn ||
            right == TextKind::ExactColumn)
            continue;
        const bool texts = left == TextKind::Column || right == TextKind::Column ||
                           (left != TextKind::None && right != TextKind::None);
        if (!texts)
            continue;
        const bool ordering =
            tokens[i].text != "=" && tokens[i].text != "<>" && tokens[i].text != "!=";
        size_t rightEnd = dropDefaultCollation(tokens, rightFrom, rightTo);
        rightEnd = wrapInCall(tokens, rightFrom, rightEnd, kTextKey);
        const size_t leftEnd = dropDefaultCollation(tokens, leftFrom, leftTo);
        const size_t removed = leftTo - leftEnd;
        rightEnd -= removed;
        const size_t before = tokens.size();
        wrapInCall(tokens, leftFrom, leftEnd, kTextKey,
                   ordering ? std::vector<std::string>{"COLLATE", kKeyOrder}
                            : std::vector<std::string>{});
        i = rightEnd + (tokens.size() - before);
    }
}

// a [NOT] LIKE b [ESCAPE c] -> [NOT] brelo.sqlserver_like(a, b[, c])
void likeCalls(std::vector<Token>& tokens)
{
    for (size_t k = 1; k + 1 < tokens.size(); ++k) {
        if (!isKeyword(tokens[k], "LIKE") || tokens[k].internal)
            continue;
        const bool negated = isKeyword(tokens[k - 1], "NOT");
        const size_t valueTo = negated ? k - 2 : k - 1;
        if (negated && k < 2)
            refuse("LIKE lacks its value");
        const size_t valueFrom = operandStart(tokens, valueTo);
        const size_t patternTo = operandEnd(tokens, k + 1);
        size_t end = patternTo;
        std::optional<std::pair<size_t, size_t>> escape;
        if (end + 1 < tokens.size() && isKeyword(tokens[end + 1], "ESCAPE")) {
            escape = std::make_pair(end + 2, operandEnd(tokens, end + 2));
            end = escape->second;
        }
        const int depth = tokens[valueFrom].depth;
        std::vector<Token> call;
        if (negated)
            call.push_back(Token{TokenKind::Word, "NOT", depth, true});
        call.push_back(Token{TokenKind::Word, "brelo.sqlserver_like", depth, true});
        call.push_back(Token{TokenKind::Symbol, "(", depth});
        const auto append = [&](size_t from, size_t to) {
            for (size_t j = from; j <= to; ++j) {
                Token token = tokens[j];
                token.depth += 1;
                call.push_back(token);
            }
        };
        append(valueFrom, valueTo);
        call.push_back(Token{TokenKind::Symbol, ",", depth + 1});
        append(k + 1, patternTo);
        if (escape) {
            call.push_back(Token{TokenKind::Symbol, ",", depth + 1});
            append(escape->first, escape->second);
        }
        call.push_back(Token{TokenKind::Symbol, ")", depth});
        tokens.erase(tokens.begin() + static_cast<long>(valueFrom),
                     tokens.begin() + static_cast<long>(end) + 1);
        tokens.insert(tokens.begin() + static_cast<long>(valueFrom), call.begin(), call.end());
        k = valueFrom + call.size() - 1;
    }
}

// a [NOT] IN (x, y) of a text column: by the keys.
void keyInLists(std::vector<Token>& tokens)
{
    for (size_t k = 1; k + 1 < tokens.size(); ++k) {
        if (!isKeyword(tokens[k], "IN") || !isSymbol(tokens[k + 1], "("))
            continue;
        const size_t valueTo = isKeyword(tokens[k - 1], "NOT") ? k - 2 : k - 1;
        const size_t valueFrom = operandStart(tokens, valueTo);
        if (textKind(tokens, valueFrom, valueTo) != TextKind::Column)
            continue;
        const size_t open = k + 1;
        if (open + 1 < tokens.size() && isKeyword(tokens[open + 1], "SELECT"))
            refuse("IN with a subquery over a text column is not supported by this server on "
                   "PostgreSQL; use EXISTS with =");
        // the list items, from the right so that indexes stay valid
        size_t close = matchingClose(tokens, open);
        std::vector<size_t> commas = argumentCommas(tokens, open, close);
        std::vector<std::pair<size_t, size_t>> items;
        size_t start = open + 1;
        for (size_t comma : commas) {
            items.emplace_back(start, comma - 1);
            start = comma + 1;
        }
        items.emplace_back(start, close - 1);
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            wrapInCall(tokens, it->first, dropDefaultCollation(tokens, it->first, it->second),
                       kTextKey);
        const size_t before = tokens.size();
        wrapInCall(tokens, valueFrom, dropDefaultCollation(tokens, valueFrom, valueTo), kTextKey);
        k += tokens.size() - before;
        close = matchingClose(tokens, k + 1);
        k = close;
    }
}

// ORDER BY of a text column: by its key, in ICU's order.
void keyOrderBy(std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (!isKeyword(tokens[k], "ORDER") || !isKeyword(tokens[k + 1], "BY"))
            continue;
        size_t end = 0;
        auto items = clauseItems(tokens, k + 2, tokens[k].depth, &end);
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            size_t to = it->second;
            const bool descending = isKeyword(tokens[to], "DESC");
            // NULL comes first in ascending order, as on SQL Server
            const int depth = tokens[it->first].depth;
            tokens.insert(tokens.begin() + static_cast<long>(it->second) + 1,
                          {Token{TokenKind::Word, "NULLS", depth, true},
                           Token{TokenKind::Word, descending ? "LAST" : "FIRST", depth, true}});
            if (isKeyword(tokens[to], "ASC") || descending)
                --to;
            if (to < it->first || textKind(tokens, it->first, to) != TextKind::Column)
                continue;
            wrapInCall(tokens, it->first, dropDefaultCollation(tokens, it->first, to), kTextKey,
                       {"COLLATE", kKeyOrder});
        }
        k += 1;
    }
}

bool isAggregate(const std::string& name)
{
    static const std::set<std::string> names = {"COUNT", "SUM", "AVG", "MIN", "MAX"};
    return names.count(asciiUpper(name)) > 0;
}

// COUNT(DISTINCT text column): by its key. MIN and MAX of a text column would go by the bytes.
void keyAggregates(std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 2 < tokens.size(); ++k) {
        if (tokens[k].internal || !isFunctionName(tokens, k) || !isAggregate(tokens[k].text))
            continue;
        const size_t open = k + 1;
        const size_t close = matchingClose(tokens, open);
        size_t from = open + 1;
        const bool distinct = from < close && isKeyword(tokens[from], "DISTINCT");
        if (distinct)
            ++from;
        if (from >= close || textKind(tokens, from, close - 1) != TextKind::Column)
            continue;
        const std::string name = asciiUpper(tokens[k].text);
        if (name == "MIN" || name == "MAX")
            refuse(name + " of a text column is not supported by this server on PostgreSQL");
        if (distinct)
            wrapInCall(tokens, from, dropDefaultCollation(tokens, from, close - 1), kTextKey);
    }
}

// SELECT DISTINCT and UNION would tell texts apart that the collation calls equal.
void refuseSetsOfTexts(const std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (isKeyword(tokens[k], "SELECT") && isKeyword(tokens[k + 1], "DISTINCT"))
            refuse("SELECT DISTINCT is not supported by this server on PostgreSQL; use GROUP BY");
        if ((isKeyword(tokens[k], "UNION") && !isKeyword(tokens[k + 1], "ALL")) ||
            isKeyword(tokens[k], "EXCEPT") || isKeyword(tokens[k], "INTERSECT"))
            refuse(asciiUpper(tokens[k].text) +
                   " is not supported by this server on PostgreSQL; use UNION ALL");
    }
}

struct ColumnRef
{
    std::string qualifier; // upper case, empty when not written
    std::string name;      // upper case
};

// GROUP BY of a text column: by its key; where the SELECT list or HAVING shows the column, one
// of the group's values (as SQL Server shows one of them).
void keyGroupBy(std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (!isKeyword(tokens[k], "GROUP") || !isKeyword(tokens[k + 1], "BY"))
            continue;
        const int depth = tokens[k].depth;
        size_t end = 0;
        const auto items = clauseItems(tokens, k + 2, depth, &end);
        std::vector<ColumnRef> grouped;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (textKind(tokens, it->first, it->second) != TextKind::Column)
                continue;
            const size_t to = dropDefaultCollation(tokens, it->first, it->second);
            ColumnRef ref;
            ref.name = asciiUpper(tokens[to].text);
            if (to >= it->first + 2)
                ref.qualifier = asciiUpper(tokens[to - 2].text);
            grouped.push_back(ref);
            wrapInCall(tokens, it->first, to, kTextKey);
        }
        if (grouped.empty()) {
            ++k;
            continue;
        }
        // the SELECT of this GROUP BY, and its FROM
        size_t select = k;
        while (select > 0 &&
               !(tokens[select].depth == depth && isKeyword(tokens[select], "SELECT")))
            --select;
        size_t from = select + 1;
        while (from < k && !(tokens[from].depth == depth && isKeyword(tokens[from], "FROM")))
            ++from;
        // HAVING after the GROUP BY
        size_t groupEnd = k + 2;
        while (groupEnd < tokens.size() && tokens[groupEnd].depth >= depth &&
               !(tokens[groupEnd].depth == depth && isKeyword(tokens[groupEnd], "HAVING")))
            ++groupEnd;
        size_t havingEnd = groupEnd;
        if (groupEnd < tokens.size() && isKeyword(tokens[groupEnd], "HAVING")) {
            size_t ignored = 0;
            auto having = clauseItems(tokens, groupEnd + 1, depth, &ignored);
            havingEnd = having.empty() ? groupEnd : having.back().second + 1;
        }
        const auto matches = [&](size_t at) {
            if (!isColumnReference(tokens[at]) || tokens[at].internal)
                return false;
            if (at + 1 < tokens.size() &&
                (isSymbol(tokens[at + 1], ".") || isSymbol(tokens[at + 1], "(")))
                return false; // a qualifier or a call
            const bool qualified = at >= 2 && isSymbol(tokens[at - 1], ".");
            for (const ColumnRef& ref : grouped) {
                if (asciiUpper(tokens[at].text) != ref.name)
                    continue;
                if (!qualified || ref.qualifier.empty() ||
                    asciiUpper(tokens[at - 2].text) == ref.qualifier)
                    return true;
            }
            return false;
        };
        // from the right: the HAVING clause, then the SELECT list
        const auto wrapShown = [&](size_t first, size_t last, bool selectList) {
            for (size_t at = last + 1; at-- > first;) {
                if (isSymbol(tokens[at], ")")) {
                    const size_t open = matchingOpen(tokens, at);
                    if (open > first && isFunctionName(tokens, open - 1) &&
                        isAggregate(tokens[open - 1].text)) {
                        at = open - 1; // inside an aggregate the rows' own values count
                        continue;
                    }
                }
                if (!matches(at))
                    continue;
                size_t refFrom = at;
                if (at >= 2 && isSymbol(tokens[at - 1], "."))
                    refFrom = at - 2;
                // a bare item of the SELECT list keeps its name
                const bool bareItem =
                    selectList && (refFrom == first || isSymbol(tokens[refFrom - 1], ",")) &&
                    (at + 1 >= tokens.size() || at + 1 > last || isSymbol(tokens[at + 1], ","));
                const Token written = tokens[at];
                wrapInCall(tokens, refFrom, at, "min");
                if (bareItem) {
                    Token alias = written;
                    alias.depth = written.depth;
                    tokens.insert(tokens.begin() + static_cast<long>(at) + 4,
                                  {Token{TokenKind::Word, "AS", written.depth, true}, alias});
                }
                at = refFrom;
            }
        };
        if (havingEnd > groupEnd)
            wrapShown(groupEnd + 1, havingEnd - 1, false);
        wrapShown(select + 1, from - 1, true);
        ++k; // the GROUP BY comes again, now without text columns
    }
}

// A grouped SELECT without ORDER BY: in the order of its groups, as SQL Server's and SQLite's
// grouping by sorting give them (a report lists its groups sorted, not in hash order).
void orderGroups(std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (!isKeyword(tokens[k], "GROUP") || !isKeyword(tokens[k + 1], "BY"))
            continue;
        const int depth = tokens[k].depth;
        size_t end = 0;
        const auto items = clauseItems(tokens, k + 2, depth, &end);
        size_t place = end;
        if (place < tokens.size() && isKeyword(tokens[place], "HAVING")) {
            size_t havingEnd = 0;
            clauseItems(tokens, place + 1, depth, &havingEnd);
            place = havingEnd;
        }
        if (place < tokens.size() && tokens[place].depth == depth &&
            (isKeyword(tokens[place], "ORDER") || isKeyword(tokens[place], "UNION") ||
             isKeyword(tokens[place], "EXCEPT") || isKeyword(tokens[place], "INTERSECT")))
            continue;
        std::vector<Token> order{Token{TokenKind::Word, "ORDER", depth, true},
                                 Token{TokenKind::Word, "BY", depth, true}};
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                order.push_back(Token{TokenKind::Symbol, ",", depth});
            for (size_t j = items[i].first; j <= items[i].second; ++j) {
                Token token = tokens[j];
                token.internal = true;
                order.push_back(token);
            }
            if (tokens[items[i].first].text == kTextKey) {
                order.push_back(Token{TokenKind::Word, "COLLATE", depth, true});
                order.push_back(Token{TokenKind::Word, kKeyOrder, depth, true});
            }
            order.push_back(Token{TokenKind::Word, "NULLS", depth, true});
            order.push_back(Token{TokenKind::Word, "FIRST", depth, true});
        }
        tokens.insert(tokens.begin() + static_cast<long>(place), order.begin(), order.end());
        k = place + order.size() - 1;
    }
}

// Grouping the stock table: its rows carry the keys of their texts (key_<column>), so the GROUP BY
// and ORDER BY read those instead of computing them row by row, and group in the key order's
// collation (deterministic: the same groups) so that the two stock reports read their groups
// from an index in order.
void stockKeys(std::vector<Token>& tokens)
{
    if (std::none_of(tokens.begin(), tokens.end(), [](const Token& token) {
            return token.depth == 0 && token.text == kPostgresStockTable;
        }))
        return;
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        const bool group = isKeyword(tokens[k], "GROUP");
        if (tokens[k].depth != 0 || !(group || isKeyword(tokens[k], "ORDER")) ||
            !isKeyword(tokens[k + 1], "BY"))
            continue;
        size_t end = 0;
        const auto items = clauseItems(tokens, k + 2, 0, &end);
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            const size_t call = it->first;
            if (tokens[call].text != kTextKey || call + 1 > it->second ||
                !isSymbol(tokens[call + 1], "("))
                continue;
            const size_t close = matchingClose(tokens, call + 1);
            const size_t name = close - 1;
            const bool qualified = name == call + 4 && isSymbol(tokens[call + 3], ".");
            if (close > it->second || (name != call + 2 && !qualified) ||
                std::none_of(std::begin(kStockKeyColumns), std::end(kStockKeyColumns),
                             [&](const char* column) { return sameName(tokens[name], column); }))
                continue;
            const int depth = tokens[call].depth;
            std::vector<Token> key;
            if (qualified)
                key = {tokens[call + 2], tokens[call + 3]};
            key.push_back(
                Token{TokenKind::Word, "key_" + asciiLower(tokens[name].text), depth, true});
            if (group) {
                key.push_back(Token{TokenKind::Word, "COLLATE", depth, true});
                key.push_back(Token{TokenKind::Word, kKeyOrder, depth, true});
            }
            tokens.erase(tokens.begin() + static_cast<long>(call),
                         tokens.begin() + static_cast<long>(close) + 1);
            tokens.insert(tokens.begin() + static_cast<long>(call), key.begin(), key.end());
        }
    }
}

// Function names as schema brelo (engine/postgres/sqlserver*.sql) or PostgreSQL know them.
void postgresFunctions(std::vector<Token>& tokens)
{
    static const std::set<std::string> native = {"COUNT",    "SUM",       "MIN",    "MAX",
                                                 "COALESCE", "NULLIF",    "CONCAT", "ROW_NUMBER",
                                                 "RANK",     "DENSE_RANK"};
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isFunctionName(tokens, i))
            continue;
        const std::string name = asciiUpper(tokens[i].text);
        if (name.rfind("BRELO.", 0) == 0 || (tokens[i].internal && name == "MIN"))
            continue;
        if (native.count(name))
            continue;
        if (name == "IFNULL") {
            tokens[i].text = "COALESCE";
            continue;
        }
        if (name == "IIF") {
            // IIF(c, a, b) -> CASE WHEN c THEN a ELSE b END
            const size_t open = i + 1;
            const size_t close = matchingClose(tokens, open);
            const auto commas = argumentCommas(tokens, open, close);
            if (commas.size() != 2)
                refuse("IIF needs a condition and two values");
            const int depth = tokens[i].depth;
            tokens[close] = Token{TokenKind::Word, "END", depth, true};
            tokens[commas[1]] = Token{TokenKind::Word, "ELSE", depth + 1, true};
            tokens[commas[0]] = Token{TokenKind::Word, "THEN", depth + 1, true};
            tokens[open] = Token{TokenKind::Word, "WHEN", depth, true};
            tokens[i] = Token{TokenKind::Word, "CASE", depth, true};
            for (size_t k = open + 1; k < close; ++k)
                tokens[k].depth -= 1;
            continue;
        }
        if (name == "SQLSERVER_CAST" || name == "SQLSERVER_CONVERT") {
            // sqlserver_cast(value, 'TYPE', length, scale, try) -> brelo.sqlserver_cast_type(value,
            // length, scale, try); sqlserver_convert likewise with the style for the scale
            const size_t open = i + 1;
            const size_t close = matchingClose(tokens, open);
            const auto commas = argumentCommas(tokens, open, close);
            if (commas.size() != 4)
                refuse("CAST needs the form CAST(value AS type)");
            const std::string type = asciiLower(tokens[commas[0] + 1].text);
            tokens.erase(tokens.begin() + static_cast<long>(commas[0]) + 1,
                         tokens.begin() + static_cast<long>(commas[1]) + 1);
            tokens[i].text = "brelo." + asciiLower(name) + "_" + type;
            tokens[i].internal = true;
            continue;
        }
        tokens[i].text = "brelo." + asciiLower(tokens[i].text);
        tokens[i].internal = true;
    }
}

// Only statements that read or change rows; PostgreSQL knows many more (SET ROLE, COPY, ...).
void refuseOtherStatements(const std::vector<Token>& tokens)
{
    static const std::set<std::string> allowed = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"};
    if (tokens.front().kind != TokenKind::Word || !allowed.count(asciiUpper(tokens.front().text)))
        refuseConfined("only SELECT, INSERT, UPDATE and DELETE statements are allowed");
    // The engine's own catalogues and our functions' schema are no business of a client.
    for (const Token& token : tokens) {
        if (token.internal ||
            (token.kind != TokenKind::Word && token.kind != TokenKind::QuotedName))
            continue;
        const std::string name = asciiUpper(token.text);
        if (name.rfind("PG_", 0) == 0 || name == "INFORMATION_SCHEMA" || name == "BRELO")
            refuseConfined("the name " + token.text + " is not available to statements");
    }
}

} // namespace

bool likePatternIsParameter(const std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (!tokens[k].internal || tokens[k].text != "brelo.sqlserver_like")
            continue;
        // brelo.sqlserver_like(value, pattern[, escape]): the arguments lie deeper than the call.
        const int depth = tokens[k].depth;
        bool pastValue = false;
        for (size_t j = k + 2; j < tokens.size() && tokens[j].depth > depth; ++j) {
            if (tokens[j].depth == depth + 1 && isSymbol(tokens[j], ","))
                pastValue = true;
            else if (pastValue && tokens[j].kind == TokenKind::Param)
                return true;
        }
    }
    return false;
}

std::vector<std::string> plainLikeParameters(std::vector<Token>& tokens)
{
    std::vector<std::string> names;
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (!tokens[k].internal || tokens[k].text != "brelo.sqlserver_like")
            continue;
        // brelo.sqlserver_like(value, pattern): the arguments lie deeper than the call.
        const int depth = tokens[k].depth;
        std::vector<size_t> commas;
        size_t close = k + 2;
        for (; close < tokens.size() && tokens[close].depth > depth; ++close)
            if (tokens[close].depth == depth + 1 && isSymbol(tokens[close], ","))
                commas.push_back(close);
        if (commas.size() != 1 || close != commas.front() + 2 ||
            tokens[commas.front() + 1].kind != TokenKind::Param)
            continue; // with an escape, or a pattern that is more than a parameter
        tokens[k].text = "brelo.sqlserver_like_plain";
        const std::string& name = tokens[commas.front() + 1].text;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

void translateForPostgres(std::vector<Token>& tokens)
{
    refuseOtherStatements(tokens);
    refuseSetsOfTexts(tokens);
    markAssignments(tokens);
    keyAggregates(tokens);
    likeCalls(tokens);
    keyInLists(tokens);
    keyComparisons(tokens);
    keyOrderBy(tokens);
    keyGroupBy(tokens);
    orderGroups(tokens);
    stockKeys(tokens);
    postgresFunctions(tokens);
    // What is left of the collation names: the default one is the key's, the binary one C.
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (!isKeyword(tokens[k], "COLLATE") || !tokens[k + 1].internal)
            continue;
        if (tokens[k + 1].text == kTextCollation) {
            tokens.erase(tokens.begin() + static_cast<long>(k),
                         tokens.begin() + static_cast<long>(k) + 2);
            --k;
        } else if (tokens[k + 1].text == "BINARY") {
            tokens[k + 1].text = "\"C\"";
        }
    }
}

} // namespace brelo::server::translation
