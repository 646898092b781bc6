#include "sqldialect.h"

#include "requesterror.h"
#include "textcheck.h"
#include "warehousetables.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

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
    std::string text;        // words, numbers, symbols as written; names and strings without quotes
    int depth = 0;           // parenthesis depth the token stands at
    bool internal = false;   // made by the translation (a type or date part name), not the client
    bool assignment = false; // the = of SET column = value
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

std::string upper(const std::string& text)
{
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

std::string lower(const std::string& text)
{
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool sameName(const Token& token, const std::string& name)
{
    if (token.kind != TokenKind::Word && token.kind != TokenKind::QuotedName)
        return false;
    return upper(token.text) == upper(name);
}

bool isKeyword(const Token& token, const char* keyword)
{
    return token.kind == TokenKind::Word && upper(token.text) == keyword;
}

bool isSymbol(const Token& token, const char* symbol)
{
    return token.kind == TokenKind::Symbol && token.text == symbol;
}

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
            i = end + 2;
        } else if ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'') {
            ++i;
            tokens.push_back({TokenKind::String, readQuoted('\''), depth});
        } else if (c == '\'') {
            tokens.push_back({TokenKind::String, readQuoted('\''), depth});
        } else if (c == '[') {
            tokens.push_back({TokenKind::QuotedName, readQuoted(']'), depth});
        } else if (c == '"') {
            tokens.push_back({TokenKind::QuotedName, readQuoted('"'), depth});
        } else if (c == ':' && i + 1 < n && isWordStart(static_cast<unsigned char>(sql[i + 1]))) {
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
            size_t end = i;
            while (end < n &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '.' ||
                    ((sql[end] == '+' || sql[end] == '-') &&
                     (sql[end - 1] == 'e' || sql[end - 1] == 'E'))))
                ++end;
            tokens.push_back({TokenKind::Number, sql.substr(i, end - i), depth});
            i = end;
        } else {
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
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isKeyword(tokens[i], "TOP"))
            continue;
        size_t select = i;
        if (select > 0 &&
            (isKeyword(tokens[select - 1], "DISTINCT") || isKeyword(tokens[select - 1], "ALL")))
            --select;
        if (select == 0 || !isKeyword(tokens[select - 1], "SELECT"))
            refuse("TOP is supported directly after SELECT only");
        const int depth = tokens[i].depth;
        size_t valueEnd = i + 1;
        Token limit;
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
            if (tokens[end].depth == depth &&
                (isKeyword(tokens[end], "UNION") || isKeyword(tokens[end], "EXCEPT") ||
                 isKeyword(tokens[end], "INTERSECT")))
                refuse("TOP in a compound SELECT is not supported");
            if (tokens[end].depth == depth && isKeyword(tokens[end], "LIMIT"))
                refuse("LIMIT is not SQL Server syntax; use TOP");
            ++end;
        }
        limit.depth = depth;
        tokens.insert(tokens.begin() + static_cast<long>(end),
                      {Token{TokenKind::Word, "LIMIT", depth}, limit});
        tokens.erase(tokens.begin() + static_cast<long>(i),
                     tokens.begin() + static_cast<long>(valueEnd));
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
        std::optional<size_t> dropped;
        for (size_t idx = 0; idx < items.size(); ++idx) {
            const auto [b, e] = items[idx];
            if (e == b + 1 && sameName(tokens[b], target.text)) {
                dropped = idx;
                continue;
            }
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
                b = from;
            } else if (*dropped + 1 < items.size()) {
                e = e + 1; // the comma after it
            } else {
                b = b - 1; // the comma before it
            }
            tokens.erase(tokens.begin() + static_cast<long>(b),
                         tokens.begin() + static_cast<long>(e));
            fromEnd -= e - b;
        }
    }

    // Unqualify the assigned columns: SQLite's SET takes plain column names.
    size_t setEnd = std::min(from, tokens.size());
    bool assignmentStart = true;
    for (size_t k = set + 1; k < setEnd; ++k) {
        if (tokens[k].depth == 0 && isSymbol(tokens[k], ",")) {
            assignmentStart = true;
            continue;
        }
        if (assignmentStart && k + 2 < tokens.size() && isSymbol(tokens[k + 1], ".")) {
            if (!sameName(tokens[k], target.text))
                refuse("SET may assign columns of the updated table only");
            tokens.erase(tokens.begin() + static_cast<long>(k),
                         tokens.begin() + static_cast<long>(k + 2));
            setEnd -= 2;
        }
        assignmentStart = false;
    }
}

