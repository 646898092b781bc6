/*
 * Turns one SQL Server statement into text for SQLite or PostgreSQL. The statement is checked,
 * split into tokens and typed; the passes then edit that one token list in place, so each works on
 * what the earlier ones left. After the shared passes the target decides the last ones, and either
 * engine may get a second variant of the statement made from a copy of the list. A single lambda
 * writes the main list and the copy back to text.
 */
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
    // Closing semicolons are dropped first, so "SELECT 1;;" passes while "SELECT 1; SELECT 2"
    // still holds one for the loop below to refuse; a lone ";" ends up as the empty statement.
    while (!tokens.empty() && isSymbol(tokens.back(), ";"))
        tokens.pop_back();
    if (tokens.empty())
        refuse("the statement is empty");
    for (const Token& token : tokens) {
        if (isSymbol(token, ";"))
            refuse("one statement per request");
    }
    refuseForeignSyntax(tokens);
    refuseServerNames(tokens);
    TranslatedSql result;
    // Has to come before the passes that rewrite the client's wording, and before the early return
    // below, which hands out these columns too.
    result.columns = typeStatement(tokens, tables ? *tables : warehouseCatalogue());
    // The database keeps the ledger's headings in step with Artikel: nothing to refresh, and no
    // reason to scan the ledger or wait for the writer.
    if (isHeadingRefresh(tokens)) {
        result.text = "SELECT 0 WHERE 1 = 0";
        return result;
    }
    translateTop(tokens);
    readStockTable(tokens, target);
    translateUpdateFrom(tokens);
    translateFunctions(tokens);
    translateOperators(tokens);
    translateCollationNames(tokens);
    const bool postgres = target == SqlTarget::PostgreSql;
    std::optional<std::vector<Token>> narrowedTokens;
    std::optional<TranslatedSql::Narrowed> narrowed;
    std::optional<std::vector<Token>> plainTokens;
    std::vector<std::string> plainParams;
    if (postgres) {
        translateForPostgres(tokens);
        result.planWithValues = likePatternIsParameter(tokens);
        if (result.planWithValues) {
            // The copy is changed, not `tokens`: the main text keeps the general LIKE. An empty
            // name list means no LIKE qualified, and the copy is then never rendered.
            plainTokens = tokens;
            plainParams = plainLikeParameters(*plainTokens);
        }
    } else {
        addTextCollation(tokens);
        narrowedTokens = tokens;
        narrowed = narrowArticleSearch(*narrowedTokens);
    }

    const auto render = [&](const std::vector<Token>& list, TranslatedSql& into) {
        for (const Token& token : list) {
            // The space between tokens also keeps two minus signs from joining into "--", which
            // would start a comment.
            if (!into.text.empty())
                into.text += ' ';
            switch (token.kind) {
            case TokenKind::Word:
            case TokenKind::Number:
            case TokenKind::Symbol:
                into.text += token.text;
                break;
            case TokenKind::QuotedName:
                if (postgres) {
                    // SQL Server's names are case-insensitive; PostgreSQL's folded ones lower
                    // case.
                    into.text += sqlQuoted(asciiLower(token.text), '"');
                } else {
                    into.text += sqlQuoted(token.text, '"');
                }
                break;
            case TokenKind::String:
                into.text += sqlQuoted(token.text, '\'');
                break;
            case TokenKind::Param: {
                // Each name is listed once, in order of first appearance: `:a, :b, :a` gives $1,
                // $2, $1 for PostgreSQL. insert() returns a fresh iterator, which the numbering
                // below relies on.
                auto place = std::find(into.paramNames.begin(), into.paramNames.end(), token.text);
                if (place == into.paramNames.end())
                    place = into.paramNames.insert(place, token.text);
                if (postgres)
                    into.text += '$' + std::to_string(place - into.paramNames.begin() + 1);
                else
                    into.text += ':' + token.text;
                break;
            }
            }
            if (postgres && !token.internal &&
                (token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName)) {
                into.writtenNames.emplace(asciiLower(token.text), token.text);
            }
        }
    };
    render(tokens, result);
    if (narrowed) {
        TranslatedSql other;
        render(*narrowedTokens, other);
        narrowed->text = std::move(other.text);
        result.narrowed = std::move(narrowed);
    }
    if (!plainParams.empty()) {
        // Numbering restarts in `other` and only its text is kept, so the $n fit
        // `result.paramNames` only while both lists first mention their parameters in the same
        // order.
        TranslatedSql other;
        render(*plainTokens, other);
        result.plainLike = TranslatedSql::PlainLike{std::move(other.text), std::move(plainParams)};
    }
    return result;
}

} // namespace brelo::server
