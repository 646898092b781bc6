/*
 * Turns a SQL Server statement into one for SQLite by working on tokens, so that text inside
 * strings, quoted names and comments is not mistaken for syntax. translateSqlServer() runs the
 * whole path: tokenize() cuts the text, translateTop(), translateUpdateFrom() and
 * renameFunctions() edit the token list in place, and the tokens are then written out again with
 * blanks between them. The parenthesis depth stored in each token lets these steps tell a clause
 * of the statement itself from one in a subquery. What the steps do not support goes to refuse(),
 * whose exception ends the translation with no partial result.
 */
#include "sqldialect.h"

#include "requesterror.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace brelo::server {

namespace {

enum class TokenKind
{
    Word,
    QuotedName,
    String,
    Number,
    Param,
    Symbol
};

struct Token
{
    TokenKind kind;
    std::string text; // words, numbers, symbols as written; names and strings without quotes
    int depth = 0;    // parenthesis depth the token stands at
};

[[noreturn]] void refuse(const std::string& message)
{
    throw RequestError(422, message);
}

bool isWordStart(unsigned char c)
{
    return std::isalpha(c) || c == '_' || c >= 0x80;
}

bool isWordChar(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

// Works byte by byte. In the C locale only ASCII letters change, so names that differ in the case
// of an umlaut do not match.
std::string upper(const std::string& text)
{
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// Compares without regard to case or quoting, so [Lager] and lager are the same name. Strings,
// numbers and symbols never match.
bool sameName(const Token& token, const std::string& name)
{
    if (token.kind != TokenKind::Word && token.kind != TokenKind::QuotedName)
        return false;
    return upper(token.text) == upper(name);
}

// The keyword must be given in upper case, since only the token is converted. A quoted name is
// never a keyword, which lets a column be called [TOP].
bool isKeyword(const Token& token, const char* keyword)
{
    return token.kind == TokenKind::Word && upper(token.text) == keyword;
}

bool isSymbol(const Token& token, const char* symbol)
{
    return token.kind == TokenKind::Symbol && token.text == symbol;
}

// Both parentheses of a pair get the depth outside them, and what they enclose gets one more: in
// a(b) the depths are a 0, ( 0, b 1, ) 0. The later steps rely on this to find where a subquery
// ends. Comments and white space leave no token.
std::vector<Token> tokenize(const std::string& sql)
{
    std::vector<Token> tokens;
    const size_t n = sql.size();
    size_t i = 0;
    int depth = 0;
    auto readQuoted = [&](char close) {
        // i stands on the opening quote; a doubled closing quote stands for itself.
        std::string text;
        ++i;
        for (;;) {
            if (i >= n)
                refuse("unterminated quoted text in the statement");
            if (sql[i] == close) {
                if (i + 1 < n && sql[i + 1] == close) {
                    text += close;
                    i += 2;
                    continue;
                }
                ++i;
                return text;
            }
            text += sql[i++];
        }
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            if (end == std::string::npos)
                refuse("unterminated comment in the statement");
            // The search for the end starts behind the opening mark, so its star cannot also close
            // the comment.
            i = end + 2;
        } else if ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'') {
            // Steps over the N so that readQuoted() starts on the quote. This test must come
            // before the one for words, which would take the N as a name. The prefix is not kept.
            ++i;
            tokens.push_back({TokenKind::String, readQuoted('\''), depth});
        } else if (c == '\'') {
            tokens.push_back({TokenKind::String, readQuoted('\''), depth});
        } else if (c == '[') {
            // An opening bracket is closed by a different character, so only ] can be doubled:
            // [a]]b] becomes the name a]b.
            tokens.push_back({TokenKind::QuotedName, readQuoted(']'), depth});
        } else if (c == '"') {
            tokens.push_back({TokenKind::QuotedName, readQuoted('"'), depth});
        } else if (c == ':' && i + 1 < n && isWordStart(static_cast<unsigned char>(sql[i + 1]))) {
            size_t end = i + 1;
            while (end < n &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
                ++end;
            // isWordStart() also accepts bytes from 0x80 up, which the loop above does not, so a
            // name that begins with such a byte ends here with no characters.
            if (end == i + 1)
                refuse("a parameter name may hold letters, digits and _ only");
            tokens.push_back({TokenKind::Param, sql.substr(i + 1, end - i - 1), depth});
            i = end;
        } else if (isWordStart(c)) {
            size_t end = i;
            while (end < n && isWordChar(static_cast<unsigned char>(sql[end])))
                ++end;
            tokens.push_back({TokenKind::Word, sql.substr(i, end - i), depth});
            i = end;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(sql[i + 1]))) {
            // Letters are taken too, so 0x1F and 1e-5 each stay one token. A sign belongs to the
            // number only directly after e or E: in 1-5 the minus ends it.
            size_t end = i;
            while (end < n &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '.' ||
                    ((sql[end] == '+' || sql[end] == '-') &&
                     (sql[end - 1] == 'e' || sql[end - 1] == 'E'))))
                ++end;
            tokens.push_back({TokenKind::Number, sql.substr(i, end - i), depth});
            i = end;
        } else {
            // Pairs are tried before the single character is accepted. Otherwise <> would become
            // two tokens, and the output would put a blank between them.
            static const char* const twoChar[] = {"<>", "<=", ">=", "!=", "||", "==", "<<", ">>"};
            std::string symbol(1, static_cast<char>(c));
            for (const char* candidate : twoChar) {
                if (sql.compare(i, 2, candidate) == 0) {
                    symbol = candidate;
                    break;
                }
            }
            if (symbol == "(") {
                tokens.push_back({TokenKind::Symbol, symbol, depth});
                ++depth;
            } else if (symbol == ")") {
                // Lowered before the token is stored, so the closing parenthesis gets the same
                // depth as its opening one. The check catches a) at once, even if a later ( would
                // even out the count.
                --depth;
                if (depth < 0)
                    refuse("unbalanced parentheses in the statement");
                tokens.push_back({TokenKind::Symbol, symbol, depth});
            } else {
                if (c == '@' || c == '?' || c == '$' || c == '`' || c == '{' || c == '}')
                    refuse(std::string("unsupported character '") + static_cast<char>(c) +
                           "' in the statement; parameters are written :Name");
                tokens.push_back({TokenKind::Symbol, symbol, depth});
            }
            i += symbol.size();
        }
    }
    if (depth != 0)
        refuse("unbalanced parentheses in the statement");
    return tokens;
}

