// The passes that let a statement use what the database keeps in step with the warehouse tables
// (engine/deriveddata.h): the heading refresh has nothing to do, a statement that only sums Menge
// per group of the ledger's grouping columns reads the stock table, and on SQLite an article
// search by a LIKE pattern reads the articles the search index names.

#include "sqlpasses.h"

#include "deriveddata.h"

#include <set>

namespace brelo::server::translation {

namespace {

const char* const kLedger = "ArtikelRegalplatzBewegungen";

// Two token lists alike: names and keywords whatever their case and quoting, the rest as
// written.
bool sameTokens(const std::vector<Token>& a, const std::vector<Token>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const bool nameA = a[k].kind == TokenKind::Word || a[k].kind == TokenKind::QuotedName;
        const bool nameB = b[k].kind == TokenKind::Word || b[k].kind == TokenKind::QuotedName;
        if (nameA || nameB) {
            if (!nameA || !nameB || asciiUpper(a[k].text) != asciiUpper(b[k].text))
                return false;
        } else if (a[k].kind != b[k].kind || a[k].text != b[k].text) {
            return false;
        }
    }
    return true;
}

// The end of the clause that starts at `from` (a WHERE's condition): the next GROUP, ORDER,
// HAVING or LIMIT at depth 0, or the end.
size_t clauseEnd(const std::vector<Token>& tokens, size_t from)
{
    size_t k = from;
    while (k < tokens.size() &&
           !(tokens[k].depth == 0 &&
             (isKeyword(tokens[k], "GROUP") || isKeyword(tokens[k], "ORDER") ||
              isKeyword(tokens[k], "HAVING") || isKeyword(tokens[k], "LIMIT"))))
        ++k;
    return k;
}

// The single table of the top-level SELECT: the index of its name after FROM, the name its
// columns are qualified with, and the index after the table (and its alias). Nothing when the
// statement is no plain SELECT of one table without subqueries.
struct SingleTable
{
    size_t name = 0;
    std::string qualifier;
    bool aliased = false;
    size_t end = 0;
};

std::optional<SingleTable> singleTable(const std::vector<Token>& tokens)
{
    if (tokens.empty() || !isKeyword(tokens[0], "SELECT"))
        return std::nullopt;
    size_t from = 0;
    for (size_t k = 1; k < tokens.size(); ++k) {
        if (isKeyword(tokens[k], "SELECT") || isKeyword(tokens[k], "UNION") ||
            isKeyword(tokens[k], "EXCEPT") || isKeyword(tokens[k], "INTERSECT") ||
            isKeyword(tokens[k], "OVER") || isKeyword(tokens[k], "INTO"))
            return std::nullopt;
        if (tokens[k].depth == 0 && isKeyword(tokens[k], "FROM")) {
            if (from)
                return std::nullopt;
            from = k;
        }
    }
    if (!from || from + 1 >= tokens.size())
        return std::nullopt;
    const Token& name = tokens[from + 1];
    if (name.kind != TokenKind::Word && name.kind != TokenKind::QuotedName)
        return std::nullopt;
    if (from + 2 < tokens.size() && isSymbol(tokens[from + 2], "."))
        return std::nullopt; // a schema name
    SingleTable table;
    table.name = from + 1;
    table.qualifier = name.text;
    size_t k = from + 2;
    if (k < tokens.size() && isKeyword(tokens[k], "AS"))
        ++k;
    if (k < tokens.size() && (tokens[k].kind == TokenKind::QuotedName ||
                              (tokens[k].kind == TokenKind::Word && !isReserved(tokens[k])))) {
        table.qualifier = tokens[k].text;
        table.aliased = true;
        ++k;
    } else if (k > from + 2) {
        return std::nullopt; // AS without a name
    }
    if (k < tokens.size() && !isKeyword(tokens[k], "WHERE") && !isKeyword(tokens[k], "GROUP") &&
        !isKeyword(tokens[k], "ORDER") && !isKeyword(tokens[k], "HAVING") &&
        !isKeyword(tokens[k], "LIMIT"))
        return std::nullopt; // a join, or more tables
    table.end = k;
    return table;
}

bool isAggregateName(const Token& token)
{
    static const std::set<std::string> names = {
        "COUNT",  "COUNT_BIG", "SUM",  "AVG",          "MIN",        "MAX",     "STDEV",
        "STDEVP", "VAR",       "VARP", "CHECKSUM_AGG", "STRING_AGG", "GROUPING"};
    return names.count(asciiUpper(token.text)) > 0;
}

// Grouping the ledger gives the groups in the order of the GROUP BY (SQLite sorts by it); the
// stock table may be read in the order of any of its indexes. Without an ORDER BY of its own
// the statement gets that of its groups.
void orderByGroups(std::vector<Token>& tokens)
{
    size_t group = 0;
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (tokens[k].depth == 0 && isKeyword(tokens[k], "ORDER"))
            return;
        if (tokens[k].depth == 0 && isKeyword(tokens[k], "GROUP") && isKeyword(tokens[k + 1], "BY"))
            group = k;
    }
    size_t end = 0;
    const auto items = clauseItems(tokens, group + 2, 0, &end);
    size_t place = end;
    if (place < tokens.size() && isKeyword(tokens[place], "HAVING")) {
        size_t havingEnd = 0;
        clauseItems(tokens, place + 1, 0, &havingEnd);
        place = havingEnd;
    }
    std::vector<Token> order{Token{TokenKind::Word, "ORDER", 0, true},
                             Token{TokenKind::Word, "BY", 0, true}};
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            order.push_back(Token{TokenKind::Symbol, ",", 0, true});
        for (size_t j = items[i].first; j <= items[i].second; ++j) {
            Token token = tokens[j];
            token.internal = true;
            order.push_back(token);
        }
    }
    tokens.insert(tokens.begin() + static_cast<long>(place), order.begin(), order.end());
}

