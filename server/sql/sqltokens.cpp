/*
 * Turns a statement into one flat list of tokens, each marked with its parenthesis depth, and
 * finds operands, calls and clauses in that list by index, without building a tree. tokenize()
 * runs first and guarantees balanced parentheses, so the partner searches can go by depth alone. A
 * pair of parentheses carries the depth outside it and its contents stand one deeper. The helpers
 * keep no state between calls and only read the list, so an index they return holds until a caller
 * inserts or removes tokens before it.
 */
#include "sqltokens.h"

#include "requesterror.h"

#include <cctype>
#include <set>

namespace brelo::server::translation {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name with umlauts stays one word. The parameter
// is unsigned because std::isalpha() is undefined for negative values.
bool isWordStart(unsigned char c)
{
    return std::isalpha(c) || c == '_' || c >= 0x80;
}

// Digits, $, # and @ may continue a word but not start one: a@b is one word, while a leading @ or
// $ reaches the refusal in tokenize().
bool isWordChar(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

} // namespace

[[noreturn]] void refuse(const std::string& message)
{
    throw RequestError(422, message);
}

[[noreturn]] void refuseConfined(const std::string& message)
{
    throw RequestError::refused(422, message);
}

// Bracketed and quoted names match as well as bare words, ignoring ASCII case. A string or
// parameter with the same text does not.
bool sameName(const Token& token, const std::string& name)
{
    if (token.kind != TokenKind::Word && token.kind != TokenKind::QuotedName)
        return false;
    return asciiEqualIgnoringCase(token.text, name);
}

// Only a bare word can be a keyword, so a column written [Order] is not taken for ORDER.
bool isKeyword(const Token& token, const char* keyword)
{
    return token.kind == TokenKind::Word && asciiEqualIgnoringCase(token.text, keyword);
}

// The kind is compared too, so the text literal ')' does not count as a parenthesis.
bool isSymbol(const Token& token, const char* symbol)
{
    return token.kind == TokenKind::Symbol && token.text == symbol;
}

// The order of the branches matters: comments are tested before symbols, and the N of a text
// literal before words.
std::vector<Token> tokenize(const std::string& sql)
{
    std::vector<Token> tokens;
    const size_t n = sql.size();
    size_t i = 0;
    int depth = 0;
    // Leaves i just after the closing quote. The same code serves texts and both kinds of quoted
    // names: 'O''Neil' gives O'Neil and [a]]b] gives a]b.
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
            // Stops on the line break, which the next round skips as space. At the end of the
            // statement no line break is needed.
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            if (end == std::string::npos)
                refuse("unterminated comment in the statement");
            i = end + 2;
        } else if ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'') {
            // Steps over the N so that readQuoted() starts on the quote. Were words tested first,
            // N would become a name of its own.
            ++i;
            tokens.push_back({TokenKind::String, readQuoted('\''), depth});
        } else if (c == '\'') {
            tokens.push_back({TokenKind::String, readQuoted('\''), depth});
        } else if (c == '[') {
            tokens.push_back({TokenKind::QuotedName, readQuoted(']'), depth});
        } else if (c == '"') {
            tokens.push_back({TokenKind::QuotedName, readQuoted('"'), depth});
        } else if (c == ':' && i + 1 < n && isWordStart(static_cast<unsigned char>(sql[i + 1]))) {
            // isWordStart() admits bytes from 0x80 up, but the name takes only letters, digits and
            // _. A name that begins with such a byte therefore ends at once and is refused below.
            size_t end = i + 1;
            while (end < n &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
                ++end;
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
            // A sign belongs to the number only right after e or E: 1.5e-3 is one token, 1-2 is
            // three. The first character is a digit or a point, so sql[end - 1] is read from the
            // second character on.
            size_t end = i;
            while (end < n &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '.' ||
                    ((sql[end] == '+' || sql[end] == '-') &&
                     (sql[end - 1] == 'e' || sql[end - 1] == 'E'))))
                ++end;
            tokens.push_back({TokenKind::Number, sql.substr(i, end - i), depth});
            i = end;
        } else {
            // Pairs are tried before the single character, otherwise <= would become < and =. At
            // the last character compare() sees a shorter text and no pair matches.
            static const char* const twoChar[] = {"<>", "<=", ">=", "!=", "||", "==", "<<", ">>"};
            std::string symbol(1, static_cast<char>(c));
            for (const char* candidate : twoChar) {
                if (sql.compare(i, 2, candidate) == 0) {
                    symbol = candidate;
                    break;
                }
            }
            // The opening parenthesis is stored before depth rises and the closing one after it
            // falls. In f(a) the tokens f, ( and ) stand at depth 0 and a at 1, which the partner
            // searches rely on.
            if (symbol == "(") {
                tokens.push_back({TokenKind::Symbol, symbol, depth});
                ++depth;
            } else if (symbol == ")") {
                --depth;
                // Checked at once because )( would bring depth back to 0 and pass the check at the
                // end.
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

// Bracketed names are never reserved. The length limit matches the longest words in the set,
// INTERSECT and PARTITION with 9 letters; a longer word added to the set needs a higher limit.
bool isReserved(const Token& token)
{
    static const std::set<std::string> words = {
        "SELECT",   "FROM",    "WHERE",  "AND",    "OR",        "NOT",     "ON",     "BY",
        "GROUP",    "ORDER",   "HAVING", "AS",     "IS",        "IN",      "LIKE",   "BETWEEN",
        "ESCAPE",   "THEN",    "WHEN",   "ELSE",   "CASE",      "SET",     "VALUES", "INTO",
        "DISTINCT", "ALL",     "UNION",  "EXCEPT", "INTERSECT", "JOIN",    "INNER",  "OUTER",
        "CROSS",    "LEFT",    "RIGHT",  "FULL",   "UPDATE",    "DELETE",  "INSERT", "TOP",
        "LIMIT",    "ASC",     "DESC",   "EXISTS", "WITH",      "COLLATE", "OVER",   "PARTITION",
        "USING",    "NATURAL", "END",    "NULL",   "OFFSET",    "FETCH",   "ROWS",   "ONLY"};
    // Every reserved word is short: longer names are columns and tables, looked up without a copy.
    if (token.kind != TokenKind::Word || token.text.size() > 9)
        return false;
    return words.count(asciiUpper(token.text)) > 0;
}

// NULL and END are reserved but still finish a value: the minus in END - 1 is binary, the one in
// THEN -1 is a sign.
bool isOperandEnd(const std::vector<Token>& tokens, size_t k)
{
    const Token& token = tokens[k];
    switch (token.kind) {
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Param:
    case TokenKind::QuotedName:
        return true;
    case TokenKind::Symbol:
        return token.text == ")";
    case TokenKind::Word:
        return !isReserved(token) || isKeyword(token, "NULL") || isKeyword(token, "END");
    }
    return false;
}

// The name must be a bare word with an opening parenthesis right behind it. Most reserved words
// are turned away at the end, so IN (...) is no call.
bool isFunctionName(const std::vector<Token>& tokens, size_t k)
{
    if (tokens[k].kind != TokenKind::Word || k + 1 >= tokens.size() ||
        !isSymbol(tokens[k + 1], "("))
        return false;
    if (k > 0 && (isKeyword(tokens[k - 1], "INTO") || isKeyword(tokens[k - 1], "TABLE") ||
                  isKeyword(tokens[k - 1], "VIEW")))
        return false; // INSERT INTO t (columns), CREATE TABLE t (...)
    // WITH c (columns) AS (...): a common table expression, not a call.
    for (size_t close = k + 2; close < tokens.size(); ++close) {
        // The first closing parenthesis at the same depth is the partner, and only what follows it
        // matters. COUNT(*) AS n stays a call because no parenthesis follows AS.
        if (tokens[close].depth == tokens[k + 1].depth && isSymbol(tokens[close], ")")) {
            if (close + 2 < tokens.size() && isKeyword(tokens[close + 1], "AS") &&
                isSymbol(tokens[close + 2], "("))
                return false;
            break;
        }
    }
    // LEFT and RIGHT are reserved for joins but are also functions: LEFT(Name, 3) is a call, while
    // LEFT JOIN failed the parenthesis test above.
    return !isReserved(tokens[k]) || isKeyword(tokens[k], "LEFT") || isKeyword(tokens[k], "RIGHT");
}

// All tokens between the two partners stand deeper, so the first match at the same depth is the
// right one. `open` must be the index of an opening parenthesis; that is not checked.
size_t matchingClose(const std::vector<Token>& tokens, size_t open)
{
    for (size_t k = open + 1; k < tokens.size(); ++k)
        if (tokens[k].depth == tokens[open].depth && isSymbol(tokens[k], ")"))
            return k;
    refuse("unbalanced parentheses in the statement");
}

size_t matchingOpen(const std::vector<Token>& tokens, size_t close)
{
    // The decrement inside the condition lets the loop reach index 0 without the unsigned index
    // wrapping.
    for (size_t k = close; k-- > 0;)
        if (tokens[k].depth == tokens[close].depth && isSymbol(tokens[k], "("))
            return k;
    refuse("unbalanced parentheses in the statement");
}

// Counts nested CASEs at the same depth; those inside parentheses stand deeper and are skipped.
// For CASE ... THEN CASE ... END END the level goes 1, 2, 1, 0 and the second END is returned.
size_t matchingEnd(const std::vector<Token>& tokens, size_t caseToken)
{
    int level = 0;
    for (size_t k = caseToken; k < tokens.size(); ++k) {
        if (tokens[k].depth != tokens[caseToken].depth)
            continue;
        if (isKeyword(tokens[k], "CASE"))
            ++level;
        else if (isKeyword(tokens[k], "END") && --level == 0)
            return k;
    }
    refuse("CASE without END");
}

size_t matchingCase(const std::vector<Token>& tokens, size_t endToken)
{
    int level = 0;
    // Starts one past endToken so that the first round counts that END itself. Otherwise this
    // mirrors matchingEnd().
    for (size_t k = endToken + 1; k-- > 0;) {
        if (tokens[k].depth != tokens[endToken].depth)
            continue;
        if (isKeyword(tokens[k], "END"))
            ++level;
        else if (isKeyword(tokens[k], "CASE") && --level == 0)
            return k;
    }
    refuse("END without CASE");
}

size_t operandStart(const std::vector<Token>& tokens, size_t end)
{
    // A COLLATE and its collation name belong to the operand, so the search goes on from the token
    // before COLLATE.
    if (tokens[end].kind == TokenKind::Word && end >= 2 && isKeyword(tokens[end - 1], "COLLATE"))
        return operandStart(tokens, end - 2);
    if (isSymbol(tokens[end], ")")) {
        const size_t open = matchingOpen(tokens, end);
        // A call starts at its function name, a plain parenthesized expression at the parenthesis.
        return open > 0 && isFunctionName(tokens, open - 1) ? open - 1 : open;
    }
    if (isKeyword(tokens[end], "END"))
        return matchingCase(tokens, end);
    // Walks back over qualifiers two tokens at a time, from c to t in t.c. A literal or parameter
    // is its own start.
    size_t start = end;
    while (start >= 2 && isSymbol(tokens[start - 1], ".") &&
           (tokens[start - 2].kind == TokenKind::Word ||
            tokens[start - 2].kind == TokenKind::QuotedName))
        start -= 2;
    return start;
}

// A leading sign is not accepted as a start and is refused, so a caller must step past unary
// operators first.
size_t operandEnd(const std::vector<Token>& tokens, size_t start)
{
    if (start >= tokens.size())
        refuse("an operator lacks its right operand");
    size_t end = start;
    const Token& token = tokens[start];
    // Calls are tested before plain words, otherwise the operand would end at the function name
    // and leave its arguments outside.
    if (isFunctionName(tokens, start)) {
        end = matchingClose(tokens, start + 1);
    } else if (isSymbol(token, "(")) {
        end = matchingClose(tokens, start);
    } else if (isKeyword(token, "CASE")) {
        end = matchingEnd(tokens, start);
    } else if (token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName) {
        // A word such as FROM right after an operator means the operand is missing; NULL is the
        // one reserved word that is a value here.
        if (isReserved(token) && !isKeyword(token, "NULL"))
            refuse("an operator lacks its right operand");
        while (end + 2 < tokens.size() && isSymbol(tokens[end + 1], ".") &&
               (tokens[end + 2].kind == TokenKind::Word ||
                tokens[end + 2].kind == TokenKind::QuotedName))
            end += 2;
    } else if (token.kind != TokenKind::Number && token.kind != TokenKind::String &&
               token.kind != TokenKind::Param) {
        refuse("an operator lacks its right operand");
    }
    // Takes in a trailing COLLATE with its name, as operandStart() does from the other side.
    if (end + 2 < tokens.size() && isKeyword(tokens[end + 1], "COLLATE"))
        end += 2;
    return end;
}

// A sign is unary at the start of the list or where no operand ends before it. In a - -1 the first
// minus is binary and the second unary.
bool isUnaryOperator(const std::vector<Token>& tokens, size_t k)
{
    return (isSymbol(tokens[k], "-") || isSymbol(tokens[k], "+") || isSymbol(tokens[k], "~")) &&
           (k == 0 || !isOperandEnd(tokens, k - 1));
}

// In f(a, g(b, c)) only the comma after a is returned, since the inner one stands deeper. An empty
// list means one argument or none; the caller has to tell these apart.
std::vector<size_t> argumentCommas(const std::vector<Token>& tokens, size_t open, size_t close)
{
    std::vector<size_t> commas;
    for (size_t k = open + 1; k < close; ++k)
        if (tokens[k].depth == tokens[open].depth + 1 && isSymbol(tokens[k], ","))
            commas.push_back(k);
    return commas;
}

// The = of a SET assignment matches too; Token::assignment is what tells it apart. LIKE, IN and
// BETWEEN are words and do not match.
bool isComparison(const Token& token)
{
    static const std::set<std::string> operators = {"=", "<>", "!=", "<", ">", "<=", ">="};
    return token.kind == TokenKind::Symbol && operators.count(token.text) > 0;
}

// Looks at one token only, so a function name passes as well. A caller that must exclude calls
// checks for a parenthesis behind it.
bool isColumnReference(const Token& token)
{
    return (token.kind == TokenKind::Word && !isReserved(token)) ||
           token.kind == TokenKind::QuotedName;
}

// Each pair holds the first and last index of an item, both inclusive. For a, f(b, c) ORDER with a
// at index 0 the items are 0-0 and 2-7, and *clauseEnd is 8, the index of ORDER. It is
// tokens.size() when nothing ends the clause.
std::vector<std::pair<size_t, size_t>> clauseItems(const std::vector<Token>& tokens, size_t from,
                                                   int depth, size_t* clauseEnd)
{
    static const std::set<std::string> enders = {"HAVING", "ORDER",  "LIMIT",     "OFFSET", "FETCH",
                                                 "UNION",  "EXCEPT", "INTERSECT", "WINDOW"};
    std::vector<std::pair<size_t, size_t>> items;
    size_t start = from;
    size_t k = from;
    for (; k < tokens.size(); ++k) {
        // The closing parenthesis of a subquery stands one level higher than its contents and so
        // ends the clause.
        if (tokens[k].depth < depth)
            break;
        // Skipping deeper tokens keeps the commas of calls, and an ORDER BY inside OVER (...),
        // from splitting or ending the clause.
        if (tokens[k].depth != depth)
            continue;
        if (tokens[k].kind == TokenKind::Word && enders.count(asciiUpper(tokens[k].text)))
            break;
        if (isSymbol(tokens[k], ",")) {
            items.emplace_back(start, k - 1);
            start = k + 1;
        }
    }
    // The last item has no comma behind it. An empty clause adds nothing.
    if (k > start)
        items.emplace_back(start, k - 1);
    *clauseEnd = k;
    return items;
}

} // namespace brelo::server::translation