// SELECT [DISTINCT|ALL] TOP n -> SELECT ... LIMIT n at the end of that SELECT.
void translateTop(std::vector<Token>& tokens)
{
    // Takes each TOP from left to right, so an outer SELECT and its subqueries each get their own
    // LIMIT. SELECT TOP 5 a FROM t has TOP at 1 and valueEnd at 3. LIMIT 5 is inserted at 6, then
    // tokens 1 and 2 are erased, which leaves SELECT a FROM t LIMIT 5.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isKeyword(tokens[i], "TOP"))
            continue;
        // Steps back over DISTINCT or ALL; the token before this place must then be SELECT. TOP
        // anywhere else, such as an unquoted column name, is refused.
        size_t select = i;
        if (select > 0 &&
            (isKeyword(tokens[select - 1], "DISTINCT") || isKeyword(tokens[select - 1], "ALL")))
            --select;
        if (select == 0 || !isKeyword(tokens[select - 1], "SELECT"))
            refuse("TOP is supported directly after SELECT only");
        const int depth = tokens[i].depth;
        size_t valueEnd = i + 1;
        Token limit;
        // Accepts one token in parentheses, as in TOP (5). A calculation such as TOP (2+1) falls
        // to the next branch, where the parenthesis itself is taken as the value and refused
        // below.
        if (valueEnd < tokens.size() && isSymbol(tokens[valueEnd], "(") &&
            valueEnd + 2 < tokens.size() && isSymbol(tokens[valueEnd + 2], ")")) {
            limit = tokens[valueEnd + 1];
            valueEnd += 3;
        } else if (valueEnd < tokens.size()) {
            limit = tokens[valueEnd];
            valueEnd += 1;
        } else {
            refuse("TOP needs a number");
        }
        if (limit.kind != TokenKind::Number && limit.kind != TokenKind::Param)
            refuse("TOP needs a number");
        if (valueEnd < tokens.size() &&
            (isKeyword(tokens[valueEnd], "PERCENT") || isKeyword(tokens[valueEnd], "WITH")))
            refuse("TOP ... PERCENT and TOP ... WITH TIES are not supported");
        size_t end = valueEnd;
        // The SELECT ends where its enclosing parenthesis closes (a lower depth) or at the end.
        while (end < tokens.size() && tokens[end].depth >= depth && !isSymbol(tokens[end], ";")) {
            // A LIMIT at the end would cut the combined result, while TOP cuts only its own
            // SELECT. Keywords in deeper subqueries do not matter here.
            if (tokens[end].depth == depth &&
                (isKeyword(tokens[end], "UNION") || isKeyword(tokens[end], "EXCEPT") ||
                 isKeyword(tokens[end], "INTERSECT")))
                refuse("TOP in a compound SELECT is not supported");
            if (tokens[end].depth == depth && isKeyword(tokens[end], "LIMIT"))
                refuse("LIMIT is not SQL Server syntax; use TOP");
            ++end;
        }
        // A value written in parentheses was one level deeper. It now stands beside LIMIT and
        // needs the depth of that SELECT.
        limit.depth = depth;
        // Inserted before the erase: the place lies at or behind valueEnd, so i and valueEnd still
        // point at the TOP tokens afterwards.
        tokens.insert(tokens.begin() + static_cast<long>(end),
                      {Token{TokenKind::Word, "LIMIT", depth}, limit});
        tokens.erase(tokens.begin() + static_cast<long>(i),
                     tokens.begin() + static_cast<long>(valueEnd));
        // The token behind the removed ones now stands at i and must still be looked at. This
        // cannot go below zero, because SELECT stands before TOP.
        --i;
    }
}

