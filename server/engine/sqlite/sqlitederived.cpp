#include "sqlitederived.h"

#include "deriveddata.h"

namespace brelo::server {

namespace {

const std::string kLedger = "ArtikelRegalplatzBewegungen";
const std::string kStock = kSqliteStockTable;
const std::string kSearch = kSqliteArticleSearchTable;
const std::string kQueue = "brelo_article_search_queue";

// The heading that movements of the article number `number` carry: of several articles with one
// number, the least heading.
std::string articleHeading(const std::string& number)
{
    return "(SELECT min(a.Artikelueberschrift COLLATE BINARY) FROM Artikel AS a WHERE "
           "a.Artikelnummer = " +
           number + ")";
}

std::string articleExists(const std::string& number)
{
    return "EXISTS (SELECT 1 FROM Artikel AS a WHERE a.Artikelnummer = " + number + ")";
}

// The heading the movement `row` (NEW or OLD) carries once the triggers are done with it.
std::string keptHeading(const std::string& row)
{
    const std::string number = row + ".Artikelnummer";
    return "(CASE WHEN " + articleExists(number) + " THEN " + articleHeading(number) + " ELSE " +
           row + ".Artikelueberschrift END)";
}

// The stock row of the movement `row` under the heading `heading`, byte for byte.
std::string stockRow(const std::string& row, const std::string& heading)
{
    return kStock + ".Artikelnummer = " + row + ".Artikelnummer COLLATE BINARY AND " + kStock +
           ".Lager = " + row + ".Lager COLLATE BINARY AND " + kStock + ".Regalplatz = " + row +
           ".Regalplatz COLLATE BINARY AND " + kStock + ".Artikelueberschrift IS " + heading +
           " COLLATE BINARY";
}

// The movements `l` of the stock row being changed: the index finds them by the collation, then
// they compare byte for byte.
std::string ledgerOfStock(const std::string& l)
{
    return l + ".Artikelnummer = " + kStock + ".Artikelnummer AND " + l + ".Lager = " + kStock +
           ".Lager AND " + l + ".Regalplatz = " + kStock + ".Regalplatz AND " + l +
           ".Artikelnummer = " + kStock + ".Artikelnummer COLLATE BINARY AND " + l +
           ".Lager = " + kStock + ".Lager COLLATE BINARY AND " + l + ".Regalplatz = " + kStock +
           ".Regalplatz COLLATE BINARY AND " + l + ".Artikelueberschrift IS " + kStock +
           ".Artikelueberschrift COLLATE BINARY";
}

// The stock row's exact sum and its Menge with `quantity` added (exactsum.h): the sum does not
// depend on how many movements the row has, nor on their order.
std::string addToSums(const std::string& quantity)
{
    const std::string sum = "brelo_exact_add(Exact, " + quantity + ")";
    return "Exact = " + sum + ", Menge = brelo_exact_value(" + sum + ")";
}

std::string addToStock(const std::string& row, const std::string& heading)
{
    return "INSERT INTO " + kStock +
           " (Artikelnummer, Artikelueberschrift, Lager, Regalplatz, Menge, Movements, Exact, "
           "FirstMovement) SELECT " +
           row + ".Artikelnummer, " + heading + ", " + row + ".Lager, " + row +
           ".Regalplatz, 0, 0, '0', " + row + ".ID WHERE NOT EXISTS (SELECT 1 FROM " + kStock +
           " WHERE " + stockRow(row, heading) + ");\n" + "UPDATE " + kStock + " SET " +
           addToSums(row + ".Menge") +
           ", Movements = Movements + 1, FirstMovement = min(FirstMovement, " + row +
           ".ID) WHERE " + stockRow(row, heading) + ";\n";
}

std::string takeFromStock(const std::string& row, const std::string& heading)
{
    return "UPDATE " + kStock + " SET " + addToSums("-" + row + ".Menge") +
           ", Movements = Movements - 1 WHERE " + stockRow(row, heading) +
           ";\n"
           // The row's first movement went: the next one is first now.
           "UPDATE " +
           kStock + " SET FirstMovement = (SELECT min(l.ID) FROM " + kLedger + " AS l WHERE " +
           ledgerOfStock("l") + ") WHERE " + stockRow(row, heading) +
           " AND FirstMovement = " + row + ".ID AND Movements > 0;\n";
}

// A row without movements goes.
std::string dropEmptyStock(const std::string& row, const std::string& heading)
{
    return "DELETE FROM " + kStock + " WHERE " + stockRow(row, heading) + " AND Movements = 0;\n";
}

// Sets the heading of the movement with the ID `id` to its article's.
std::string keepMovementHeading(const std::string& row)
{
    const std::string number = row + ".Artikelnummer";
    return "UPDATE " + kLedger + " SET Artikelueberschrift = " + articleHeading(number) +
           " WHERE ID = " + row + ".ID AND " + articleExists(number) +
           " AND Artikelueberschrift IS NOT " + articleHeading(number) + " COLLATE BINARY;\n";
}

// Sets the heading of the movements of the article number `number` to their article's, where
// Artikel holds it.
std::string keepArticleHeadings(const std::string& number)
{
    const std::string own = kLedger + ".Artikelnummer";
    return "UPDATE " + kLedger + " SET Artikelueberschrift = " + articleHeading(own) +
           " WHERE Artikelnummer = " + number + " AND " + articleExists(own) +
           " AND Artikelueberschrift IS NOT " + articleHeading(own) + " COLLATE BINARY;\n";
}

// SQL Server refuses a text that is no number for a FLOAT column, and a FLOAT holds no infinity;
// SQLite would keep either, and no sum could be made of it.
std::string refuseTextQuantity(const std::string& row)
{
    return "SELECT RAISE(ABORT, 'Menge is not a number') WHERE typeof(" + row +
           ".Menge) NOT IN ('integer', 'real') OR " + row + ".Menge IN (9e999, -9e999);\n";
}

std::string stockIndexesSql()
{
    std::string sql;
    for (const SqliteStockIndex& index : kSqliteStockIndexes) {
        sql += std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " + kStock + " (";
        for (const char* column : index.groupColumns)
            sql += std::string(column) + ", ";
        sql += "FirstMovement, Menge);\n";
    }
    return sql;
}

} // namespace

std::string dropStockSql()
{
    return "DROP TABLE IF EXISTS " + kStock + ";\n";
}

std::string derivedTablesSql()
{
    return "CREATE TABLE IF NOT EXISTS " + kStock +
           " (\n"
           "    Artikelnummer NVARCHAR(25) COLLATE CI_AS NOT NULL,\n"
           "    Artikelueberschrift NVARCHAR(50) COLLATE CI_AS,\n"
           "    Lager NVARCHAR(50) COLLATE CI_AS NOT NULL,\n"
           "    Regalplatz NVARCHAR(20) COLLATE CI_AS NOT NULL,\n"
           "    Menge FLOAT NOT NULL,\n"
           "    Movements INTEGER NOT NULL,\n"
           "    Exact TEXT NOT NULL,\n"
           "    FirstMovement INTEGER NOT NULL\n"
           ");\n"
           "CREATE UNIQUE INDEX IF NOT EXISTS brelo_stock_row ON " +
           kStock +
           " (Artikelnummer COLLATE BINARY, Lager COLLATE BINARY, Regalplatz COLLATE BINARY, "
           "Artikelueberschrift COLLATE BINARY);\n" +
           stockIndexesSql() + "CREATE VIRTUAL TABLE IF NOT EXISTS " + kSearch +
           " USING fts5(SearchKey, tokenize = 'trigram case_sensitive 1');\n"
           "CREATE TABLE IF NOT EXISTS " +
           kQueue + " (ArticleRow INTEGER PRIMARY KEY);\n";
}

std::string derivedTriggersSql()
{
    std::string sql;
    const auto trigger = [&](const std::string& name, const std::string& event,
                             const std::string& body) {
        sql += "CREATE TRIGGER IF NOT EXISTS " + name + " " + event + " BEGIN\n" + body + "END;\n";
    };
    // A new movement: counted under the heading it came with, then given its article's (which
    // moves it in the stock through the update trigger).
    trigger("brelo_movement_inserted", "AFTER INSERT ON " + kLedger,
            refuseTextQuantity("NEW") + addToStock("NEW", "NEW.Artikelueberschrift") +
                keepMovementHeading("NEW"));
    // A changed movement: its heading first (this trigger does not fire again for it), then out
    // of its old stock row and into its new one.
    trigger("brelo_movement_updated",
            "AFTER UPDATE OF ID, Artikelnummer, Artikelueberschrift, Lager, Regalplatz, Menge ON " +
                kLedger,
            refuseTextQuantity("NEW") + keepMovementHeading("NEW") +
                takeFromStock("OLD", "OLD.Artikelueberschrift") +
                addToStock("NEW", keptHeading("NEW")) +
                dropEmptyStock("OLD", "OLD.Artikelueberschrift"));
    trigger("brelo_movement_deleted", "AFTER DELETE ON " + kLedger,
            takeFromStock("OLD", "OLD.Artikelueberschrift") +
                dropEmptyStock("OLD", "OLD.Artikelueberschrift"));

    const std::string queue = "INSERT OR IGNORE INTO " + kQueue + " (ArticleRow) VALUES ";
    trigger("brelo_article_inserted", "AFTER INSERT ON Artikel",
            keepArticleHeadings("NEW.Artikelnummer") + queue + "(NEW.rowid);\n");
    trigger("brelo_article_updated",
            "AFTER UPDATE ON Artikel WHEN OLD.Artikelnummer IS NOT NEW.Artikelnummer COLLATE "
            "BINARY OR OLD.Artikelueberschrift IS NOT NEW.Artikelueberschrift COLLATE BINARY OR "
            "OLD.rowid IS NOT NEW.rowid",
            keepArticleHeadings("OLD.Artikelnummer") + keepArticleHeadings("NEW.Artikelnummer") +
                queue + "(OLD.rowid), (NEW.rowid);\n");
    trigger("brelo_article_deleted", "AFTER DELETE ON Artikel",
            keepArticleHeadings("OLD.Artikelnummer") + queue + "(OLD.rowid);\n");
    return sql;
}

std::string dropDerivedTriggersSql()
{
    std::string sql;
    for (const char* name :
         {"brelo_movement_inserted", "brelo_movement_updated", "brelo_movement_deleted",
          "brelo_article_inserted", "brelo_article_updated", "brelo_article_deleted"})
        sql += std::string("DROP TRIGGER IF EXISTS ") + name + ";\n";
    return sql;
}

std::string fillStockSql()
{
    return "DELETE FROM " + kStock + ";\nINSERT INTO " + kStock +
           " (Artikelnummer, Artikelueberschrift, Lager, Regalplatz, Menge, Movements, Exact, "
           "FirstMovement) SELECT Artikelnummer, Artikelueberschrift, Lager, Regalplatz, "
           "brelo_exact_value(Exact), Movements, Exact, FirstMovement FROM (SELECT "
           "Artikelnummer, Artikelueberschrift, Lager, Regalplatz, count(*) AS Movements, "
           "brelo_exact_total(Menge) AS Exact, min(ID) AS FirstMovement FROM " +
           kLedger +
           " GROUP BY Artikelnummer COLLATE BINARY, Lager COLLATE BINARY, Regalplatz COLLATE "
           "BINARY, Artikelueberschrift COLLATE BINARY);\n";
}

std::string fillDerivedSql()
{
    const std::string own = kLedger + ".Artikelnummer";
    return "UPDATE " + kLedger + " SET Artikelueberschrift = " + articleHeading(own) + " WHERE " +
           articleExists(own) + " AND Artikelueberschrift IS NOT " + articleHeading(own) +
           " COLLATE BINARY;\n" + fillStockSql() + "DELETE FROM " + kSearch + ";\nDELETE FROM " +
           kQueue + ";\nINSERT INTO " + kSearch +
           " (rowid, SearchKey) SELECT rowid, brelo_search_key(Artikelnummer) FROM Artikel WHERE "
           "Artikelnummer IS NOT NULL;\n";
}

const char* articleSearchPendingSql()
{
    return "SELECT 1 FROM brelo_article_search_queue LIMIT 1";
}

const char* updateArticleSearchSql()
{
    return "DELETE FROM brelo_article_search WHERE rowid IN (SELECT ArticleRow FROM "
           "brelo_article_search_queue);\n"
           "INSERT INTO brelo_article_search (rowid, SearchKey) SELECT a.rowid, "
           "brelo_search_key(a.Artikelnummer) FROM brelo_article_search_queue AS q JOIN Artikel AS "
           "a ON a.rowid = q.ArticleRow WHERE a.Artikelnummer IS NOT NULL;\n"
           "DELETE FROM brelo_article_search_queue;";
}

} // namespace brelo::server
