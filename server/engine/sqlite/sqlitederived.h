#pragma once

#include <string>

struct sqlite3;

namespace brelo::server {

// What a SQLite file keeps beside the warehouse tables, in step with them in the same
// transaction as every change (deriveddata.h names it for the translation):
// - the ledger's article headings: a movement of an article that Artikel holds carries that
//   article's heading, so the heading refresh before a report finds nothing to do;
// - the stock table: per article, heading, warehouse and shelf location (each compared byte for
//   byte) the sum of Menge, the number of movements and the exact sum of their quantities as a
//   decimal text (exactsum.h), which each change adds to or takes from, whatever the number of
//   movements, and of which Menge is the double;
// - the article search index: the article numbers folded as the collation compares, in an FTS5
//   table of trigrams. SQLite lets no trigger of an untrusted schema write a virtual table, so
//   the triggers note the changed articles in a queue and the writer brings the index up to date
//   before it lets go of each write (updateArticleSearch()).
// Triggers keep the headings and the stock, also for statements of other programs on the file.

// The tables and their indexes (IF NOT EXISTS).
std::string derivedTablesSql();
// The stock table gone with its indexes, for a file whose stock table has an earlier form: the
// next derivedTablesSql() makes it anew, fillStockSql() fills it.
std::string dropStockSql();
// The triggers (IF NOT EXISTS). They go in after the tables are filled.
std::string derivedTriggersSql();
// The triggers gone, for a bulk load that then runs fillDerivedSql() and derivedTriggersSql().
std::string dropDerivedTriggersSql();
// Brings the headings in step and fills the stock table and the search index from the rows
// there are: for a file made before they were kept.
std::string fillDerivedSql();
// Fills the stock table alone from the ledger.
std::string fillStockSql();
// The statements the writer runs when the queue holds articles; the SQL of
// articleSearchPendingSql() tells whether it does.
const char* articleSearchPendingSql();
const char* updateArticleSearchSql();

} // namespace brelo::server
