/*
 * Rewrites a statement in SQL Server's dialect, held as a list of tokens, into what the server's
 * database answers alike, and refuses what it cannot carry over. Each pass edits the list in
 * place, so the passes share two marks on a token: depth, by which they find where a clause or
 * argument ends, and internal, which keeps the function and collation passes from translating
 * again what a pass wrote. refuseForeignSyntax has to see the statement before translateTop,
 * because it refuses the very LIMIT that translateTop writes. CAST and CONVERT run through
 * readCastType, effectiveStyle and castCall in that order.
 */
#include "sqlpasses.h"

#include "warehousetables.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace brelo::server::translation {

namespace {

// Replaces tokens[from..to] by name(tokens[from..op-1], tokens[op+1..to]).
void replaceByCall(std::vector<Token>& tokens, size_t from, size_t op, size_t to,
                   const std::string& name)
{
    // The name and both parentheses take the operator's depth and everything between them goes one
    // deeper, so later searches by depth still work. For example a + b, all at depth 0, becomes
    // sqlserver_add ( a , b ) with a, the comma and b at depth 1.
    const int depth = tokens[op].depth;
    std::vector<Token> call;
    call.push_back({TokenKind::Word, name, depth, true});
    call.push_back({TokenKind::Symbol, "(", depth});
    for (size_t k = from; k <= to; ++k) {
        Token token = tokens[k];
        // The comma takes the operator's place with the operator's depth; the increment below then
        // lifts it to the depth of the arguments.
        if (k == op)
            token = Token{TokenKind::Symbol, ",", depth};
        token.depth += 1;
        call.push_back(token);
    }
    call.push_back({TokenKind::Symbol, ")", depth});
    // call holds copies, so the old range can go first. Both ends are inclusive, hence the + 1 on
    // the end iterator.
    tokens.erase(tokens.begin() + static_cast<long>(from),
                 tokens.begin() + static_cast<long>(to) + 1);
    tokens.insert(tokens.begin() + static_cast<long>(from), call.begin(), call.end());
}

// CAST and CONVERT as the server's functions: sqlserver_cast(value, 'TYPE', length, scale, try),
// or with a style sqlserver_convert(value, 'TYPE', length, style, try).
std::vector<Token> castCall(const std::vector<Token>& value, const CastType& type, int style,
                            bool tryOnly, int depth)
{
    std::vector<Token> call;
    // A negative style means that no style applies, which selects the cast form. The name is
    // marked internal so that translateFunctions, which goes on from this token, does not look it
    // up as a function of the statement.
    call.push_back(
        {TokenKind::Word, style < 0 ? "sqlserver_cast" : "sqlserver_convert", depth, true});
    call.push_back({TokenKind::Symbol, "(", depth});
    // The value goes in with its depths unchanged: it already stood inside the parentheses of CAST
    // or CONVERT, one deeper than the name.
    call.insert(call.end(), value.begin(), value.end());
    const int inner = depth + 1;
    call.push_back({TokenKind::Symbol, ",", inner});
    call.push_back({TokenKind::String, type.name, inner, true});
    call.push_back({TokenKind::Symbol, ",", inner});
    // A length of -1 stands for MAX. It is written as a sign and a number, two tokens, while other
    // lengths are a single number token.
    if (type.length < 0) {
        call.push_back({TokenKind::Symbol, "-", inner});
        call.push_back({TokenKind::Number, "1", inner});
    } else {
        call.push_back({TokenKind::Number, std::to_string(type.length), inner});
    }
    call.push_back({TokenKind::Symbol, ",", inner});
    // Scale and style share the fourth argument. DECIMAL(10, 2) without a style gives 10, 2 after
    // the type name; VARCHAR(10) with style 104 gives 10, 104.
    call.push_back({TokenKind::Number, std::to_string(style < 0 ? type.scale : style), inner});
    call.push_back({TokenKind::Symbol, ",", inner});
    call.push_back({TokenKind::Number, tryOnly ? "1" : "0", inner});
    call.push_back({TokenKind::Symbol, ")", depth});
    return call;
}

// The styles of CONVERT that German sites use: dd.mm.yyyy, dd/mm/yyyy, ISO with and without
// the time, and the time alone.
const std::set<int>& supportedStyles()
{
    // The refusal text in effectiveStyle spells out the same numbers, so a style added here has to
    // be added there too.
    static const std::set<int> styles = {23, 103, 104, 108, 120};
    return styles;
}

// Whether CONVERT's style takes effect (a date and time to text or back), -1 when it does not
// change the value; refuses what SQL Server would answer in a way the server cannot follow.
int effectiveStyle(const SqlType& source, const CastType& type, const Token* style)
{
    const SqlType target = typeOfCast(type);
    // Without a style only pairs of types are refused whose result would depend on settings or has
    // no counterpart here. Everything else goes on with -1, which makes castCall write
    // sqlserver_cast.
    if (!style) {
        if (target.isText() && source.isDate())
            refuse("a date and time as text depends on SQL Server's language settings; use "
                   "CONVERT with style 104, 103, 120, 23 or 108");
        if (target.isNumber() && source.isDate())
            refuse("a date and time cannot be converted to " + type.name + " by this server");
        if (target.isDate() && source.isNumber())
            refuse("a number cannot be converted to " + type.name + " by this server");
        return -1;
    }
    // The tests run from left to right: stoi is reached only with at most four digits, so it can
    // neither fail nor overflow. The style is checked before its effect is known, so an
    // unsupported number is refused even for a text converted to a text.
    if (style->kind != TokenKind::Number ||
        style->text.find_first_not_of("0123456789") != std::string::npos ||
        style->text.size() > 4 || !supportedStyles().count(std::stoi(style->text)))
        refuse("CONVERT style " + style->text +
               " is not supported by this server (supported: 23, 103, 104, 108, 120)");
    const int number = std::stoi(style->text);
    // A bare NULL counts as a text when the target is a date, so CONVERT(DATETIME, NULL, 104)
    // keeps its style instead of being refused.
    if ((target.isText() && source.isDate()) ||
        (target.isDate() && (source.isText() || source.base == SqlType::Null)))
        return number;
    if ((target.isText() && (source.isText() || source.base == SqlType::Null)) ||
        (target.isDate() && source.isDate()))
        return -1; // a text stays the text, a date and time the date and time
    // This comes after the pairs above, so that a value of unknown type gets a message naming the
    // real obstacle. What remains after it has a known type for which a style means nothing, such
    // as a number.
    if (!source.known())
        refuse("CONVERT with a style needs a value whose type the server can tell (a column, "
               "a text or a date and time)");
    refuse("CONVERT style " + style->text + " converts a date and time to text and back only");
}

std::string datePart(const Token& token)
{
    // The keys are upper case because the lookup folds the token first; the values are the names
    // handed to the date functions. Some short forms mislead: Y is the day of the year, W the
    // weekday rather than the week, M the month and N the minute.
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
    // Only a plain word can match, so a quoted name or a text is refused even if it spells a date
    // part.
    const auto found =
        token.kind == TokenKind::Word ? parts.find(asciiUpper(token.text)) : parts.end();
    if (found == parts.end())
        refuse("unknown date part " + token.text);
    return found->second;
}

} // namespace