// SQLite syntax that SQL Server does not have, and operators whose precedence differs between
// the two (SQL Server puts & | ^ beside + and -, SQLite below them).
void refuseForeignSyntax(const std::vector<Token>& tokens)
{
    for (const Token& token : tokens) {
        if (token.kind == TokenKind::Word) {
            const std::string word = upper(token.text);
            if (word == "LIMIT")
                refuse("LIMIT is not SQL Server syntax; use TOP");
            if (word == "GLOB" || word == "REGEXP" || word == "MATCH")
                refuse(word + " is not SQL Server syntax");
            if (word == "CURRENT_DATE" || word == "CURRENT_TIME")
                refuse(word + " is not SQL Server syntax; use GETDATE()");
        } else if (token.kind == TokenKind::Symbol) {
            if (token.text == "||")
                refuse("|| is not SQL Server syntax; texts are joined with +");
            if (token.text == "==")
                refuse("== is not SQL Server syntax; use =");
            if (token.text == "&" || token.text == "|" || token.text == "^" || token.text == "<<" ||
                token.text == ">>")
                refuse("the bitwise operator " + token.text + " is not supported by this server");
        }
    }
}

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
    return token.kind == TokenKind::Word && words.count(upper(token.text)) > 0;
}

// Whether the token can be the last one of an operand (so a + or - after it is binary).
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

bool isFunctionName(const std::vector<Token>& tokens, size_t k)
{
    if (tokens[k].kind != TokenKind::Word || k + 1 >= tokens.size() ||
        !isSymbol(tokens[k + 1], "("))
        return false;
    if (k > 0 && (isKeyword(tokens[k - 1], "INTO") || isKeyword(tokens[k - 1], "TABLE") ||
                  isKeyword(tokens[k - 1], "VIEW") || isKeyword(tokens[k - 1], "ON")))
        return false; // INSERT INTO t (columns), CREATE TABLE t (...), ... ON t (columns)
    // WITH c (columns) AS (...): a common table expression, not a call.
    for (size_t close = k + 2; close < tokens.size(); ++close) {
        if (tokens[close].depth == tokens[k + 1].depth && isSymbol(tokens[close], ")")) {
            if (close + 2 < tokens.size() && isKeyword(tokens[close + 1], "AS") &&
                isSymbol(tokens[close + 2], "("))
                return false;
            break;
        }
    }
    return !isReserved(tokens[k]) || isKeyword(tokens[k], "LEFT") || isKeyword(tokens[k], "RIGHT");
}

size_t matchingClose(const std::vector<Token>& tokens, size_t open)
{
    for (size_t k = open + 1; k < tokens.size(); ++k)
        if (tokens[k].depth == tokens[open].depth && isSymbol(tokens[k], ")"))
            return k;
    refuse("unbalanced parentheses in the statement");
}

size_t matchingOpen(const std::vector<Token>& tokens, size_t close)
{
    for (size_t k = close; k-- > 0;)
        if (tokens[k].depth == tokens[close].depth && isSymbol(tokens[k], "("))
            return k;
    refuse("unbalanced parentheses in the statement");
}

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

// The first token of the operand that ends at `end`.
size_t operandStart(const std::vector<Token>& tokens, size_t end)
{
    if (tokens[end].kind == TokenKind::Word && end >= 2 && isKeyword(tokens[end - 1], "COLLATE"))
        return operandStart(tokens, end - 2);
    if (isSymbol(tokens[end], ")")) {
        const size_t open = matchingOpen(tokens, end);
        return open > 0 && isFunctionName(tokens, open - 1) ? open - 1 : open;
    }
    if (isKeyword(tokens[end], "END"))
        return matchingCase(tokens, end);
    size_t start = end;
    while (start >= 2 && isSymbol(tokens[start - 1], ".") &&
           (tokens[start - 2].kind == TokenKind::Word ||
            tokens[start - 2].kind == TokenKind::QuotedName))
        start -= 2;
    return start;
}

