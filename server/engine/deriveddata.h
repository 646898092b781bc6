#pragma once

namespace brelo::server {

// Data every engine keeps in step with the warehouse tables in the same transaction as each
// change (engine/sqlite/sqlitederived.h, engine/postgres/postgresschema.cpp):
// - the ledger's article headings follow Artikel: a movement of an article that Artikel holds
//   carries its heading (of several articles with one number, the least heading), one of an
//   article that Artikel does not hold keeps what it has. So the client's heading refresh has
//   nothing to do.
// - the stock table: one row per article, heading, warehouse and shelf location as the ledger
//   holds them (compared byte for byte), with the sum of their Menge under the ledger's column
//   name, so that a statement that only sums Menge per group of those columns reads it instead of
//   the ledger and gets the same groups. Each row keeps the exact sum of its quantities, every
//   quantity counted as the shortest decimal that reads back as its double (what the client
//   wrote: 0.1 + 0.2 is 0.3), and each change adds to it or takes from it, whatever the number of
//   movements; Menge is that sum rounded once to a double. The ledger's own SUM(Menge) adds the
//   doubles one after another and may differ from it in the last digits where fractions are
//   summed. A quantity that is no finite number is refused, as SQL Server's FLOAT holds none.
// - the article search index: the article numbers as trigrams, so that a search for a text of 3
//   characters or more reads the articles that hold it, not all of them; the collation decides.

// The stock table, named as a statement reads it.
inline constexpr char kSqliteStockTable[] = "brelo_stock";
inline constexpr char kPostgresStockTable[] = "brelo.stock";

// SQLite: the FTS5 table of the search index (rowid = the article's rowid), and the function
// that turns a LIKE pattern into its query.
inline constexpr char kSqliteArticleSearchTable[] = "brelo_article_search";
inline constexpr char kSqliteArticleSearchQuery[] = "brelo_search_query";

// The columns of the stock table a statement may use: the ledger's grouping columns, and Menge,
// the group's sum.
inline constexpr const char* kStockKeyColumns[] = {"Artikelnummer", "Artikelueberschrift", "Lager",
                                                   "Regalplatz"};
inline constexpr char kStockSumColumn[] = "Menge";

// SQLite: the stock table's indexes in the orders the stock statements group by, each followed by
// the first movement (so that rows the collation calls equal come in the order of their first
// movements) and the sum (so that a statement reads the index alone).
struct SqliteStockIndex
{
    const char* name;
    const char* groupColumns[4];
};
inline constexpr SqliteStockIndex kSqliteStockIndexes[] = {
    {"brelo_stock_by_article", {"Artikelnummer", "Artikelueberschrift", "Lager", "Regalplatz"}},
    {"brelo_stock_by_warehouse", {"Lager", "Regalplatz", "Artikelnummer", "Artikelueberschrift"}},
    {"brelo_stock_by_shelf", {"Regalplatz", "Lager", "Artikelnummer", "Artikelueberschrift"}}};

} // namespace brelo::server