// Reads "type[(n[, s])]" from tokens[k...]; returns the index after it.
size_t readCastType(const std::vector<Token>& tokens, size_t k, CastType* type)
{
    if (k >= tokens.size() ||
        (tokens[k].kind != TokenKind::Word && tokens[k].kind != TokenKind::QuotedName))
        refuse("CAST and CONVERT need a type");
    std::string name = asciiUpper(tokens[k].text);
    // The aliases are folded before the lookup, so the list below, typeOfCast and the name that
    // castCall writes only know INT and DECIMAL.
    if (name == "INTEGER")
        name = "INT";
    if (name == "DEC")
        name = "DECIMAL";
    static const std::set<std::string> supported = {
        "INT",   "BIGINT",  "SMALLINT", "TINYINT",   "BIT",      "FLOAT",
        "REAL",  "DECIMAL", "NUMERIC",  "MONEY",     "NVARCHAR", "VARCHAR",
        "NCHAR", "CHAR",    "DATETIME", "DATETIME2", "DATE"};
    // typeOfCast treats each name it has no branch for as a text, so a new type that is not a text
    // needs a branch there as well.
    if (!supported.count(name))
        refuse("CAST and CONVERT to " + name +
               " are not supported by this server (supported: numbers, texts, DATETIME, "
               "DATETIME2 and DATE)");
    type->name = name;
    // DECIMAL without a precision means 18 digits. For the other types length and scale stay as
    // the caller's CastType had them, so callers pass a fresh one.
    if (name == "DECIMAL" || name == "NUMERIC")
        type->length = 18;
    ++k;
    if (k < tokens.size() && isSymbol(tokens[k], "(")) {
        const size_t close = matchingClose(tokens, k);
        std::vector<Token> inside(tokens.begin() + static_cast<long>(k) + 1,
                                  tokens.begin() + static_cast<long>(close));
        // Nine digits at most keep the value at or below 999999999, so stoll cannot overflow and
        // the later narrowing to int in typeOfCast loses nothing.
        auto number = [](const Token& token) {
            if (token.kind != TokenKind::Number ||
                token.text.find_first_not_of("0123456789") != std::string::npos ||
                token.text.size() > 9)
                refuse("the length of a type must be a whole number");
            return std::stoll(token.text);
        };
        // Three shapes pass: MAX, one number, or number, comma, number. Empty parentheses leave
        // inside empty and end in the refusal.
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

SqlType typeOfCast(const CastType& type)
{
    // Expects a name as readCastType stores it, in upper case and without aliases. Precision and
    // scale do not enter the result; only the texts at the end use the length, where 0 means none
    // was written and -1 means MAX.
    const std::string& name = type.name;
    if (name == "INT")
        return SqlType{SqlType::Int};
    if (name == "BIGINT")
        return SqlType{SqlType::BigInt};
    if (name == "SMALLINT")
        return SqlType{SqlType::SmallInt};
    if (name == "TINYINT")
        return SqlType{SqlType::TinyInt};
    if (name == "BIT")
        return SqlType{SqlType::Bit};
    if (name == "FLOAT")
        return SqlType{SqlType::Float};
    if (name == "REAL")
        return SqlType{SqlType::Real};
    if (name == "DECIMAL" || name == "NUMERIC")
        return SqlType{SqlType::Decimal};
    if (name == "MONEY")
        return SqlType{SqlType::Money};
    if (name == "DATETIME" || name == "DATETIME2")
        return SqlType{SqlType::DateTime};
    if (name == "DATE")
        return SqlType{SqlType::Date};
    // Texts: 30 characters when no length is given, as on SQL Server.
    return textType(type.length == 0 ? 30 : static_cast<int>(type.length));
}

// SELECT [DISTINCT|ALL] TOP n -> SELECT ... LIMIT n at the end of that SELECT.
void translateTop(std::vector<Token>& tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isKeyword(tokens[i], "TOP"))
            continue;
        // select moves back over DISTINCT or ALL, so that the token before it must be SELECT. The
        // test for 0 guards the look at the token before.
        size_t select = i;
        if (select > 0 &&
            (isKeyword(tokens[select - 1], "DISTINCT") || isKeyword(tokens[select - 1], "ALL")))
            --select;
        if (select == 0 || !isKeyword(tokens[select - 1], "SELECT"))
            refuse("TOP is supported directly after SELECT only");
        const int depth = tokens[i].depth;
        size_t valueEnd = i + 1;
        Token limit;
        // The parentheses may hold a single token. TOP (5 + 1) falls to the next branch, which
        // takes the opening parenthesis as the limit and is then refused by the check of its kind.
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
            // Only words at the depth of this SELECT count, so a UNION inside one of its
            // subqueries does not stop the translation.
            if (tokens[end].depth == depth &&
                (isKeyword(tokens[end], "UNION") || isKeyword(tokens[end], "EXCEPT") ||
                 isKeyword(tokens[end], "INTERSECT")))
                refuse("TOP in a compound SELECT is not supported");
            if (tokens[end].depth == depth && isKeyword(tokens[end], "LIMIT"))
                refuse("LIMIT is not SQL Server syntax; use TOP");
            ++end;
        }
        // A number taken from TOP (5) was one level deeper; beside LIMIT it belongs to the level
        // of the SELECT.
        limit.depth = depth;
        // The insertion comes before the erasure because end lies behind the TOP tokens, so i and
        // valueEnd stay right. In SELECT TOP 5 a FROM t, i is 1, valueEnd 3 and end 6: LIMIT 5
        // goes in at 6, then tokens 1 and 2 go.
        tokens.insert(tokens.begin() + static_cast<long>(end),
                      {Token{TokenKind::Word, "LIMIT", depth}, limit});
        tokens.erase(tokens.begin() + static_cast<long>(i),
                     tokens.begin() + static_cast<long>(valueEnd));
        // After the erasure i names the token that followed the limit; stepping back lets the loop
        // look at it next. This cannot go below zero, as a SELECT stands before i.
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
    // Without a FROM at the top level, from ends up as tokens.size(). A FROM inside a subquery is
    // deeper and passed over.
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
        // The round at fromEnd closes the last item, which has no comma behind it. Items are
        // half-open ranges: in FROM t, u with FROM at 10 they are 11 to 12 and 13 to 14.
        for (size_t k = from + 1; k <= fromEnd; ++k) {
            if (k == fromEnd || (tokens[k].depth == 0 && isSymbol(tokens[k], ","))) {
                items.emplace_back(start, k);
                start = k + 1;
            }
        }
        std::optional<size_t> dropped;
        for (size_t idx = 0; idx < items.size(); ++idx) {
            const auto [b, e] = items[idx];
            // Only an item that is exactly the table's name can be dropped.
            if (e == b + 1 && sameName(tokens[b], target.text)) {
                dropped = idx;
                continue;
            }
            // Looks for the target inside the other items, as in t JOIN u or t AS x. A qualifier
            // such as t.id in a join condition is allowed, and so are names inside parentheses.
            for (size_t k = b; k < e; ++k) {
                const bool qualifier = k + 1 < e && isSymbol(tokens[k + 1], ".");
                if (tokens[k].depth == 0 && sameName(tokens[k], target.text) && !qualifier)
                    refuse("UPDATE ... FROM may name the updated table only as a plain item of "
                           "the FROM list");
            }
        }
        if (dropped) {
            auto [b, e] = items[*dropped];
            // One comma has to go with the item, or the list would keep a stray one; if the target
            // was the only item, the word FROM goes too. Thus t, u leaves u, and u, t also leaves
            // u.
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
    // from still marks the end of the SET list, because the erasure above took nothing before it.
    // The flag is true only at the first token after SET or after a top-level comma, so the right
    // side of t.c = u.c keeps its qualifier.
    bool assignmentStart = true;
    for (size_t k = set + 1; k < setEnd; ++k) {
        if (tokens[k].depth == 0 && isSymbol(tokens[k], ",")) {
            assignmentStart = true;
            continue;
        }
        if (assignmentStart && k + 2 < tokens.size() && isSymbol(tokens[k + 1], ".")) {
            if (!sameName(tokens[k], target.text))
                refuse("SET may assign columns of the updated table only");
            // Removes the table name and the dot, after which k names the column itself. The end
            // moves back by the same two tokens, or the loop would run past the SET list.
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
    // SQLite's conflict clauses: a REPLACE would delete rows past the triggers that keep the
    // stock in step.
    if (tokens.size() > 1 && (((isKeyword(tokens[0], "INSERT") || isKeyword(tokens[0], "UPDATE")) &&
                               isKeyword(tokens[1], "OR")) ||
                              (isKeyword(tokens[0], "REPLACE") && isKeyword(tokens[1], "INTO"))))
        refuse(asciiUpper(tokens[0].text) + " " + asciiUpper(tokens[1].text) +
               " is not SQL Server syntax");
    // Written as k + 1 < size() because size() - 1 would wrap around on an empty list.
    for (size_t k = 0; k + 1 < tokens.size(); ++k)
        if (isKeyword(tokens[k], "ON") && isKeyword(tokens[k + 1], "CONFLICT"))
            refuse("ON CONFLICT is not SQL Server syntax");
    for (const Token& token : tokens) {
        // The words are refused wherever they stand as plain words, even as a column name; a
        // quoted name is another kind of token and passes.
        if (token.kind == TokenKind::Word) {
            const std::string word = asciiUpper(token.text);
            if (word == "LIMIT")
                refuse("LIMIT is not SQL Server syntax; use TOP");
            if (word == "RETURNING")
                refuse("RETURNING is not SQL Server syntax");
            if (word == "GLOB" || word == "REGEXP" || word == "MATCH")
                refuse(word + " is not SQL Server syntax");
            if (word == "CURRENT_DATE" || word == "CURRENT_TIME")
                refuse(word + " is not SQL Server syntax; use GETDATE()");
        } else if (token.kind == TokenKind::Symbol) {
            if (token.text == "||")
                refuse("|| is not SQL Server syntax; texts are joined with +");
            if (token.text == "==")
                refuse("== is not SQL Server syntax; use =");
            // An example of the difference: 1 | 1 + 1 is (1 | 1) + 1 = 2 on SQL Server, but 1 | (1
            // + 1) = 3 on SQLite.
            if (token.text == "&" || token.text == "|" || token.text == "^" || token.text == "<<" ||
                token.text == ">>")
                refuse("the bitwise operator " + token.text + " is not supported by this server");
        }
    }
}

// + - * / % become calls of SQL Server's arithmetic (engine/sqlite/sqlserverfunctions.h,
// engine/postgres/sqlservernumbers.sql): SQLite would add texts as numbers ('A' + 'B' is 0
// there), divide by zero into NULL and read 'abc' as 0. Multiplicative operators first, each
// level from the left, as SQL Server binds them.
void translateOperators(std::vector<Token>& tokens)
{
    static const std::map<std::string, std::string> names = {{"*", "sqlserver_mul"},
                                                             {"/", "sqlserver_div"},
                                                             {"%", "sqlserver_mod"},
                                                             {"+", "sqlserver_add"},
                                                             {"-", "sqlserver_sub"}};
    // In 2 + 3 * 4 the first round makes sqlserver_mul(3, 4), and the second takes that whole call
    // as the right operand of sqlserver_add.
    for (const bool multiplicative : {true, false}) {
        for (size_t i = 1; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.kind != TokenKind::Symbol)
                continue;
            const bool wanted = multiplicative
                                    ? token.text == "*" || token.text == "/" || token.text == "%"
                                    : token.text == "+" || token.text == "-";
            // An operator counts as binary only when an operand ends right before it. This leaves
            // signs alone, and also the star of SELECT * or COUNT(*).
            if (!wanted || !isOperandEnd(tokens, i - 1))
                continue;
            // Signs before either operand belong to it, so -a + b becomes sqlserver_add(-a, b) and
            // a * -b becomes sqlserver_mul(a, -b).
            size_t from = operandStart(tokens, i - 1);
            while (from > 0 && isUnaryOperator(tokens, from - 1))
                --from;
            size_t start = i + 1;
            while (start < tokens.size() && isUnaryOperator(tokens, start))
                ++start;
            const size_t to = operandEnd(tokens, start);
            // token refers into the list and must not be used after this call, which rebuilds that
            // part. The name is unaffected, as it lives in the static map.
            replaceByCall(tokens, from, i, to, names.at(token.text));
            // Goes on inside the new call, so operators within its operands get their turn, and
            // then those behind it. In 10 - 4 - 3 the first call becomes the left operand of the
            // second, giving 3 and not 9.
            i = from;
        }
    }
}

// Functions: each one SQL Server offers is translated to one that answers as SQL Server does,
// or refused; SQLite's own functions that SQL Server does not know are refused as well.
void translateFunctions(std::vector<Token>& tokens)
{
    // Functions that SQLite (with engine/sqlite/sqlservertext.h) answers
    // as SQL Server does, under the same name.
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
        // CURRENT_TIMESTAMP is written without parentheses, so it would not be met as a function
        // call below; GETDATE needs an empty pair.
        if (isKeyword(tokens[i], "CURRENT_TIMESTAMP")) {
            const int depth = tokens[i].depth;
            tokens[i] = Token{TokenKind::Word, "GETDATE", depth};
            tokens.insert(
                tokens.begin() + static_cast<long>(i) + 1,
                {Token{TokenKind::Symbol, "(", depth}, Token{TokenKind::Symbol, ")", depth}});
            continue;
        }
        // Names written by castCall or replaceByCall are in neither table below, so without the
        // internal mark they would end at the refusal.
        if (tokens[i].internal || !isFunctionName(tokens, i))
            continue;
        const std::string name = asciiUpper(tokens[i].text);
        const int depth = tokens[i].depth;
        const size_t open = i + 1;
        const size_t close = matchingClose(tokens, open);
        const std::vector<size_t> commas = argumentCommas(tokens, open, close);

        if (name == "CAST" || name == "TRY_CAST") {
            size_t as = open + 1;
            // The depth test passes over the AS of a CAST nested in the value.
            while (as < close && !(tokens[as].depth == depth + 1 && isKeyword(tokens[as], "AS")))
                ++as;
            if (as == close || as == open + 1)
                refuse("CAST needs the form CAST(value AS type)");
            CastType type;
            // The type has to reach exactly to the closing parenthesis, so leftover words after it
            // are refused.
            if (readCastType(tokens, as + 1, &type) != close)
                refuse("CAST needs the form CAST(value AS type)");
            // The type of the value is read from the function's own token; nothing in this pass
            // sets it, so it has to be there beforehand.
            const int style = effectiveStyle(tokens[i].valueType, type, nullptr);
            const std::vector<Token> value(tokens.begin() + static_cast<long>(open) + 1,
                                           tokens.begin() + static_cast<long>(as));
            const auto call = castCall(value, type, style, name == "TRY_CAST", depth);
            tokens.erase(tokens.begin() + static_cast<long>(i),
                         tokens.begin() + static_cast<long>(close) + 1);
            // i now names the internal call, and the loop walks on into its arguments. That is how
            // functions nested in the value, such as CAST(ISNULL(a, 0) AS INT), are translated
            // too.
            tokens.insert(tokens.begin() + static_cast<long>(i), call.begin(), call.end());
            continue;
        }
        if (name == "CONVERT" || name == "TRY_CONVERT") {
            CastType type;
            const size_t afterType = readCastType(tokens, open + 1, &type);
            if (afterType >= close || !isSymbol(tokens[afterType], ","))
                refuse("CONVERT needs the form CONVERT(type, value[, style])");
            const std::vector<size_t> valueCommas = argumentCommas(tokens, open, close);
            // In CONVERT(VARCHAR(10), d, 104) with CONVERT at 0, the commas are at 6 and 8 and
            // close is 10. The first must follow the type, and 8 + 2 = 10 shows that the style is
            // a single token. The first index is there because afterType was just found to be a
            // comma.
            if (valueCommas.size() > 2 || valueCommas[0] != afterType ||
                (valueCommas.size() == 2 && valueCommas[1] + 2 != close))
                refuse("CONVERT needs the form CONVERT(type, value[, style])");
            const size_t valueEnd = valueCommas.size() == 2 ? valueCommas[1] : close;
            const int style =
                effectiveStyle(tokens[i].valueType, type,
                               valueCommas.size() == 2 ? &tokens[valueEnd + 1] : nullptr);
            const std::vector<Token> value(tokens.begin() + static_cast<long>(afterType) + 1,
                                           tokens.begin() + static_cast<long>(valueEnd));
            const auto call = castCall(value, type, style, name == "TRY_CONVERT", depth);
            tokens.erase(tokens.begin() + static_cast<long>(i),
                         tokens.begin() + static_cast<long>(close) + 1);
            tokens.insert(tokens.begin() + static_cast<long>(i), call.begin(), call.end());
            continue;
        }
        if (name == "DATEADD" || name == "DATEDIFF" || name == "DATEPART") {
            const size_t wanted = name == "DATEPART" ? 1 : 2;
            // A first comma at open + 2 means that the date part is exactly one token.
            if (commas.size() != wanted || commas[0] != open + 2)
                refuse(name + " needs a date part and " + (wanted == 1 ? "a date" : "two values"));
            // The date part becomes a text, since a bare word such as DAY would be read as a
            // column name. DATEDIFF(DAY, a, b) turns into sqlserver_datediff('day', a, b).
            tokens[open + 1] =
                Token{TokenKind::String, datePart(tokens[open + 1]), depth + 1, true};
            tokens[i].text = "sqlserver_" + std::string(name == "DATEADD"    ? "dateadd"
                                                        : name == "DATEDIFF" ? "datediff"
                                                                             : "datepart");
            tokens[i].internal = true;
            continue;
        }
        // With several arguments SQLite's MIN and MAX are scalar functions that pick among them,
        // which SQL Server's are not.
        if ((name == "MIN" || name == "MAX") && !commas.empty())
            refuse(name + " takes one value (an aggregate)");
        // This lookup has to come before the one in same, which also lists LEFT and RIGHT. The new
        // names are not marked internal, so the pass may run only once over a statement: a second
        // run would find IFNULL or CHAR in neither table.
        if (const auto found = renamed.find(name); found != renamed.end()) {
            tokens[i].text = found->second;
            continue;
        }
        if (!same.count(name))
            refuseConfined("the function " + tokens[i].text + " is not supported by this server");
    }
}

// A collation named by the statement: the binary and case-sensitive ones compare byte for byte,
// the database's default one is ours; any other could silently compare differently.
void translateCollationNames(std::vector<Token>& tokens)
{
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        // A COLLATE marked internal was put there by the server and keeps its collation.
        if (tokens[k].internal || !isKeyword(tokens[k], "COLLATE"))
            continue;
        Token& name = tokens[k + 1];
        if (name.kind != TokenKind::Word)
            refuse("COLLATE needs the name of a collation");
        std::string upper = name.text;
        // The cast to unsigned char matters because toupper is undefined for negative values other
        // than EOF.
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        const auto endsWith = [&](const std::string& tail) {
            return upper.size() >= tail.size() &&
                   upper.compare(upper.size() - tail.size(), tail.size(), tail) == 0;
        };
        // Only the end of the name decides, whatever the language before it: Latin1_General_BIN2
        // becomes BINARY, SQLite's comparison by bytes, and Latin1_General_CI_AS becomes
        // kTextCollation.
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

} // namespace brelo::server::translation