// The last token of the operand that starts at `start`.
size_t operandEnd(const std::vector<Token>& tokens, size_t start)
{
    if (start >= tokens.size())
        refuse("an operator lacks its right operand");
    size_t end = start;
    const Token& token = tokens[start];
    if (isFunctionName(tokens, start)) {
        end = matchingClose(tokens, start + 1);
    } else if (isSymbol(token, "(")) {
        end = matchingClose(tokens, start);
    } else if (isKeyword(token, "CASE")) {
        end = matchingEnd(tokens, start);
    } else if (token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName) {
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
    if (end + 2 < tokens.size() && isKeyword(tokens[end + 1], "COLLATE"))
        end += 2;
    return end;
}

bool isUnaryOperator(const std::vector<Token>& tokens, size_t k)
{
    return (isSymbol(tokens[k], "-") || isSymbol(tokens[k], "+") || isSymbol(tokens[k], "~")) &&
           (k == 0 || !isOperandEnd(tokens, k - 1));
}

// Replaces tokens[from..to] by name(tokens[from..op-1], tokens[op+1..to]).
void replaceByCall(std::vector<Token>& tokens, size_t from, size_t op, size_t to,
                   const std::string& name)
{
    const int depth = tokens[op].depth;
    std::vector<Token> call;
    call.push_back({TokenKind::Word, name, depth, true});
    call.push_back({TokenKind::Symbol, "(", depth});
    for (size_t k = from; k <= to; ++k) {
        Token token = tokens[k];
        if (k == op)
            token = Token{TokenKind::Symbol, ",", depth};
        token.depth += 1;
        call.push_back(token);
    }
    call.push_back({TokenKind::Symbol, ")", depth});
    tokens.erase(tokens.begin() + static_cast<long>(from),
                 tokens.begin() + static_cast<long>(to) + 1);
    tokens.insert(tokens.begin() + static_cast<long>(from), call.begin(), call.end());
}

// + - * / % become calls of SQL Server's arithmetic (sqlserverfunctions.h): SQLite would add
// texts as numbers ('A' + 'B' is 0 there), divide by zero into NULL and read 'abc' as 0.
// Multiplicative operators first, each level from the left, as SQL Server binds them.
void translateOperators(std::vector<Token>& tokens)
{
    static const std::map<std::string, std::string> names = {{"*", "sqlserver_mul"},
                                                             {"/", "sqlserver_div"},
                                                             {"%", "sqlserver_mod"},
                                                             {"+", "sqlserver_add"},
                                                             {"-", "sqlserver_sub"}};
    for (const bool multiplicative : {true, false}) {
        for (size_t i = 1; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.kind != TokenKind::Symbol)
                continue;
            const bool wanted = multiplicative
                                    ? token.text == "*" || token.text == "/" || token.text == "%"
                                    : token.text == "+" || token.text == "-";
            if (!wanted || !isOperandEnd(tokens, i - 1))
                continue;
            size_t from = operandStart(tokens, i - 1);
            while (from > 0 && isUnaryOperator(tokens, from - 1))
                --from;
            size_t start = i + 1;
            while (start < tokens.size() && isUnaryOperator(tokens, start))
                ++start;
            const size_t to = operandEnd(tokens, start);
            replaceByCall(tokens, from, i, to, names.at(token.text));
            i = from;
        }
    }
}

// Type of CAST and CONVERT as the cast function takes it: name, length (-1 for MAX), scale.
struct CastType
{
    std::string name;
    long long length = 0;
    long long scale = 0;
};

