// The typing pass's values: operators by SQL Server's precedence, literals, CASE, and column
// references looked up in the query's tables and in those of the queries around it.

#include "typer.h"

#include <algorithm>

namespace brelo::server::translation::typing {

namespace {

// Characters of a UTF-8 text.
int characters(const std::string& text)
{
    // A UTF-8 continuation byte has the bit form 10xxxxxx, so masking with 0xC0 gives 0x80 and it
    // is skipped. "é" is the two bytes C3 A9 and counts as one.
    int count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

SqlType numberLiteral(const Token& token)
{
    const std::string& text = token.text;
    // Tested ahead of the scan, which would stop at the x with a plain syntax error instead of
    // this message.
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        refuse("binary constants (" + text + ") are not supported by this server");
    size_t digits = 0;
    bool point = false;
    bool exponent = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point && !exponent) {
            // One point is allowed, and none after the exponent, so 1.2.3 and 1e2.5 fall through
            // to the syntax error.
            point = true;
        } else if ((c == 'e' || c == 'E') && digits > 0 && !exponent) {
            exponent = true;
            // Steps over the sign, as the loop itself accepts none. The check that follows then
            // catches an exponent without digits, both "1e" and "1e+".
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-'))
                ++i;
            if (i + 1 >= text.size())
                syntaxErrorNear(token);
        } else {
            syntaxErrorNear(token);
        }
    }
    // A lone "." passes the loop but holds no digit.
    if (digits == 0)
        syntaxErrorNear(token);
    if (exponent)
        return SqlType{SqlType::Float};
    if (point)
        return SqlType{SqlType::Decimal};
    // A whole number beyond int is a decimal constant on SQL Server.
    const std::string value = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    // Leading zeros are gone by now, and a text of zeros has become empty and so counts as int.
    // Ten-digit texts of equal length compare as their numbers do: 2147483647 is still an int,
    // 2147483648 a decimal.
    if (value.size() < 10 || (value.size() == 10 && value <= "2147483647"))
        return SqlType{SqlType::Int};
    return SqlType{SqlType::Decimal};
}

} // namespace

// Types the tokens from begin up to, not including, end. Precedence comes from the call chain:
// additive() asks multiplicative() for its operands, that asks unary(), and that asks primary().
// Each moves k past what it read, so a k short of end means a token that no operator or operand
// could take.
SqlType Typer::expression(size_t begin, size_t end, const Scope& scope)
{
    const Nested nested(m_nesting);
    if (begin >= end)
        refuse("a value is missing in the statement");
    size_t k = begin;
    SqlType type = additive(k, end, scope);
    if (k != end)
        syntaxErrorNear(m_tokens[k]);
    return type;
}

// Folds from the left: in a - b + c the type of a - b becomes the left side for c.
SqlType Typer::additive(size_t& k, size_t end, const Scope& scope)
{
    SqlType left = multiplicative(k, end, scope);
    while (k < end && (isSymbol(m_tokens[k], "+") || isSymbol(m_tokens[k], "-"))) {
        const std::string op = m_tokens[k].text;
        ++k;
        const SqlType right = multiplicative(k, end, scope);
        // Comes before the date and text tests, so that an operand of unknown type makes the
        // result unknown instead of getting the statement refused.
        if (!left.known() || !right.known()) {
            left = SqlType{};
        } else if (left.isDate() || right.isDate()) {
            refuse("date arithmetic with + and - is not supported by this server; use DATEADD");
        } else if (left.isText() && right.isText()) {
            if (op != "+")
                refuse("the operator " + op + " is not defined for two texts");
            left = joinedText(left, right);
        } else {
            left = higherType(higherType(left, right), SqlType{SqlType::Null});
        }
    }
    return left;
}

// Folds like additive() but one level tighter, so in a + b * c the whole product is the right
// operand of the plus. Two texts are refused here for every operator, while a text with a number
// goes on to higherType().
SqlType Typer::multiplicative(size_t& k, size_t end, const Scope& scope)
{
    SqlType left = unary(k, end, scope);
    while (k < end && (isSymbol(m_tokens[k], "*") || isSymbol(m_tokens[k], "/") ||
                       isSymbol(m_tokens[k], "%"))) {
        const std::string op = m_tokens[k].text;
        ++k;
        const SqlType right = unary(k, end, scope);
        if (!left.known() || !right.known()) {
            left = SqlType{};
        } else if (left.isDate() || right.isDate() || (left.isText() && right.isText())) {
            refuse("the operator " + op + " is not defined for " + typeName(left) + " and " +
                   typeName(right));
        } else {
            left = higherType(higherType(left, right), SqlType{SqlType::Null});
        }
    }
    return left;
}

// Calls itself for the operand, so a run of signs such as - - 5 is read one sign per call, each
// under its own Nested.
SqlType Typer::unary(size_t& k, size_t end, const Scope& scope)
{
    const Nested nested(m_nesting);
    if (k < end &&
        (isSymbol(m_tokens[k], "-") || isSymbol(m_tokens[k], "+") || isSymbol(m_tokens[k], "~"))) {
        const std::string op = m_tokens[k].text;
        ++k;
        SqlType type = unary(k, end, scope);
        if (type.isDate())
            refuse("the operator " + op + " is not defined for " + typeName(type));
        // A signed identity column is a computed value and no longer the identity column itself.
        type.identity = false;
        return type;
    }
    SqlType type = primary(k, end, scope);
    // Skips COLLATE and the collation's name, which leave the type as it is. With no token after
    // COLLATE inside the range, k stays on it and expression() reports it.
    while (k + 1 < end && isKeyword(m_tokens[k], "COLLATE"))
        k += 2;
    return type;
}

