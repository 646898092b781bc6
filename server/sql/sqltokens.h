#pragma once

#include "asciitext.h"
#include "sqltypes.h"

#include <string>
#include <utility>
#include <vector>

// The tokens a statement is translated on, and how the passes find their way among them.
namespace brelo::server::translation {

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
    SqlType valueType = {};  // CAST, CONVERT: the type of the value, found by the typing pass
};

// Refuses the statement (RequestError 422).
[[noreturn]] void refuse(const std::string& message);
// Refuses a statement outside what a database user may run at all (not one this server cannot
// translate).
[[noreturn]] void refuseConfined(const std::string& message);

// Splits the statement into tokens; comments go. Refuses unbalanced parentheses, unterminated
// texts and comments, and characters SQL Server would read otherwise (@, ?, $, ...).
std::vector<Token> tokenize(const std::string& sql);

bool sameName(const Token& token, const std::string& name);
bool isKeyword(const Token& token, const char* keyword);
bool isSymbol(const Token& token, const char* symbol);
bool isReserved(const Token& token);
bool isComparison(const Token& token);
bool isColumnReference(const Token& token);
// Whether the token can be the last one of an operand (so a + or - after it is binary).
bool isOperandEnd(const std::vector<Token>& tokens, size_t k);
bool isFunctionName(const std::vector<Token>& tokens, size_t k);
bool isUnaryOperator(const std::vector<Token>& tokens, size_t k);

// The partner of a parenthesis, or of CASE and END, at the same depth.
size_t matchingClose(const std::vector<Token>& tokens, size_t open);
size_t matchingOpen(const std::vector<Token>& tokens, size_t close);
size_t matchingEnd(const std::vector<Token>& tokens, size_t caseToken);
size_t matchingCase(const std::vector<Token>& tokens, size_t endToken);
// The first token of the operand that ends at `end`.
size_t operandStart(const std::vector<Token>& tokens, size_t end);
// The last token of the operand that starts at `start`.
size_t operandEnd(const std::vector<Token>& tokens, size_t start);
// Top-level commas of the call whose "(" stands at `open`.
std::vector<size_t> argumentCommas(const std::vector<Token>& tokens, size_t open, size_t close);
// The items of a clause that starts after tokens[from - 1] at `depth`, up to one of the words
// that end it.
std::vector<std::pair<size_t, size_t>> clauseItems(const std::vector<Token>& tokens, size_t from,
                                                   int depth, size_t* clauseEnd);

} // namespace brelo::server::translation