// Reads "type[(n[, s])]" from tokens[k...]; returns the index after it.
size_t readCastType(const std::vector<Token>& tokens, size_t k, CastType* type)
{
    if (k >= tokens.size() ||
        (tokens[k].kind != TokenKind::Word && tokens[k].kind != TokenKind::QuotedName))
        refuse("CAST and CONVERT need a type");
    std::string name = upper(tokens[k].text);
    if (name == "INTEGER")
        name = "INT";
    if (name == "DEC")
        name = "DECIMAL";
    static const std::set<std::string> supported = {
        "INT",     "BIGINT",  "SMALLINT", "TINYINT",  "BIT",     "FLOAT", "REAL",
        "DECIMAL", "NUMERIC", "MONEY",    "NVARCHAR", "VARCHAR", "NCHAR", "CHAR"};
    if (!supported.count(name))
        refuse("CAST and CONVERT to " + name +
               " are not supported by this server (supported: numbers and texts)");
    type->name = name;
    if (name == "DECIMAL" || name == "NUMERIC")
        type->length = 18;
    ++k;
    if (k < tokens.size() && isSymbol(tokens[k], "(")) {
        const size_t close = matchingClose(tokens, k);
        std::vector<Token> inside(tokens.begin() + static_cast<long>(k) + 1,
                                  tokens.begin() + static_cast<long>(close));
        auto number = [](const Token& token) {
            if (token.kind != TokenKind::Number ||
                token.text.find_first_not_of("0123456789") != std::string::npos ||
                token.text.size() > 9)
                refuse("the length of a type must be a whole number");
            return std::stoll(token.text);
        };
        if (inside.size() == 1 && isKeyword(inside[0], "MAX")) {
            type->length = -1;
        } else if (inside.size() == 1) {
            type->length = number(inside[0]);
        } else if (inside.size() == 3 && isSymbol(inside[1], ",")) {
            type->length = number(inside[0]);
            type->scale = number(inside[2]);
        } else {
            refuse("the length of a type must be a whole number");
        }
        k = close + 1;
    }
    return k;
}

std::vector<Token> castCall(const std::vector<Token>& value, const CastType& type, bool tryOnly,
                            int depth)
{
    std::vector<Token> call;
    call.push_back({TokenKind::Word, "sqlserver_cast", depth, true});
    call.push_back({TokenKind::Symbol, "(", depth});
    call.insert(call.end(), value.begin(), value.end());
    const int inner = depth + 1;
    call.push_back({TokenKind::Symbol, ",", inner});
    call.push_back({TokenKind::String, type.name, inner, true});
    call.push_back({TokenKind::Symbol, ",", inner});
    if (type.length < 0) {
        call.push_back({TokenKind::Symbol, "-", inner});
        call.push_back({TokenKind::Number, "1", inner});
    } else {
        call.push_back({TokenKind::Number, std::to_string(type.length), inner});
    }
    call.push_back({TokenKind::Symbol, ",", inner});
    call.push_back({TokenKind::Number, std::to_string(type.scale), inner});
    call.push_back({TokenKind::Symbol, ",", inner});
    call.push_back({TokenKind::Number, tryOnly ? "1" : "0", inner});
    call.push_back({TokenKind::Symbol, ")", depth});
    return call;
}

// Top-level commas of the call whose "(" stands at `open`.
std::vector<size_t> argumentCommas(const std::vector<Token>& tokens, size_t open, size_t close)
{
    std::vector<size_t> commas;
    for (size_t k = open + 1; k < close; ++k)
        if (tokens[k].depth == tokens[open].depth + 1 && isSymbol(tokens[k], ","))
            commas.push_back(k);
    return commas;
}

std::string datePart(const Token& token)
{
    static const std::map<std::string, std::string> parts = {
        {"YEAR", "year"},       {"YY", "year"},
        {"YYYY", "year"},       {"QUARTER", "quarter"},
        {"QQ", "quarter"},      {"Q", "quarter"},
        {"MONTH", "month"},     {"MM", "month"},
        {"M", "month"},         {"DAYOFYEAR", "dayofyear"},
        {"DY", "dayofyear"},    {"Y", "dayofyear"},
        {"DAY", "day"},         {"DD", "day"},
        {"D", "day"},           {"WEEK", "week"},
        {"WK", "week"},         {"WW", "week"},
        {"WEEKDAY", "weekday"}, {"DW", "weekday"},
        {"W", "weekday"},       {"HOUR", "hour"},
        {"HH", "hour"},         {"MINUTE", "minute"},
        {"MI", "minute"},       {"N", "minute"},
        {"SECOND", "second"},   {"SS", "second"},
        {"S", "second"},        {"MILLISECOND", "millisecond"},
        {"MS", "millisecond"}};
    const auto found = token.kind == TokenKind::Word ? parts.find(upper(token.text)) : parts.end();
    if (found == parts.end())
        refuse("unknown date part " + token.text);
    return found->second;
}