// SQLite: the stock index whose order is the statement's grouping, for a statement that reads the
// whole stock table. The planner would take any of them for the groups and sort the groups again
// for their order (2.5 times the time at 50,000 rows); with a WHERE it keeps its choice.
const char* wholeTableIndex(const std::vector<Token>& tokens, const SingleTable& table)
{
    if (table.end < tokens.size() && isKeyword(tokens[table.end], "WHERE"))
        return nullptr;
    size_t group = 0;
    for (size_t k = table.end; k + 1 < tokens.size(); ++k)
        if (tokens[k].depth == 0 && isKeyword(tokens[k], "GROUP") && isKeyword(tokens[k + 1], "BY"))
            group = k;
    if (!group)
        return nullptr;
    size_t end = 0;
    const auto items = clauseItems(tokens, group + 2, 0, &end);
    std::vector<std::string> columns;
    for (const auto& [first, last] : items) {
        const Token& column = tokens[last];
        if (column.kind != TokenKind::Word && column.kind != TokenKind::QuotedName)
            return nullptr;
        const bool qualified = last == first + 2 && isSymbol(tokens[first + 1], ".") &&
                               sameName(tokens[first], table.qualifier);
        if (last != first && !qualified)
            return nullptr;
        columns.push_back(asciiUpper(column.text));
    }
    for (const SqliteStockIndex& index : kSqliteStockIndexes) {
        if (columns.size() != std::size(index.groupColumns))
            continue;
        bool same = true;
        for (size_t i = 0; i < columns.size(); ++i)
            same = same && columns[i] == asciiUpper(index.groupColumns[i]);
        if (same)
            return index.name;
    }
    return nullptr;
}

} // namespace

bool isHeadingRefresh(const std::vector<Token>& tokens)
{
    // The client's statement: it copies the heading of Artikel into every movement of the
    // article whose heading differs from it, compared byte for byte (also null against a text).
    static const std::vector<Token> refresh =
        tokenize("update ArtikelRegalplatzBewegungen SET "
                 "ArtikelRegalplatzBewegungen.Artikelueberschrift=Artikel.Artikelueberschrift "
                 "FROM ArtikelRegalplatzBewegungen, Artikel "
                 "WHERE ArtikelRegalplatzBewegungen.Artikelnummer=Artikel.Artikelnummer "
                 "AND (ISNULL(ArtikelRegalplatzBewegungen.Artikelueberschrift, N'') COLLATE "
                 "Latin1_General_BIN2 <> ISNULL(Artikel.Artikelueberschrift, N'') COLLATE "
                 "Latin1_General_BIN2 "
                 "OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NULL AND "
                 "Artikel.Artikelueberschrift IS NOT NULL) "
                 "OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NOT NULL AND "
                 "Artikel.Artikelueberschrift IS NULL))");
    return sameTokens(tokens, refresh);
}

