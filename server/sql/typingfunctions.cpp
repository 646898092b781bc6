// The typing pass's function calls: the functions this server answers as SQL Server does, each
// in the table below with its family (what its answer's type is) and how many arguments it
// takes. A function not in the table is refused.

#include "typer.h"

#include <limits>
#include <map>

namespace brelo::server::translation::typing {

// A call being typed: its name in upper case, where it stands, the tokens of each argument
// [first, second), and the walk that types them.
class FunctionCall
{
public:
    FunctionCall(Typer& typer, const Scope& scope) : m_typer(typer), m_scope(scope) {}

    std::string name;
    size_t at = 0; // the name; its "(" follows
    size_t close = 0;
    std::vector<std::pair<size_t, size_t>> args;

    const std::vector<Token>& tokens() const { return m_typer.m_tokens; }
    Token& token(size_t k) const { return m_typer.m_tokens[k]; }
    size_t find(size_t from, size_t end, int depth, std::initializer_list<const char*> words) const
    {
        return m_typer.find(from, end, depth, words);
    }
    SqlType type(size_t begin, size_t end) const { return m_typer.expression(begin, end, m_scope); }
    SqlType arg(size_t i) const { return type(args[i].first, args[i].second); }

private:
    Typer& m_typer;
    const Scope& m_scope;
};

namespace {

// COUNT is int and COUNT_BIG bigint, whatever they count.
SqlType countType(const FunctionCall& call)
{
    return SqlType{call.name == "COUNT" ? SqlType::Int : SqlType::BigInt};
}

// SUM, AVG, MIN and MAX of [DISTINCT | ALL] value.
SqlType aggregateType(const FunctionCall& call)
{
    size_t from = call.args[0].first;
    if (from < call.args[0].second &&
        (isKeyword(call.token(from), "DISTINCT") || isKeyword(call.token(from), "ALL")))
        ++from;
    SqlType type = call.type(from, call.args[0].second);
    type.identity = false;
    if (call.name == "MIN" || call.name == "MAX" || !type.known())
        return type;
    if (type.isText() || type.isDate() || type.base == SqlType::Bit)
        refuse(call.name + " needs numbers");
    // SQL Server sums whole numbers as int at least, floats as float.
    if (type.base == SqlType::Null || type.base < SqlType::Int)
        return SqlType{SqlType::Int};
    if (type.base == SqlType::Real)
        return SqlType{SqlType::Float};
    return type;
}

SqlType rankingType(const FunctionCall&)
{
    return SqlType{SqlType::BigInt};
}

SqlType clockType(const FunctionCall&)
{
    return SqlType{SqlType::DateTime};
}

// CAST(value AS type): the type named; the value's type goes to the later passes.
SqlType castType(const FunctionCall& call)
{
    const size_t open = call.at + 1;
    const size_t as = call.find(open + 1, call.close, call.token(open).depth + 1, {"AS"});
    if (as == call.close || as == open + 1)
        refuse("CAST needs the form CAST(value AS type)");
    CastType target;
    readCastType(call.tokens(), as + 1, &target);
    call.token(call.at).valueType = call.type(open + 1, as);
    return typeOfCast(target);
}

// CONVERT(type, value[, style]), as CAST.
SqlType convertType(const FunctionCall& call)
{
    CastType target;
    readCastType(call.tokens(), call.at + 2, &target);
    call.token(call.at).valueType = call.arg(1);
    return typeOfCast(target);
}

SqlType dateAddType(const FunctionCall& call)
{
    const SqlType date = call.arg(2);
    return date.isDate() ? SqlType{date.base} : SqlType{SqlType::DateTime};
}

// DATEDIFF and DATEPART: the first argument names the part, the others are values.
SqlType datePartType(const FunctionCall& call)
{
    for (size_t i = 1; i < call.args.size(); ++i)
        call.arg(i);
    return SqlType{SqlType::Int};
}

SqlType wholeNumberType(const FunctionCall& call)
{
    for (size_t i = 0; i < call.args.size(); ++i)
        call.arg(i);
    return SqlType{SqlType::Int};
}

SqlType isNullType(const FunctionCall& call)
{
    const SqlType first = call.arg(0);
    const SqlType second = call.arg(1);
    SqlType type = first.base == SqlType::Null ? second : first;
    type.identity = false;
    return type;
}

SqlType nullIfType(const FunctionCall& call)
{
    SqlType type = call.arg(0);
    call.arg(1);
    type.identity = false;
    return type;
}

// The highest type of the arguments from `first` on.
SqlType highestType(const FunctionCall& call, size_t first)
{
    SqlType type{SqlType::Null};
    for (size_t i = first; i < call.args.size(); ++i)
        type = higherType(type, call.arg(i));
    return type;
}

SqlType coalesceType(const FunctionCall& call)
{
    return highestType(call, 0);
}

// IIF(condition, value, value)
SqlType iifType(const FunctionCall& call)
{
    return highestType(call, 1);
}

// ABS, SIGN and ROUND: a number of the same type as their value.
SqlType sameNumberType(const FunctionCall& call)
{
    SqlType type = call.arg(0);
    type.identity = false;
    for (size_t i = 1; i < call.args.size(); ++i)
        call.arg(i);
    if (type.isText())
        return SqlType{SqlType::Float}; // a text reads as a float there
    return type.base == SqlType::Null ? SqlType{SqlType::Int} : type;
}

// The text of the first argument.
SqlType sameTextType(const FunctionCall& call)
{
    const SqlType type = asText(call.arg(0));
    for (size_t i = 1; i < call.args.size(); ++i)
        call.arg(i);
    return type;
}

// REPLACE, REPLICATE and SPACE: a text of MAX where an argument is one.
SqlType longestTextType(const FunctionCall& call)
{
    SqlType longest{SqlType::Null};
    for (size_t i = 0; i < call.args.size(); ++i) {
        const SqlType type = call.arg(i);
        if (type.isText() && type.length == SqlType::kMax)
            longest = type;
    }
    // Without MAX, SQL Server gives these its longest text.
    return longest.isText() ? longest : textType(SqlType::kLongestText);
}

SqlType concatType(const FunctionCall& call)
{
    SqlType type = textType(0);
    for (size_t i = 0; i < call.args.size(); ++i)
        type = joinedText(type, asText(call.arg(i)));
    return type;
}

SqlType characterType(const FunctionCall& call)
{
    call.arg(0);
    return textType(1);
}

constexpr size_t kAnyNumber = std::numeric_limits<size_t>::max();

struct FunctionFamily
{
    SqlType (*type)(const FunctionCall& call);
    size_t least; // arguments
    size_t most;
};

const FunctionFamily* functionFamily(const std::string& name)
{
    static const std::map<std::string, FunctionFamily> functions = {
        // aggregates and window functions
        {"COUNT", {countType, 1, 1}},
        {"COUNT_BIG", {countType, 1, 1}},
        {"SUM", {aggregateType, 1, 1}},
        {"AVG", {aggregateType, 1, 1}},
        {"MIN", {aggregateType, 1, 1}},
        {"MAX", {aggregateType, 1, 1}},
        {"ROW_NUMBER", {rankingType, 0, 0}},
        {"RANK", {rankingType, 0, 0}},
        {"DENSE_RANK", {rankingType, 0, 0}},
        // conversions
        {"CAST", {castType, 0, kAnyNumber}},
        {"TRY_CAST", {castType, 0, kAnyNumber}},
        {"CONVERT", {convertType, 2, 3}},
        {"TRY_CONVERT", {convertType, 2, 3}},
        // dates
        {"GETDATE", {clockType, 0, 0}},
        {"SYSDATETIME", {clockType, 0, 0}},
        {"DATEADD", {dateAddType, 3, 3}},
        {"DATEDIFF", {datePartType, 3, 3}},
        {"DATEPART", {datePartType, 2, 2}},
        {"YEAR", {wholeNumberType, 0, kAnyNumber}},
        {"MONTH", {wholeNumberType, 0, kAnyNumber}},
        {"DAY", {wholeNumberType, 0, kAnyNumber}},
        // NULL
        {"ISNULL", {isNullType, 2, 2}},
        {"NULLIF", {nullIfType, 2, 2}},
        {"COALESCE", {coalesceType, 0, kAnyNumber}},
        {"IIF", {iifType, 3, 3}},
        // numbers
        {"ABS", {sameNumberType, 1, 1}},
        {"SIGN", {sameNumberType, 1, 1}},
        {"ROUND", {sameNumberType, 1, 3}},
        // texts (LTRIM and RTRIM may name the characters to trim)
        {"UPPER", {sameTextType, 1, 1}},
        {"LOWER", {sameTextType, 1, 1}},
        {"LTRIM", {sameTextType, 1, 2}},
        {"RTRIM", {sameTextType, 1, 2}},
        {"TRIM", {sameTextType, 1, 1}},
        {"REVERSE", {sameTextType, 1, 1}},
        {"LEFT", {sameTextType, 2, 2}},
        {"RIGHT", {sameTextType, 2, 2}},
        {"SUBSTRING", {sameTextType, 3, 3}},
        {"LEN", {wholeNumberType, 0, kAnyNumber}},
        {"DATALENGTH", {wholeNumberType, 0, kAnyNumber}},
        {"CHARINDEX", {wholeNumberType, 0, kAnyNumber}},
        {"UNICODE", {wholeNumberType, 0, kAnyNumber}},
        {"REPLACE", {longestTextType, 0, kAnyNumber}},
        {"REPLICATE", {longestTextType, 0, kAnyNumber}},
        {"SPACE", {longestTextType, 0, kAnyNumber}},
        {"CONCAT", {concatType, 0, kAnyNumber}},
        {"NCHAR", {characterType, 1, 1}},
    };
    const auto found = functions.find(name);
    return found == functions.end() ? nullptr : &found->second;
}

} // namespace

SqlType Typer::functionCall(size_t& k, size_t end, const Scope& scope)
{
    const Token& nameToken = m_tokens[k];
    FunctionCall call(*this, scope);
    call.name = asciiUpper(nameToken.text);
    call.at = k;
    const size_t open = k + 1;
    call.close = matchingClose(m_tokens, open);
    if (call.close >= end)
        syntaxErrorNear(nameToken);
    size_t argBegin = open + 1;
    for (const size_t comma : argumentCommas(m_tokens, open, call.close)) {
        call.args.emplace_back(argBegin, comma);
        argBegin = comma + 1;
    }
    if (argBegin < call.close || !call.args.empty())
        call.args.emplace_back(argBegin, call.close);
    k = call.close + 1;
    if (k < end && isKeyword(m_tokens[k], "OVER")) {
        ++k;
        if (k < end && isSymbol(m_tokens[k], "("))
            k = matchingClose(m_tokens, k) + 1;
    }
    const FunctionFamily* family = functionFamily(call.name);
    if (!family)
        refuse("the function " + nameToken.text + " is not supported by this server");
    if (call.args.size() < family->least || call.args.size() > family->most)
        refuse("the function " + nameToken.text + " takes " +
               (family->least == family->most
                    ? std::to_string(family->least)
                    : std::to_string(family->least) + " to " + std::to_string(family->most)) +
               (family->most == 1 ? " argument" : " arguments"));
    return family->type(call);
}

} // namespace brelo::server::translation::typing