// Functions: each one SQL Server offers is translated to one that answers as SQL Server does,
// or refused; SQLite's own functions that SQL Server does not know are refused as well.
void translateFunctions(std::vector<Token>& tokens)
{
    // Functions that SQLite (with sqlserverfunctions.h and textcollation.h) answers as SQL
    // Server does, under the same name.
    static const std::set<std::string> same = {
        "COUNT",     "SUM",     "AVG",     "MIN",        "MAX",        "COALESCE", "NULLIF",
        "IIF",       "ABS",     "SIGN",    "ROUND",      "UPPER",      "LOWER",    "LTRIM",
        "RTRIM",     "TRIM",    "LEN",     "DATALENGTH", "LEFT",       "RIGHT",    "SUBSTRING",
        "CHARINDEX", "REPLACE", "REVERSE", "REPLICATE",  "SPACE",      "CONCAT",   "UNICODE",
        "GETDATE",   "YEAR",    "MONTH",   "DAY",        "ROW_NUMBER", "RANK",     "DENSE_RANK"};
    // LEFT and RIGHT are join keywords to SQLite, never function names.
    static const std::map<std::string, std::string> renamed = {
        {"ISNULL", "IFNULL"},   {"LEFT", "sqlserver_left"}, {"RIGHT", "sqlserver_right"},
        {"COUNT_BIG", "COUNT"}, {"SYSDATETIME", "GETDATE"}, {"NCHAR", "CHAR"}};
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (isKeyword(tokens[i], "CURRENT_TIMESTAMP")) {
            const int depth = tokens[i].depth;
            tokens[i] = Token{TokenKind::Word, "GETDATE", depth};
            tokens.insert(
                tokens.begin() + static_cast<long>(i) + 1,
                {Token{TokenKind::Symbol, "(", depth}, Token{TokenKind::Symbol, ")", depth}});
            continue;
        }
        if (tokens[i].internal || !isFunctionName(tokens, i))
            continue;
        const std::string name = upper(tokens[i].text);
        const int depth = tokens[i].depth;
        const size_t open = i + 1;
        const size_t close = matchingClose(tokens, open);
        const std::vector<size_t> commas = argumentCommas(tokens, open, close);

        if (name == "CAST" || name == "TRY_CAST") {
            size_t as = open + 1;
            while (as < close && !(tokens[as].depth == depth + 1 && isKeyword(tokens[as], "AS")))
                ++as;
            if (as == close || as == open + 1)
                refuse("CAST needs the form CAST(value AS type)");
            CastType type;
            if (readCastType(tokens, as + 1, &type) != close)
                refuse("CAST needs the form CAST(value AS type)");
            const std::vector<Token> value(tokens.begin() + static_cast<long>(open) + 1,
                                           tokens.begin() + static_cast<long>(as));
            const auto call = castCall(value, type, name == "TRY_CAST", depth);
            tokens.erase(tokens.begin() + static_cast<long>(i),
                         tokens.begin() + static_cast<long>(close) + 1);
            tokens.insert(tokens.begin() + static_cast<long>(i), call.begin(), call.end());
            continue;
        }
        if (name == "CONVERT" || name == "TRY_CONVERT") {
            CastType type;
            const size_t afterType = readCastType(tokens, open + 1, &type);
            if (afterType >= close || !isSymbol(tokens[afterType], ","))
                refuse("CONVERT needs the form CONVERT(type, value)");
            const std::vector<size_t> valueCommas = argumentCommas(tokens, open, close);
            if (valueCommas.size() > 1 || (valueCommas.size() == 1 && valueCommas[0] != afterType))
                refuse("CONVERT with a style is not supported by this server");
            const std::vector<Token> value(tokens.begin() + static_cast<long>(afterType) + 1,
                                           tokens.begin() + static_cast<long>(close));
            const auto call = castCall(value, type, name == "TRY_CONVERT", depth);
            tokens.erase(tokens.begin() + static_cast<long>(i),
                         tokens.begin() + static_cast<long>(close) + 1);
            tokens.insert(tokens.begin() + static_cast<long>(i), call.begin(), call.end());
            continue;
        }
        if (name == "DATEADD" || name == "DATEDIFF" || name == "DATEPART") {
            const size_t wanted = name == "DATEPART" ? 1 : 2;
            if (commas.size() != wanted || commas[0] != open + 2)
                refuse(name + " needs a date part and " + (wanted == 1 ? "a date" : "two values"));
            tokens[open + 1] =
                Token{TokenKind::String, datePart(tokens[open + 1]), depth + 1, true};
            tokens[i].text = "sqlserver_" + std::string(name == "DATEADD"    ? "dateadd"
                                                        : name == "DATEDIFF" ? "datediff"
                                                                             : "datepart");
            tokens[i].internal = true;
            continue;
        }
        if ((name == "MIN" || name == "MAX") && !commas.empty())
            refuse(name + " takes one value (an aggregate)");
        if (const auto found = renamed.find(name); found != renamed.end()) {
            tokens[i].text = found->second;
            continue;
        }
        if (!same.count(name))
            refuse("the function " + tokens[i].text + " is not supported by this server");
    }
}

