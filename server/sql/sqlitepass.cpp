// The pass for SQLite: texts compare by the collation that every SQLite connection of the
// server knows (engine/sqlite registers it).

#include "sqlpasses.h"

#include "warehousetables.h"

namespace brelo::server::translation {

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

} // namespace brelo::server::translation
