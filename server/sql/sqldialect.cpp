#include "sqldialect.h"

#include "sqlpasses.h"
#include "textcheck.h"
#include "warehousetables.h"

#include <algorithm>

namespace brelo::server {

using namespace translation;

TranslatedSql translateSqlServer(const std::string& sql, SqlTarget target,
                                 const KnownTables* tables)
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
    TranslatedSql result;
    result.columns = typeStatement(tokens, tables ? *tables : warehouseCatalogue());
    translateTop(tokens);
    translateUpdateFrom(tokens);
    translateFunctions(tokens);
    translateOperators(tokens);
    translateCollationNames(tokens);
    const bool postgres = target == SqlTarget::PostgreSql;
    if (postgres)
        translateForPostgres(tokens);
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
                result.text += sqlQuoted(asciiLower(token.text), '"');
            } else {
                result.text += sqlQuoted(token.text, '"');
            }
            break;
        case TokenKind::String:
            result.text += sqlQuoted(token.text, '\'');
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
            result.writtenNames.emplace(asciiLower(token.text), token.text);
        }
    }
    return result;
}

} // namespace brelo::server