bool isComparison(const Token& token)
{
    static const std::set<std::string> operators = {"=", "<>", "!=", "<", ">", "<=", ">="};
    return token.kind == TokenKind::Symbol && operators.count(token.text) > 0;
}

bool isColumnReference(const Token& token)
{
    return (token.kind == TokenKind::Word && !isReserved(token)) ||
           token.kind == TokenKind::QuotedName;
}

// Texts that are no column (literals, parameters, function results, CASE) get the collation of
// the text columns: SQLite would compare them byte for byte, SQL Server by the database's
// collation. Where a text is compared directly with a column, the column's collation decides
// (so Password, which compares exactly, stays exact).
void addTextCollation(std::vector<Token>& tokens)
{
    const auto collate = [&](size_t after) {
        const int depth = tokens[after].depth;
        tokens.insert(tokens.begin() + static_cast<long>(after) + 1,
                      {Token{TokenKind::Word, "COLLATE", depth, true},
                       Token{TokenKind::Word, kTextCollation, depth, true}});
    };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& token = tokens[k];
        if (token.internal)
            continue;
        const bool nextIsCollate = k + 1 < tokens.size() && isKeyword(tokens[k + 1], "COLLATE");
        if (token.kind == TokenKind::String || token.kind == TokenKind::Param) {
            if (nextIsCollate)
                continue;
            if (k > 0 && (isKeyword(tokens[k - 1], "AS") || isKeyword(tokens[k - 1], "LIMIT")))
                continue;
            const bool columnBefore =
                k >= 2 && isComparison(tokens[k - 1]) && isColumnReference(tokens[k - 2]);
            const bool columnAfter = k + 2 < tokens.size() && isComparison(tokens[k + 1]) &&
                                     isColumnReference(tokens[k + 2]) &&
                                     !(k + 3 < tokens.size() && isSymbol(tokens[k + 3], "("));
            if (columnBefore || columnAfter)
                continue;
            collate(k);
            k += 2;
        } else if ((isSymbol(token, ")") || isKeyword(token, "END")) && !nextIsCollate &&
                   !(k + 1 < tokens.size() && isKeyword(tokens[k + 1], "OVER"))) {
            const size_t start = operandStart(tokens, k);
            if (isKeyword(tokens[start], "CASE") || isFunctionName(tokens, start)) {
                collate(k);
                k += 2;
            }
        }
    }
}

// A collation named by the statement: the binary and case-sensitive ones compare byte for byte,
// the database's default one is ours; any other could silently compare differently.
void translateCollationNames(std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (tokens[k].internal || !isKeyword(tokens[k], "COLLATE"))
            continue;
        Token& name = tokens[k + 1];
        if (name.kind != TokenKind::Word)
            refuse("COLLATE needs the name of a collation");
        std::string upper = name.text;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        const auto endsWith = [&](const std::string& tail) {
            return upper.size() >= tail.size() &&
                   upper.compare(upper.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith("_BIN") || endsWith("_BIN2") || endsWith("_CS_AS"))
            name.text = "BINARY";
        else if (endsWith("_CI_AS") || upper == "DATABASE_DEFAULT")
            name.text = kTextCollation;
        else
            refuse("the collation " + name.text + " is not supported");
        name.internal = true;
        ++k;
    }
}