// Reads one operand and leaves k on the first token after it; the operators around it are the
// callers' work.
SqlType Typer::primary(size_t& k, size_t end, const Scope& scope)
{
    if (k >= end)
        refuse("a value is missing in the statement");
    const Token& token = m_tokens[k];
    switch (token.kind) {
    case TokenKind::Number:
        ++k;
        return numberLiteral(token);
    case TokenKind::String:
        ++k;
        // The length is counted in characters, not bytes, and an empty text still gets length 1.
        return textType(std::max(1, characters(token.text)));
    case TokenKind::Param:
        // Parameters come as texts of any length.
        ++k;
        return textType(SqlType::kMax);
    case TokenKind::Symbol:
        if (isSymbol(token, "(")) {
            const size_t close = matchingClose(m_tokens, k);
            // The matching parenthesis must lie inside the range being typed, or the value would
            // run into its neighbour.
            if (close >= end)
                syntaxErrorNear(token);
            SqlType type;
            // A query in parentheses gets this scope as its outer one, so that it can name columns
            // of the queries around it.
            if (startsQuery(m_tokens, k + 1)) {
                const std::vector<Column> columns = nestedQuery(k, &scope);
                if (columns.size() != 1)
                    refuse("a query used as a value must give one column");
                type = columns[0].type;
            } else {
                type = expression(k + 1, close, scope);
            }
            type.identity = false;
            k = close + 1;
            return type;
        }
        syntaxErrorNear(token);
    case TokenKind::Word:
        if (isKeyword(token, "NULL")) {
            ++k;
            return SqlType{SqlType::Null};
        }
        if (isKeyword(token, "CASE"))
            return caseExpression(k, scope);
        if (isKeyword(token, "CURRENT_TIMESTAMP")) {
            ++k;
            return SqlType{SqlType::DateTime};
        }
        // Tested before isReserved(), so a reserved word with "(" after it is typed as a function
        // call and not reported as a syntax error.
        if (k + 1 < end && isSymbol(m_tokens[k + 1], "("))
            return functionCall(k, end, scope);
        if (isReserved(token))
            syntaxErrorNear(token);
        return columnReference(k, end, scope);
    // A quoted name goes straight to the column lookup, so a column called NULL or CASE can be
    // reached by quoting it.
    case TokenKind::QuotedName:
        return columnReference(k, end, scope);
    }
    syntaxErrorNear(token);
}

// CASE [value] WHEN ... THEN result ... [ELSE result] END: the highest type of its results.
SqlType Typer::caseExpression(size_t& k, const Scope& scope)
{
    // For CASE WHEN a THEN 1 ELSE 2.5 END the marks are WHEN, THEN, ELSE and END. The results are
    // what stands between THEN and ELSE and between ELSE and END, here int and decimal. The
    // conditions are not typed here.
    const size_t caseToken = k;
    const size_t endToken = matchingEnd(m_tokens, caseToken);
    const int depth = m_tokens[caseToken].depth;
    std::vector<size_t> marks; // THEN, WHEN, ELSE and END at this CASE's level
    for (size_t j = caseToken + 1; j <= endToken; ++j) {
        if (m_tokens[j].depth != depth)
            continue;
        if (j < endToken && isKeyword(m_tokens[j], "CASE")) {
            // An inner CASE without parentheses has the same depth, so its WHEN and THEN would be
            // taken for this one's. The jump lands on its END, and the loop steps past that.
            j = matchingEnd(m_tokens, j);
            continue;
        }
        if (isKeyword(m_tokens[j], "WHEN") || isKeyword(m_tokens[j], "THEN") ||
            isKeyword(m_tokens[j], "ELSE") || j == endToken)
            marks.push_back(j);
    }
    SqlType type{SqlType::Null};
    bool results = false;
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        if (!isKeyword(m_tokens[marks[i]], "THEN") && !isKeyword(m_tokens[marks[i]], "ELSE"))
            continue;
        type = higherType(type, expression(marks[i] + 1, marks[i + 1], scope));
        results = true;
    }
    if (!results)
        refuse("CASE needs WHEN ... THEN");
    k = endToken + 1;
    return type;
}

// Looks from the innermost scope outwards and stops at the first level that has the column, so an
// inner table's column hides one of the same name further out.
SqlType Typer::columnReference(size_t& k, size_t end, const Scope& scope)
{
    std::vector<const Token*> parts{&m_tokens[k]};
    ++k;
    // A dot is taken only together with a name after it; otherwise it is left for the caller to
    // report.
    while (k + 1 < end && isSymbol(m_tokens[k], ".") && isNamed(m_tokens[k + 1])) {
        parts.push_back(&m_tokens[k + 1]);
        k += 2;
    }
    const Token& column = *parts.back();
    std::string shown;
    for (const Token* part : parts)
        shown += (shown.empty() ? "" : ".") + written(*part);
    if (parts.size() > 2)
        refuse("tables are named without a schema on this server: " + shown);
    const std::string& name = column.text;
    // Upper case because the comparison with source.name below is exact.
    const std::string qualifier = parts.size() == 2 ? asciiUpper(parts[0]->text) : std::string();
    for (const Scope* level = &scope; level; level = level->outer) {
        const Column* found = nullptr;
        for (const Source& source : level->sources) {
            if (!qualifier.empty() && source.name != qualifier)
                continue;
            for (const Column& candidate : source.columns) {
                if (!asciiEqualIgnoringCase(candidate.name, name))
                    continue;
                // Ambiguity is judged within one level: an unqualified id held by two joined
                // tables is refused, while the same name in an outer query does not count.
                if (found)
                    refuse("ambiguous column name " + shown);
                found = &candidate;
            }
        }
        if (found)
            return found->type;
    }
    refuse("unknown column " + shown);
}

} // namespace brelo::server::translation::typing