// UPDATE t SET t.c = u.c FROM t, u WHERE ... -> UPDATE t SET c = u.c FROM u WHERE ...
void translateUpdateFrom(std::vector<Token>& tokens)
{
    if (tokens.empty() || !isKeyword(tokens[0], "UPDATE"))
        return;
    if (tokens.size() < 2)
        return;
    if (isKeyword(tokens[1], "TOP"))
        refuse("UPDATE TOP is not supported");
    const Token target = tokens[1];
    if (tokens.size() > 2 && isSymbol(tokens[2], "."))
        refuse("UPDATE of a table with a schema name is not supported");
    // SET, FROM and WHERE are looked for at depth 0 only, so those of a subquery in an assignment
    // are passed over.
    size_t set = 2;
    while (set < tokens.size() && !(tokens[set].depth == 0 && isKeyword(tokens[set], "SET")))
        ++set;
    if (set == tokens.size())
        return;
    size_t from = set + 1;
    while (from < tokens.size() && !(tokens[from].depth == 0 && isKeyword(tokens[from], "FROM")))
        ++from;
    size_t fromEnd = from == tokens.size() ? from : from + 1;
    while (fromEnd < tokens.size() &&
           !(tokens[fromEnd].depth == 0 &&
             (isKeyword(tokens[fromEnd], "WHERE") || isSymbol(tokens[fromEnd], ";"))))
        ++fromEnd;

    if (from < tokens.size()) {
        // Split the FROM list at its top-level commas; drop the item that names the target.
        std::vector<std::pair<size_t, size_t>> items;
        size_t start = from + 1;
        for (size_t k = from + 1; k <= fromEnd; ++k) {
            if (k == fromEnd || (tokens[k].depth == 0 && isSymbol(tokens[k], ","))) {
                items.emplace_back(start, k);
                start = k + 1;
            }
        }
        // SQLite joins the FROM list to the updated table by itself. The target left in the list
        // would be a second, independent copy of the table.
        std::optional<size_t> dropped;
        for (size_t idx = 0; idx < items.size(); ++idx) {
            const auto [b, e] = items[idx];
            if (e == b + 1 && sameName(tokens[b], target.text)) {
                dropped = idx;
                continue;
            }
            // Finds the target inside a larger item, such as one with an alias or a join, which
            // cannot simply be dropped. A name followed by a point only qualifies a column and is
            // allowed, as in u JOIN v ON v.id = t.id.
            for (size_t k = b; k < e; ++k) {
                const bool qualifier = k + 1 < e && isSymbol(tokens[k + 1], ".");
                if (tokens[k].depth == 0 && sameName(tokens[k], target.text) && !qualifier)
                    refuse("UPDATE ... FROM may name the updated table only as a plain item of "
                           "the FROM list");
            }
        }
        if (dropped) {
            auto [b, e] = items[*dropped];
            if (items.size() == 1) {
                // With no other item the word FROM has to go as well, or an empty list would
                // remain.
                b = from;
            } else if (*dropped + 1 < items.size()) {
                e = e + 1; // the comma after it
            } else {
                b = b - 1; // the comma before it
            }
            // Everything erased here lies at or behind FROM, so the positions of SET and of its
            // assignments stay valid for the loop below.
            tokens.erase(tokens.begin() + static_cast<long>(b),
                         tokens.begin() + static_cast<long>(e));
            fromEnd -= e - b;
        }
    }

    // Unqualify the assigned columns: SQLite's SET takes plain column names.
    size_t setEnd = std::min(from, tokens.size());
    // True at SET and after each comma at depth 0, so only the assigned column loses its table
    // name: in t.c = u.c the right side keeps u. Commas between function arguments are deeper and
    // do not count.
    bool assignmentStart = true;
    for (size_t k = set + 1; k < setEnd; ++k) {
        if (tokens[k].depth == 0 && isSymbol(tokens[k], ",")) {
            assignmentStart = true;
            continue;
        }
        if (assignmentStart && k + 2 < tokens.size() && isSymbol(tokens[k + 1], ".")) {
            if (!sameName(tokens[k], target.text))
                refuse("SET may assign columns of the updated table only");
            // Removes the table name and the point. The column moves to k and the range shrinks by
            // two, so the loop does not run on into FROM.
            tokens.erase(tokens.begin() + static_cast<long>(k),
                         tokens.begin() + static_cast<long>(k + 2));
            setEnd -= 2;
        }
        assignmentStart = false;
    }
}