// ---- PostgreSQL ----------------------------------------------------------------------------
//
// PostgreSQL 15 cannot give its collations SQL Server's text rules ("ß" equals "ss", trailing
// blanks do not count, LIKE by the collation), so texts compare through a key instead:
// brelo.textkey() (engine/postgres/functions.sql) maps two texts to the same key exactly when the
// collation calls them equal, and orders by ICU. The warehouse's text columns are known by name.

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
                    result.insert(upper(column.name));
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
    return names.count(upper(name)) > 0;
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
        const std::string name = upper(tokens[to].text);
        if (textColumns(false).count(name))
            return TextKind::Column;
        if (textColumns(true).count(name))
            return TextKind::ExactColumn;
        return TextKind::None;
    }
    if (isFunctionName(tokens, from) && matchingClose(tokens, from + 1) == to) {
        if (isTextFunction(tokens[from].text))
            return TextKind::Function;
        if (upper(tokens[from].text) == "SQLSERVER_CAST" && from + 2 < to) {
            // sqlserver_cast(value, 'TYPE', ...): the type is the second argument
            const auto commas = argumentCommas(tokens, from + 1, to);
            if (!commas.empty()) {
                const std::string type = upper(tokens[commas[0] + 1].text);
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
            upper(tokens[k + 1].text) == name)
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

// The items of a clause that starts after tokens[from - 1] at `depth`, up to one of the words
// that end it.
std::vector<std::pair<size_t, size_t>> clauseItems(const std::vector<Token>& tokens, size_t from,
                                                   int depth, size_t* clauseEnd)
{
    static const std::set<std::string> enders = {"HAVING", "ORDER",  "LIMIT",     "OFFSET", "FETCH",
                                                 "UNION",  "EXCEPT", "INTERSECT", "WINDOW"};
    std::vector<std::pair<size_t, size_t>> items;
    size_t start = from;
    size_t k = from;
    for (; k < tokens.size(); ++k) {
        if (tokens[k].depth < depth)
            break;
        if (tokens[k].depth != depth)
            continue;
        if (tokens[k].kind == TokenKind::Word && enders.count(upper(tokens[k].text)))
            break;
        if (isSymbol(tokens[k], ",")) {
            items.emplace_back(start, k - 1);
            start = k + 1;
        }
    }
    if (k > start)
        items.emplace_back(start, k - 1);
    *clauseEnd = k;
    return items;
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
    return names.count(upper(name)) > 0;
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
        const std::string name = upper(tokens[k].text);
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
            refuse(upper(tokens[k].text) +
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
void keyGroupBy(std::vector<Token>& tokens, std::map<std::string, std::string>* columnOf)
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
            ref.name = upper(tokens[to].text);
            if (to >= it->first + 2)
                ref.qualifier = upper(tokens[to - 2].text);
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
                if (upper(tokens[at].text) != ref.name)
                    continue;
                if (!qualified || ref.qualifier.empty() ||
                    upper(tokens[at - 2].text) == ref.qualifier)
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
                    (*columnOf)[lower(written.text)] = written.text;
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

// Function names as schema brelo (engine/postgres/functions.sql) or PostgreSQL know them.
void postgresFunctions(std::vector<Token>& tokens)
{
    static const std::set<std::string> native = {"COUNT",    "SUM",       "MIN",    "MAX",
                                                 "COALESCE", "NULLIF",    "CONCAT", "ROW_NUMBER",
                                                 "RANK",     "DENSE_RANK"};
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isFunctionName(tokens, i))
            continue;
        const std::string name = upper(tokens[i].text);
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
        if (name == "SQLSERVER_CAST") {
            // sqlserver_cast(value, 'TYPE', length, scale, try) -> brelo.sqlserver_cast_type(value,
            // length, scale, try)
            const size_t open = i + 1;
            const size_t close = matchingClose(tokens, open);
            const auto commas = argumentCommas(tokens, open, close);
            if (commas.size() != 4)
                refuse("CAST needs the form CAST(value AS type)");
            const std::string type = lower(tokens[commas[0] + 1].text);
            tokens.erase(tokens.begin() + static_cast<long>(commas[0]) + 1,
                         tokens.begin() + static_cast<long>(commas[1]) + 1);
            tokens[i].text = "brelo.sqlserver_cast_" + type;
            tokens[i].internal = true;
            continue;
        }
        tokens[i].text = "brelo." + lower(tokens[i].text);
        tokens[i].internal = true;
    }
}

// Only statements that read or change rows; PostgreSQL knows many more (SET ROLE, COPY, ...).
void refuseOtherStatements(const std::vector<Token>& tokens)
{
    static const std::set<std::string> allowed = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"};
    if (tokens.front().kind != TokenKind::Word || !allowed.count(upper(tokens.front().text)))
        refuse("only SELECT, INSERT, UPDATE and DELETE statements are allowed");
    // The engine's own catalogues and our functions' schema are no business of a client.
    for (const Token& token : tokens) {
        if (token.internal ||
            (token.kind != TokenKind::Word && token.kind != TokenKind::QuotedName))
            continue;
        const std::string name = upper(token.text);
        if (name.rfind("PG_", 0) == 0 || name == "INFORMATION_SCHEMA" || name == "BRELO")
            refuse("the name " + token.text + " is not available to statements");
    }
}

void translateForPostgres(std::vector<Token>& tokens, std::map<std::string, std::string>* columnOf)
{
    refuseOtherStatements(tokens);
    refuseSetsOfTexts(tokens);
    markAssignments(tokens);
    keyAggregates(tokens);
    likeCalls(tokens);
    keyInLists(tokens);
    keyComparisons(tokens);
    keyOrderBy(tokens);
    keyGroupBy(tokens, columnOf);
    orderGroups(tokens);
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

TranslatedSql translateSqlServer(const std::string& sql, SqlTarget target)
{
    // SQLite would stop reading at a NUL and run what came before it; other control characters
    // have no place in a statement either.
    const size_t control = findForbiddenControl(sql);
    if (control != std::string::npos)
        refuse("the statement holds a control character (code " +
               std::to_string(static_cast<unsigned char>(sql[control])) + ") at position " +
               std::to_string(control + 1) + "; only tab, CR and LF are allowed");
    std::vector<Token> tokens = tokenize(sql);
    while (!tokens.empty() && isSymbol(tokens.back(), ";"))
        tokens.pop_back();
    if (tokens.empty())
        refuse("the statement is empty");
    for (const Token& token : tokens) {
        if (isSymbol(token, ";"))
            refuse("one statement per request");
    }
    refuseForeignSyntax(tokens);
    translateTop(tokens);
    translateUpdateFrom(tokens);
    translateFunctions(tokens);
    translateOperators(tokens);
    translateCollationNames(tokens);
    const bool postgres = target == SqlTarget::PostgreSql;
    TranslatedSql result;
    if (postgres)
        translateForPostgres(tokens, &result.columnOf);
    else
        addTextCollation(tokens);

    for (const Token& token : tokens) {
        if (!result.text.empty())
            result.text += ' ';
        switch (token.kind) {
        case TokenKind::Word:
        case TokenKind::Number:
        case TokenKind::Symbol:
            result.text += token.text;
            break;
        case TokenKind::QuotedName:
            if (postgres) {
                // SQL Server's names are case-insensitive; PostgreSQL's folded ones lower case.
                result.text += quoted(lower(token.text), '"');
            } else {
                result.text += quoted(token.text, '"');
            }
            break;
        case TokenKind::String:
            result.text += quoted(token.text, '\'');
            break;
        case TokenKind::Param: {
            auto place = std::find(result.paramNames.begin(), result.paramNames.end(), token.text);
            if (place == result.paramNames.end())
                place = result.paramNames.insert(place, token.text);
            if (postgres)
                result.text += '$' + std::to_string(place - result.paramNames.begin() + 1);
            else
                result.text += ':' + token.text;
            break;
        }
        }
        if (postgres && !token.internal &&
            (token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName)) {
            result.writtenNames.emplace(lower(token.text), token.text);
        }
    }
    return result;
}

} // namespace brelo::server