void readStockTable(std::vector<Token>& tokens, SqlTarget target)
{
    const auto table = singleTable(tokens);
    if (!table || !sameName(tokens[table->name], kLedger))
        return;
    bool grouped = false;
    std::set<std::string> aliases;
    for (size_t k = 1; k + 1 < tokens.size(); ++k) {
        if (tokens[k].depth == 0 && isKeyword(tokens[k], "GROUP") && isKeyword(tokens[k + 1], "BY"))
            grouped = true;
        if (tokens[k].depth == 0 && isKeyword(tokens[k], "AS") && k < table->name)
            aliases.insert(asciiUpper(tokens[k + 1].text));
    }
    if (!grouped)
        return;
    std::set<std::string> allowed(aliases);
    for (const char* column : kStockKeyColumns)
        allowed.insert(asciiUpper(column));
    for (size_t k = 1; k < tokens.size(); ++k) {
        const Token& token = tokens[k];
        if (k == table->name || (table->aliased && k == table->end - 1))
            continue;
        if (isSymbol(token, "*")) {
            const Token& before = tokens[k - 1];
            if (isKeyword(before, "SELECT") || isKeyword(before, "DISTINCT") ||
                isSymbol(before, ",") || isSymbol(before, ".") || isSymbol(before, "("))
                return; // every column, or COUNT(*)
            continue;
        }
        if (token.kind != TokenKind::Word && token.kind != TokenKind::QuotedName)
            continue;
        if (token.kind == TokenKind::Word && isReserved(token))
            continue;
        if (isFunctionName(tokens, k)) {
            if (isAggregateName(token) && asciiUpper(token.text) != "SUM")
                return; // it would count or pick among the stock rows, not the movements
            continue;
        }
        if (isKeyword(tokens[k - 1], "COLLATE") || isKeyword(tokens[k - 1], "AS"))
            continue; // a collation's name, a column alias
        if (k + 1 < tokens.size() && isSymbol(tokens[k + 1], ".")) {
            if (!sameName(token, table->qualifier))
                return;
            continue;
        }
        const std::string name = asciiUpper(token.text);
        if (name == asciiUpper(kStockSumColumn)) {
            // SUM(Menge) alone: the sum of the rows' sums is the sum of the movements.
            size_t open = k - 1;
            if (isSymbol(tokens[open], ".") && open >= 2)
                open -= 2;
            if (!isSymbol(tokens[open], "(") || open == 0 ||
                asciiUpper(tokens[open - 1].text) != "SUM" || k + 1 >= tokens.size() ||
                !isSymbol(tokens[k + 1], ")"))
                return;
            continue;
        }
        if (!allowed.count(name))
            return;
    }
    // Every SUM must be SUM(Menge): SUM(1) would count stock rows.
    for (size_t k = 0; k + 2 < tokens.size(); ++k) {
        if (!isFunctionName(tokens, k) || asciiUpper(tokens[k].text) != "SUM")
            continue;
        const size_t close = matchingClose(tokens, k + 1);
        const bool plain = close == k + 3 && sameName(tokens[k + 2], kStockSumColumn);
        const bool qualified = close == k + 5 && sameName(tokens[k + 2], table->qualifier) &&
                               isSymbol(tokens[k + 3], ".") &&
                               sameName(tokens[k + 4], kStockSumColumn);
        if (!plain && !qualified)
            return;
    }

    const char* index = nullptr;
    if (target == SqlTarget::Sqlite) {
        index = wholeTableIndex(tokens, *table);
        orderByGroups(tokens);
    }
    Token& name = tokens[table->name];
    const int depth = name.depth;
    const std::string written = name.text;
    name = Token{TokenKind::Word,
                 target == SqlTarget::PostgreSql ? kPostgresStockTable : kSqliteStockTable, depth,
                 true};
    if (index)
        tokens.insert(tokens.begin() + static_cast<long>(table->end),
                      {Token{TokenKind::Word, "INDEXED", depth, true},
                       Token{TokenKind::Word, "BY", depth, true},
                       Token{TokenKind::Word, index, depth, true}});
    if (!table->aliased)
        tokens.insert(tokens.begin() + static_cast<long>(table->name) + 1,
                      {Token{TokenKind::Word, "AS", depth, true},
                       Token{TokenKind::QuotedName, written, depth, true}});
}