// A name counts as a function only if it is unquoted and a parenthesis follows, so a column called
// ISNULL keeps its name.
void renameFunctions(std::vector<Token>& tokens)
{
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Word || !isSymbol(tokens[i + 1], "("))
            continue;
        const std::string name = upper(tokens[i].text);
        if (name == "ISNULL")
            tokens[i].text = "IFNULL";
    }
}

// The reverse of readQuoted(): a quote inside the text is doubled again, so O'Brien is written
// 'O''Brien'.
std::string quoted(const std::string& text, char quote)
{
    std::string result(1, quote);
    for (char c : text) {
        result += c;
        if (c == quote)
            result += quote;
    }
    result += quote;
    return result;
}

} // namespace

TranslatedSql translateSqlServer(const std::string& sql)
{
    std::vector<Token> tokens = tokenize(sql);
    // Closing semicolons are dropped, and one left further in means a second statement. A
    // semicolon within a string is part of a String token and does not count.
    while (!tokens.empty() && isSymbol(tokens.back(), ";"))
        tokens.pop_back();
    if (tokens.empty())
        refuse("the statement is empty");
    for (const Token& token : tokens) {
        if (isSymbol(token, ";"))
            refuse("one statement per request");
    }
    translateTop(tokens);
    translateUpdateFrom(tokens);
    renameFunctions(tokens);

    TranslatedSql result;
    for (const Token& token : tokens) {
        // The blank keeps neighbouring words and numbers from running together. It also separates
        // t . c, which SQL allows.
        if (!result.text.empty())
            result.text += ' ';
        switch (token.kind) {
        case TokenKind::Word:
        case TokenKind::Number:
        case TokenKind::Symbol:
            result.text += token.text;
            break;
        case TokenKind::QuotedName:
            // Names from brackets and from double quotes both leave in double quotes, the standard
            // SQL form.
            result.text += quoted(token.text, '"');
            break;
        case TokenKind::String:
            result.text += quoted(token.text, '\'');
            break;
        case TokenKind::Param:
            result.text += ':' + token.text;
            // A name used twice is listed once. The order is that of the rewritten text: SELECT
            // TOP :n a FROM t WHERE a = :a lists a before n, because the LIMIT has moved to the
            // end.
            if (std::find(result.paramNames.begin(), result.paramNames.end(), token.text) ==
                result.paramNames.end())
                result.paramNames.push_back(token.text);
            break;
        }
    }
    return result;
}

} // namespace brelo::server