std::optional<TranslatedSql::Narrowed> narrowArticleSearch(std::vector<Token>& tokens)
{
    const auto table = singleTable(tokens);
    if (!table || !sameName(tokens[table->name], "Artikel"))
        return std::nullopt;
    const size_t where = table->end;
    if (where >= tokens.size() || !isKeyword(tokens[where], "WHERE"))
        return std::nullopt;
    const size_t whereEnd = clauseEnd(tokens, where + 1);
    for (size_t k = 0; k < tokens.size(); ++k) {
        const bool rowid = sameName(tokens[k], "rowid") || sameName(tokens[k], "oid") ||
                           sameName(tokens[k], "_rowid_");
        if (rowid && !(k > 0 && isSymbol(tokens[k - 1], ".")))
            return std::nullopt; // would be ambiguous beside the index
        if (k > where && k < whereEnd && tokens[k].depth == 0 && isKeyword(tokens[k], "OR"))
            return std::nullopt; // the LIKE must hold for every row found
    }
    // A top-level "[qualifier.]Artikelnummer LIKE pattern [COLLATE c] [ESCAPE 'e']".
    TranslatedSql::Narrowed narrowed;
    std::optional<size_t> patternAt;
    std::optional<size_t> escapeAt;
    for (size_t k = where + 2; k < whereEnd; ++k) {
        if (tokens[k].depth != 0 || !isKeyword(tokens[k], "LIKE") || tokens[k].internal)
            continue;
        if (!sameName(tokens[k - 1], "Artikelnummer"))
            continue;
        size_t start = k - 1;
        if (start >= 2 && isSymbol(tokens[start - 1], ".")) {
            if (!sameName(tokens[start - 2], table->qualifier))
                continue;
            start -= 2;
        }
        if (!(isKeyword(tokens[start - 1], "WHERE") || isKeyword(tokens[start - 1], "AND")))
            continue; // NOT, or part of an expression
        size_t after = k + 2;
        const Token& pattern = tokens[k + 1];
        if (pattern.kind != TokenKind::Param && pattern.kind != TokenKind::String)
            continue;
        if (after + 1 < whereEnd && isKeyword(tokens[after], "COLLATE"))
            after += 2;
        std::optional<size_t> escape;
        if (after < whereEnd && isKeyword(tokens[after], "ESCAPE")) {
            if (after + 1 >= whereEnd || tokens[after + 1].kind != TokenKind::String)
                continue;
            escape = after + 1;
            after += 2;
            if (after + 1 < whereEnd && isKeyword(tokens[after], "COLLATE"))
                after += 2;
        }
        if (after < whereEnd && !isKeyword(tokens[after], "AND"))
            continue;
        patternAt = k + 1;
        escapeAt = escape;
        break;
    }
    if (!patternAt)
        return std::nullopt;
    const Token& pattern = tokens[*patternAt];
    if (pattern.kind == TokenKind::Param)
        narrowed.param = pattern.text;
    else
        narrowed.literal = pattern.text;
    if (escapeAt)
        narrowed.escape = tokens[*escapeAt].text;

    // FROM index CROSS JOIN Artikel WHERE index MATCH query AND Artikel.rowid = index.rowid AND
    // (the statement's own condition): the index drives, in the order of the articles' rows, so
    // a TOP takes the same articles as before.
    std::vector<Token> result(tokens.begin(), tokens.begin() + static_cast<long>(table->name));
    const auto add = [&](TokenKind kind, const std::string& text, int depth = 0) {
        result.push_back(Token{kind, text, depth, true});
    };
    const std::string index = kSqliteArticleSearchTable;
    // SELECT * would show the index's column too.
    for (size_t k = 1; k < result.size(); ++k) {
        if (isSymbol(result[k], "*") &&
            (isKeyword(result[k - 1], "SELECT") || isKeyword(result[k - 1], "DISTINCT") ||
             isSymbol(result[k - 1], ","))) {
            result.insert(result.begin() + static_cast<long>(k),
                          {Token{TokenKind::QuotedName, table->qualifier, 0, true},
                           Token{TokenKind::Symbol, ".", 0, true}});
            k += 2;
        }
    }
    add(TokenKind::Word, index);
    add(TokenKind::Word, "CROSS");
    add(TokenKind::Word, "JOIN");
    result.insert(result.end(), tokens.begin() + static_cast<long>(table->name),
                  tokens.begin() + static_cast<long>(where) + 1);
    add(TokenKind::Word, index);
    add(TokenKind::Word, "MATCH");
    add(TokenKind::Word, kSqliteArticleSearchQuery);
    add(TokenKind::Symbol, "(");
    result.push_back(Token{pattern.kind, pattern.text, 1, true});
    if (escapeAt) {
        add(TokenKind::Symbol, ",", 1);
        result.push_back(Token{TokenKind::String, tokens[*escapeAt].text, 1, true});
    }
    add(TokenKind::Symbol, ")");
    add(TokenKind::Word, "AND");
    add(TokenKind::QuotedName, table->qualifier);
    add(TokenKind::Symbol, ".");
    add(TokenKind::Word, "rowid");
    add(TokenKind::Symbol, "=");
    add(TokenKind::Word, index);
    add(TokenKind::Symbol, ".");
    add(TokenKind::Word, "rowid");
    add(TokenKind::Word, "AND");
    add(TokenKind::Symbol, "(");
    for (size_t k = where + 1; k < whereEnd; ++k) {
        Token token = tokens[k];
        token.depth += 1;
        result.push_back(token);
    }
    add(TokenKind::Symbol, ")");
    result.insert(result.end(), tokens.begin() + static_cast<long>(whereEnd), tokens.end());
    tokens = std::move(result);
    return narrowed;
}

void refuseServerNames(const std::vector<Token>& tokens)
{
    for (const Token& token : tokens) {
        if (token.internal ||
            (token.kind != TokenKind::Word && token.kind != TokenKind::QuotedName))
            continue;
        if (asciiUpper(token.text).rfind("BRELO_", 0) == 0)
            refuse("the name " + token.text + " is not available to statements");
    }
}

} // namespace brelo::server::translation
