/*
 * Builds the SQL script that sets up the warehouse in a PostgreSQL database and runs it on a
 * connection of its own. PostgresDatabase::create() runs the functions of schema brelo first and
 * the text of postgresSchemaSql() second, in one transaction, because indexes, generated columns
 * and triggers in that text call brelo.textkey() and brelo.sqlserver_fold(). The text goes from
 * tables and their indexes to the derived data of derivedSql() and then to booking keys, roles and
 * grants, and later parts name objects that earlier ones made. Statements pass over, replace or
 * bring up to date what they find, so the script can run again on a filled database.
 * kindOfPostgresType() stands apart: it maps the type names of existing columns to the kinds used
 * in answers.
 */
#include "postgresdatabase.h"

#include "asciitext.h"
#include "postgresconnection.h"
#include "postgresschema.h"
#include "warehousetables.h"

#include <cstdlib>
#include <stdexcept>

namespace brelo::server {

// The functions of schema brelo (functions.sql, built in).
extern const char* const kPostgresFunctionsSql;

namespace pgdb {

namespace {

// One column's line in CREATE TABLE, without the comma. The name is lower-cased because PostgreSQL
// folds unquoted names that way, while the constraint names keep the case of column.name and are
// therefore quoted. A required column Lager of type T50 gives: lager text NOT NULL CONSTRAINT
// "Lager longer than 50 characters" CHECK (char_length(lager) <= 50).
std::string pgColumnSql(const WarehouseColumn& column)
{
    const std::string name = asciiLower(column.name);
    const std::string type = column.type;
    std::string sql = "    " + name + ' ';
    std::string check;
    // T followed by a number is a text of limited length. TEXT begins with T as well and must be
    // kept out here, or its "length" would be EXT.
    if (type.front() == 'T' && type != "TEXT") {
        const std::string length = type.substr(1);
        sql += "text";
        // PostgreSQL names the violated constraint in its error, so the name is worded as the
        // message a user can read. char_length counts characters, not bytes, and a NULL passes the
        // check, as it does any CHECK that yields NULL.
        check = " CONSTRAINT \"" + std::string(column.name) + " longer than " + length +
                " characters\" CHECK (char_length(" + name + ") <= " + length + ")";
    } else if (type == "TEXT") {
        sql += "text";
    } else if (type == "SMALLINT") {
        sql += "smallint";
    } else if (type == "INT") {
        sql += "integer";
    } else if (type == "FLOAT") {
        sql += "double precision";
    } else if (type == "DATETIME") {
        // Three decimals keep milliseconds, the finest part a moment has in DateTimeParts. Without
        // a time zone the value reads back as it was written, whatever TimeZone the session has.
        sql += "timestamp(3) without time zone";
    } else if (type == "BIT") {
        // A number rather than a boolean, so that comparisons with 0 and 1 work unchanged; the
        // check keeps other smallints out.
        sql += "smallint";
        check = " CONSTRAINT \"" + std::string(column.name) + " is 0 or 1\" CHECK (" + name +
                " IN (0, 1))";
    } else {
        // A new type in warehouseTables() needs a branch above. Until it has one, create() ends
        // here with its transaction uncommitted, and no table is made.
        throw std::logic_error("no PostgreSQL type for " + type);
    }
    if (column.required)
        sql += " NOT NULL";
    return sql + check;
}

// The stock row of a delta `d` in brelo.stock `s`, byte for byte.
std::string stockRow(const std::string& s, const std::string& d)
{
    // The heading is compared twice because coalesce makes NULL and '' equal: for these two the
    // first comparison is true, and the second, true = false, keeps the rows apart. The terms are
    // the expressions of the unique index stock_row, so the lookup can use it; change both
    // together, along with the ON CONFLICT list in stockTrigger().
    return s + ".artikelnummer = " + d + ".artikelnummer AND " + s + ".lager = " + d +
           ".lager AND " + s + ".regalplatz = " + d + ".regalplatz AND coalesce(" + s +
           ".artikelueberschrift, '') = coalesce(" + d + ".artikelueberschrift, '') AND (" + s +
           ".artikelueberschrift IS NULL) = (" + d + ".artikelueberschrift IS NULL)";
}

// A statement trigger that moves the movements it saw into or out of the stock. `deltas` selects
// artikelnummer, artikelueberschrift, lager, regalplatz, exact, movements of each movement that
// came (count 1) or went (count -1, its quantity negated). A row's exact sum takes the deltas'
// sum and menge is its double, whatever the number of movements of the row; a row without
// movements goes. Rows change in one order, so two statements never wait for each other
// crosswise. A quantity counts as the shortest decimal that reads back as its double (its text
// with extra_float_digits above 0), so 0.1 + 0.2 - 0.3 is 0; a quantity that is no finite number
// has no sum, and SQL Server's FLOAT holds none: it is refused.
std::string stockTrigger(const std::string& name, const std::string& deltas, bool came)
{
    // One delta per stock row, since ON CONFLICT DO UPDATE may not touch a row twice in one
    // statement. When a quantity changes from 5 to 8, the deltas -5 (count -1) and 8 (count 1)
    // become exact 3, movements 0. When the shelf changes instead, the old shelf gets -5 and -1,
    // the new one 5 and 1. An update that leaves all of these alone sums to 0 and 0 and is
    // filtered out below.
    const std::string grouped =
        "SELECT artikelnummer, artikelueberschrift, lager, regalplatz, sum(exact) AS exact, "
        "sum(movements) AS movements FROM (" +
        deltas + ") AS x GROUP BY artikelnummer, lager, regalplatz, artikelueberschrift";
    // The function runs as its owner because the client roles may only read brelo.stock, and with
    // a fixed search_path so that a caller's schemas cannot change what its names mean. The check
    // for finite numbers is written only when `came` is true: it reads new_rows, a table that a
    // DELETE trigger does not have. menge is computed from the exact sums and not from the old
    // menge, so rounding does not add up. The DELETE comes last, when the counts are final. The
    // result of an AFTER trigger is ignored, hence RETURN NULL.
    return "CREATE OR REPLACE FUNCTION brelo." + name +
           "()\nRETURNS trigger LANGUAGE plpgsql SECURITY DEFINER\n"
           "SET search_path = pg_catalog, public, pg_temp SET extra_float_digits = 1 AS $$\n"
           "BEGIN\n" +
           (came ? "    IF EXISTS (SELECT FROM new_rows WHERE menge = 'NaN' OR abs(menge) = "
                   "'Infinity') THEN\n"
                   "        RAISE EXCEPTION 'Menge is not a finite number' USING ERRCODE = "
                   "'22003';\n"
                   "    END IF;\n"
                 : "") +
           "    INSERT INTO brelo.stock AS s (artikelnummer, artikelueberschrift, lager, "
           "regalplatz, menge, movements, exact)\n"
           "    SELECT d.artikelnummer, d.artikelueberschrift, d.lager, d.regalplatz, "
           "d.exact::double precision, d.movements, d.exact FROM (" +
           grouped +
           ") AS d WHERE d.movements <> 0 OR d.exact <> 0\n"
           "     ORDER BY d.artikelnummer, d.lager, d.regalplatz, d.artikelueberschrift\n"
           "    ON CONFLICT (artikelnummer, lager, regalplatz, coalesce(artikelueberschrift, ''),\n"
           "                 (artikelueberschrift IS NULL))\n"
           "    DO UPDATE SET exact = s.exact + EXCLUDED.exact,\n"
           "                  menge = (s.exact + EXCLUDED.exact)::double precision,\n"
           "                  movements = s.movements + EXCLUDED.movements;\n"
           "    DELETE FROM brelo.stock AS s USING (" +
           grouped + ") AS d WHERE " + stockRow("s", "d") +
           " AND s.movements = 0;\n"
           "    RETURN NULL;\nEND $$;\n";
}

// The deltas of one transition table: a quantity of 2.5 gives 2.5 and 1 when it came, -2.5 and -1
// when it went. The cast goes through text because a direct cast from double precision to numeric
// keeps only 15 significant digits. `rows` must be a name from the REFERENCING clause of the
// trigger that uses it.
std::string movements(const std::string& rows, bool came)
{
    return "SELECT artikelnummer, artikelueberschrift, lager, regalplatz, " +
           std::string(came ? "menge::text::numeric AS exact, 1 AS movements"
                            : "-(menge::text::numeric) AS exact, -1 AS movements") +
           " FROM " + rows;
}

// What the database keeps in step with the warehouse tables in the same transaction as each
// change (deriveddata.h), made or brought up to date by create-database.
std::string derivedSql()
{
    // The order matters. Quantities that are not finite are refused before the stock is filled,
    // since NaN also casts to numeric and would turn a whole sum into NaN. Old triggers are
    // dropped before the headings are updated: they would write to the new stock table, where ON
    // CONFLICT finds no stock_row index yet. article_heading() and the fill both take the least
    // heading in collation "C", so both choose the same one under any locale. An article with a
    // NULL heading still counts as known. article_changed() locks its buckets in ascending order,
    // so two changes cannot block each other crosswise.
    std::string sql = R"sql(
-- The search index: trigrams of the article numbers folded as LIKE compares them (pg_trgm comes
-- with PostgreSQL; a database that has it already keeps it where it is). Without a list of
-- pending entries: the articles change seldom, and every search would read such a list whole.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_extension WHERE extname = 'pg_trgm') THEN
        CREATE EXTENSION pg_trgm SCHEMA brelo;
    END IF;
    IF to_regclass('public.artikel_artikelnummer_trigrams') IS NULL THEN
        EXECUTE format('CREATE INDEX artikel_artikelnummer_trigrams ON public.artikel USING gin '
                       '(brelo.sqlserver_fold(artikelnummer) %I.gin_trgm_ops) '
                       'WITH (fastupdate = off)',
                       (SELECT n.nspname FROM pg_extension e
                          JOIN pg_namespace n ON n.oid = e.extnamespace
                         WHERE e.extname = 'pg_trgm'));
    ELSIF NOT coalesce((SELECT 'fastupdate=off' = ANY (reloptions) FROM pg_class
                         WHERE oid = 'public.artikel_artikelnummer_trigrams'::regclass), false) THEN
        ALTER INDEX public.artikel_artikelnummer_trigrams SET (fastupdate = off);
        PERFORM pg_catalog.gin_clean_pending_list('public.artikel_artikelnummer_trigrams'::regclass);
    END IF;
END $$;

-- Whether Artikel holds an article number, and the heading its movements carry: of several
-- articles with one number, the least heading.
CREATE OR REPLACE FUNCTION brelo.article_heading(number text, OUT known boolean, OUT heading text)
LANGUAGE sql STABLE PARALLEL SAFE
RETURN (SELECT ROW(count(*) > 0, min(a.artikelueberschrift COLLATE "C"))
          FROM public.artikel a WHERE brelo.textkey(a.artikelnummer) = brelo.textkey(number));

-- A movement and a change of its article in Artikel lock one of 1024 buckets of article numbers
-- (shared, exclusive), so that neither misses the other's rows and a statement over many rows
-- holds a bounded number of locks.
CREATE OR REPLACE FUNCTION brelo.article_bucket(number text)
RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN hashtext(brelo.textkey(number)) & 1023;

-- The ledger's quantities as the stock sums them (the triggers below): what SQL Server's FLOAT
-- cannot hold has no sum.
DO $$
DECLARE
    ids text;
BEGIN
    SELECT string_agg(id::text, ', ' ORDER BY id) INTO ids FROM (
        SELECT id FROM public.artikelregalplatzbewegungen
         WHERE menge = 'NaN' OR abs(menge) = 'Infinity' ORDER BY id LIMIT 5) AS x;
    IF ids IS NOT NULL THEN
        RAISE EXCEPTION 'the ledger holds a Menge that is no finite number (ID %); correct it first',
            ids;
    END IF;
END $$;

-- The stock table: per article, heading, warehouse and shelf location as the ledger holds them,
-- the sum of Menge, the number of movements and the exact sum of their quantities (exact, of
-- which menge is the double). Made and filled once, from the ledger as it is, its headings first
-- brought in step with Artikel (the triggers, if an earlier run left them, go first and come back
-- below). A stock table of an earlier form gets its exact sums from the ledger.
DO $$
BEGIN
    IF to_regclass('brelo.stock') IS NULL THEN
        DROP TRIGGER IF EXISTS brelo_movement_heading ON public.artikelregalplatzbewegungen;
        DROP TRIGGER IF EXISTS brelo_movements_inserted ON public.artikelregalplatzbewegungen;
        DROP TRIGGER IF EXISTS brelo_movements_updated ON public.artikelregalplatzbewegungen;
        DROP TRIGGER IF EXISTS brelo_movements_deleted ON public.artikelregalplatzbewegungen;
        DROP TRIGGER IF EXISTS brelo_article_changed ON public.artikel;
        CREATE TABLE brelo.stock (
            artikelnummer text NOT NULL,
            artikelueberschrift text,
            lager text NOT NULL,
            regalplatz text NOT NULL,
            menge double precision NOT NULL,
            movements bigint NOT NULL,
            exact numeric NOT NULL
        );
        UPDATE public.artikelregalplatzbewegungen AS l SET artikelueberschrift = h.heading
          FROM (SELECT brelo.textkey(artikelnummer) AS k,
                       min(artikelueberschrift COLLATE "C") AS heading
                  FROM public.artikel WHERE artikelnummer IS NOT NULL GROUP BY 1) AS h
         WHERE brelo.textkey(l.artikelnummer) = h.k
           AND l.artikelueberschrift IS DISTINCT FROM h.heading;
        INSERT INTO brelo.stock (artikelnummer, artikelueberschrift, lager, regalplatz, menge,
                                 movements, exact)
        SELECT artikelnummer, artikelueberschrift, lager, regalplatz, exact::double precision,
               movements, exact
          FROM (SELECT artikelnummer, artikelueberschrift, lager, regalplatz, count(*) AS movements,
                       sum(menge::text::numeric) AS exact
                  FROM public.artikelregalplatzbewegungen
                 GROUP BY artikelnummer, artikelueberschrift, lager, regalplatz) AS g;
    ELSIF NOT EXISTS (SELECT FROM pg_attribute WHERE attrelid = 'brelo.stock'::regclass
                       AND attname = 'exact' AND NOT attisdropped) THEN
        ALTER TABLE brelo.stock ADD COLUMN exact numeric;
        UPDATE brelo.stock AS s SET exact = g.exact, menge = g.exact::double precision
          FROM (SELECT artikelnummer, artikelueberschrift, lager, regalplatz,
                       sum(menge::text::numeric) AS exact
                  FROM public.artikelregalplatzbewegungen
                 GROUP BY artikelnummer, artikelueberschrift, lager, regalplatz) AS g
         WHERE s.artikelnummer = g.artikelnummer AND s.lager = g.lager
           AND s.regalplatz = g.regalplatz
           AND s.artikelueberschrift IS NOT DISTINCT FROM g.artikelueberschrift;
        UPDATE brelo.stock SET exact = 0, menge = 0 WHERE exact IS NULL;
        ALTER TABLE brelo.stock ALTER COLUMN exact SET NOT NULL, DROP COLUMN IF EXISTS inexact;
    END IF;
END $$;
-- What counted the fractions of a row before its sums were exact.
DROP FUNCTION IF EXISTS brelo.inexact(double precision);
CREATE UNIQUE INDEX IF NOT EXISTS stock_row ON brelo.stock
    (artikelnummer, lager, regalplatz, coalesce(artikelueberschrift, ''),
     (artikelueberschrift IS NULL));
CREATE INDEX IF NOT EXISTS stock_by_article ON brelo.stock (brelo.textkey(artikelnummer));
CREATE INDEX IF NOT EXISTS stock_by_shelf ON brelo.stock (brelo.textkey(regalplatz));
-- Each row carries the keys of its four texts, and the two stock reports' orders are indexes:
-- a report reads its groups in order instead of computing and sorting 4 keys per row. A change
-- of Menge touches none of them.
ALTER TABLE brelo.stock
    ADD COLUMN IF NOT EXISTS key_artikelnummer text
        GENERATED ALWAYS AS (brelo.textkey(artikelnummer)) STORED,
    ADD COLUMN IF NOT EXISTS key_artikelueberschrift text
        GENERATED ALWAYS AS (brelo.textkey(artikelueberschrift)) STORED,
    ADD COLUMN IF NOT EXISTS key_lager text GENERATED ALWAYS AS (brelo.textkey(lager)) STORED,
    ADD COLUMN IF NOT EXISTS key_regalplatz text
        GENERATED ALWAYS AS (brelo.textkey(regalplatz)) STORED;
CREATE INDEX IF NOT EXISTS stock_in_article_order ON brelo.stock
    (key_artikelnummer COLLATE "und-x-icu" NULLS FIRST,
     key_artikelueberschrift COLLATE "und-x-icu" NULLS FIRST,
     key_lager COLLATE "und-x-icu" NULLS FIRST, key_regalplatz COLLATE "und-x-icu" NULLS FIRST);
CREATE INDEX IF NOT EXISTS stock_in_shelf_order ON brelo.stock
    (key_lager COLLATE "und-x-icu" NULLS FIRST, key_regalplatz COLLATE "und-x-icu" NULLS FIRST,
     key_artikelnummer COLLATE "und-x-icu" NULLS FIRST,
     key_artikelueberschrift COLLATE "und-x-icu" NULLS FIRST);

-- A movement carries its article's heading.
CREATE OR REPLACE FUNCTION brelo.movement_heading()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    article record;
BEGIN
    PERFORM pg_advisory_xact_lock_shared(1651665519, brelo.article_bucket(NEW.artikelnummer));
    SELECT * INTO article FROM brelo.article_heading(NEW.artikelnummer);
    IF article.known THEN
        NEW.artikelueberschrift := article.heading;
    END IF;
    RETURN NEW;
END $$;

-- An article added, changed or removed: the movements of its old and its new number take the
-- heading their article has now (those of a number Artikel no longer holds keep theirs).
CREATE OR REPLACE FUNCTION brelo.article_changed()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    numbers text[];
    bucket integer;
BEGIN
    IF TG_OP = 'UPDATE' AND OLD.artikelnummer IS NOT DISTINCT FROM NEW.artikelnummer
       AND OLD.artikelueberschrift IS NOT DISTINCT FROM NEW.artikelueberschrift THEN
        RETURN NULL;
    END IF;
    numbers := ARRAY(
        SELECT DISTINCT k FROM unnest(ARRAY[
            CASE WHEN TG_OP <> 'INSERT' THEN brelo.textkey(OLD.artikelnummer) END,
            CASE WHEN TG_OP <> 'DELETE' THEN brelo.textkey(NEW.artikelnummer) END]) AS k
         WHERE k IS NOT NULL);
    FOR bucket IN SELECT DISTINCT hashtext(k) & 1023 FROM unnest(numbers) AS k ORDER BY 1 LOOP
        PERFORM pg_advisory_xact_lock(1651665519, bucket);
    END LOOP;
    UPDATE public.artikelregalplatzbewegungen AS l
       SET artikelueberschrift = (brelo.article_heading(l.artikelnummer)).heading
     WHERE brelo.textkey(l.artikelnummer) = ANY (numbers)
       AND (brelo.article_heading(l.artikelnummer)).known
       AND l.artikelueberschrift IS DISTINCT FROM (brelo.article_heading(l.artikelnummer)).heading;
    RETURN NULL;
END $$;
)sql";
    // The names given here must match the functions named in the CREATE TRIGGER statements below.
    sql += stockTrigger("movements_inserted", movements("new_rows", true), true);
    // An update counts as its old rows going and its new rows coming. UNION ALL is needed: two
    // movements of 5 for the same article and shelf give two equal deltas, and UNION would drop
    // one of them.
    sql += stockTrigger("movements_updated",
                        movements("old_rows", false) + " UNION ALL " + movements("new_rows", true),
                        true);
    // There is no new_rows in a DELETE, so `came` is false for the deltas and for the check.
    sql += stockTrigger("movements_deleted", movements("old_rows", false), false);
    // The heading trigger is a BEFORE ROW trigger because it alters NEW; an update of Menge alone
    // does not fire it. The stock triggers run after the statement and so see the rows with their
    // final headings. A changed article passes through all of them: article_changed() updates the
    // ledger, movement_heading() sets the same heading again under a shared lock that its
    // transaction's exclusive lock does not block, and movements_updated() moves the quantities to
    // the stock row of the new heading.
    sql += R"sql(
CREATE OR REPLACE TRIGGER brelo_movement_heading
    BEFORE INSERT OR UPDATE OF artikelnummer, artikelueberschrift
    ON public.artikelregalplatzbewegungen FOR EACH ROW EXECUTE FUNCTION brelo.movement_heading();
CREATE OR REPLACE TRIGGER brelo_movements_inserted
    AFTER INSERT ON public.artikelregalplatzbewegungen REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION brelo.movements_inserted();
CREATE OR REPLACE TRIGGER brelo_movements_updated
    AFTER UPDATE ON public.artikelregalplatzbewegungen
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION brelo.movements_updated();
CREATE OR REPLACE TRIGGER brelo_movements_deleted
    AFTER DELETE ON public.artikelregalplatzbewegungen REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION brelo.movements_deleted();
CREATE OR REPLACE TRIGGER brelo_article_changed
    AFTER INSERT OR UPDATE OR DELETE ON public.artikel
    FOR EACH ROW EXECUTE FUNCTION brelo.article_changed();
)sql";
    return sql;
}

} // namespace

// format_type() writes modifiers into the name, as in numeric(10,2) or timestamp(3) without time
// zone. These types are therefore matched by their beginning: rfind() with position 0 can only
// match at the start.
ColumnKind kindOfPostgresType(const std::string& type)
{
    if (type == "smallint")
        return {ColumnKind::Int16};
    if (type == "integer" || type == "bigint")
        return {ColumnKind::Int32};
    if (type == "double precision" || type == "real" || type.rfind("numeric", 0) == 0)
        return {ColumnKind::Double};
    if (type == "text")
        return {ColumnKind::Memo};
    if (type.rfind("character", 0) == 0) {
        // For character varying(40) the parenthesis is at 17, and atoi reads 40 and stops at the
        // closing one. Without a length the result is 0, which means Memo. A length of 4000 is
        // still Text, 4001 is Memo.
        const size_t open = type.find('(');
        const int length = open == std::string::npos ? 0 : std::atoi(type.c_str() + open + 1);
        return length > 0 && length <= 4000 ? ColumnKind{ColumnKind::Text, length}
                                            : ColumnKind{ColumnKind::Memo};
    }
    if (type.rfind("timestamp", 0) == 0 || type == "date")
        return {ColumnKind::DateTime};
    if (type == "boolean")
        return {ColumnKind::Boolean};
    // QueryAnswer::addCell() flags every value of such a column that is not null as one the client
    // refuses.
    return {ColumnKind::Unknown};
}

std::string postgresSchemaSql()
{
    std::string sql;
    for (const WarehouseTable& table : warehouseTables()) {
        // A table that exists is left as it is. A column added to warehouseTables() later reaches
        // such a database only through an ALTER TABLE of its own, as the digest of
        // brelo.bookingkeys does below.
        sql += "CREATE TABLE IF NOT EXISTS public." + asciiLower(table.name) + " (\n";
        // The ID is not among table.columns. Its line ends in a comma, so a table with an ID needs
        // at least one column more.
        if (table.withId)
            sql += "    id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n";
        // SQL allows no comma after the last column.
        for (size_t i = 0; i < table.columns.size(); ++i)
            sql += pgColumnSql(table.columns[i]) + (i + 1 < table.columns.size() ? ",\n" : "\n");
        sql += ");\n";
    }
    // An index on brelo.textkey(...) serves only conditions that apply the same function to the
    // column. The first index leads with the article number and is of little use for a search by
    // shelf alone, hence the second.
    sql += R"sql(
CREATE INDEX IF NOT EXISTS bewegungen_artikel_lager_regalplatz ON public.artikelregalplatzbewegungen
    (brelo.textkey(artikelnummer), brelo.textkey(lager), brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS bewegungen_regalplatz ON public.artikelregalplatzbewegungen
    (brelo.textkey(regalplatz));
-- The ledger in the order of its IDs with NULL first, as SQL Server orders: ORDER BY ID DESC
-- comes as ID DESC NULLS LAST, an order the primary key does not give (though no ID is NULL),
-- and the 50 newest movements after every booking would sort the whole ledger.
CREATE INDEX IF NOT EXISTS bewegungen_id ON public.artikelregalplatzbewegungen (id NULLS FIRST);
CREATE INDEX IF NOT EXISTS artikel_artikelnummer ON public.artikel (brelo.textkey(artikelnummer));
CREATE INDEX IF NOT EXISTS wareneingang_nummerkomplett ON public.wareneingang
    (brelo.textkey(nummerkomplett));
CREATE INDEX IF NOT EXISTS auftrag_nummerkomplett ON public.auftrag (brelo.textkey(nummerkomplett));
CREATE INDEX IF NOT EXISTS personal_loginname ON public.personal (brelo.textkey(loginname));
CREATE INDEX IF NOT EXISTS regalplaetze_regalplatz ON public.regalplaetze (brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS lager_lager ON public.lager (brelo.textkey(lager));

)sql";
    // After the tables, because it reads and updates the ledger and puts triggers on it; before
    // the grants, because they name brelo.stock and the trigger functions.
    sql += derivedSql();
    // require_stock() must run in the transaction that writes the movement, since its lock ends
    // with that transaction. It has to stay VOLATILE: a STABLE function would read with the
    // caller's snapshot, taken before the wait for the lock. chr(31) keeps the keys "ab", "c"
    // apart from "a", "bc". The tolerance is 1e-9 of the quantity, and at least 1e-9: for 1000 a
    // stock of 999.9999995 passes, 999.99 does not. No stock row counts as 0. Further down, GRANT
    // ON ALL FUNCTIONS reaches only functions that exist by then, so new ones belong above it.
    sql += R"sql(
-- The stock, checked inside a save's transaction. The advisory lock serialises the saves that
-- take from one article on one shelf location (on every server sharing the database); each
-- statement below sees what the previous holder committed.
CREATE OR REPLACE FUNCTION brelo.require_stock(article text, warehouse text, place text,
                                               quantity double precision)
RETURNS void LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    stock double precision;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended(brelo.textkey(article) || chr(31) ||
        brelo.textkey(warehouse) || chr(31) || brelo.textkey(place), 7));
    SELECT COALESCE(SUM(menge), 0) INTO stock FROM brelo.stock
     WHERE brelo.textkey(artikelnummer) = brelo.textkey(article)
       AND brelo.textkey(lager) = brelo.textkey(warehouse)
       AND brelo.textkey(regalplatz) = brelo.textkey(place);
    IF stock + 1e-9 * greatest(1.0, abs(quantity)) < quantity THEN
        RAISE EXCEPTION 'insufficient stock' USING ERRCODE = 'BR001';
    END IF;
END $$;

-- The booking keys of the saves (engine/bookingkey.h). A save inserts its key first in its
-- transaction, with the digest of its rows (engine/bookingdigest.h): a key stored already is a
-- unique violation, and one that another transaction holds makes the insert wait for that
-- transaction's end. Each insert of the save adds its ID to the key's row (updates that stay on
-- the row's page: no index covers ids). No index on created: the hourly prune reads a week of
-- keys. A key stored by an earlier server has no digest and is answered with its IDs whatever
-- the rows, until it is pruned.
CREATE TABLE IF NOT EXISTS brelo.bookingkeys (
    key text PRIMARY KEY,
    ids bigint[] NOT NULL DEFAULT '{}',
    created timestamptz NOT NULL DEFAULT now())
    WITH (fillfactor = 50);
ALTER TABLE brelo.bookingkeys ADD COLUMN IF NOT EXISTS digest text;

-- Who may do what: clients' statements run as brelo_rw or, for read-only users, brelo_ro.
-- Roles belong to the whole cluster: a create-database of another database may make them at the
-- same moment, and then the second CREATE ROLE fails although the role is there as wanted.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brelo_rw') THEN
        BEGIN
            CREATE ROLE brelo_rw NOLOGIN;
        EXCEPTION WHEN duplicate_object OR unique_violation THEN
            NULL;
        END;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brelo_ro') THEN
        BEGIN
            CREATE ROLE brelo_ro NOLOGIN;
        EXCEPTION WHEN duplicate_object OR unique_violation THEN
            NULL;
        END;
    END IF;
END $$;
REVOKE ALL ON SCHEMA brelo FROM PUBLIC;
GRANT USAGE ON SCHEMA public, brelo TO brelo_rw, brelo_ro;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA brelo TO brelo_rw, brelo_ro;
REVOKE EXECUTE ON FUNCTION brelo.require_stock(text, text, text, double precision) FROM brelo_ro;
-- The saves run as brelo_rw; client statements cannot name schema brelo.
GRANT SELECT, INSERT, UPDATE, DELETE ON brelo.bookingkeys TO brelo_rw;
-- The stock is written by the triggers alone (as the owner); statements only read it.
REVOKE ALL ON brelo.stock FROM PUBLIC;
GRANT SELECT ON brelo.stock TO brelo_rw, brelo_ro;
REVOKE EXECUTE ON FUNCTION brelo.movements_inserted(), brelo.movements_updated(),
    brelo.movements_deleted(), brelo.movement_heading(), brelo.article_changed()
    FROM PUBLIC, brelo_rw, brelo_ro;
)sql";
    // The warehouse tables are named one by one, so other tables in schema public get no rights
    // from this script.
    std::string tables;
    for (const WarehouseTable& table : warehouseTables())
        tables += (tables.empty() ? "public." : ", public.") + asciiLower(table.name);
    sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON " + tables + " TO brelo_rw;\n";
    sql += "GRANT SELECT ON " + tables + " TO brelo_ro;\n";
    // This covers the sequences that exist at this moment, so it has to follow the CREATE TABLE
    // statements.
    sql += "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO brelo_rw;\n";
    // As a member of both roles, the user who runs the script can switch to them with SET ROLE.
    sql += "GRANT brelo_rw, brelo_ro TO CURRENT_USER;\n";
    return sql;
}

} // namespace pgdb

// Can be called again for a database that is set up already. An error at any step is thrown to the
// caller after the connection is closed.
void PostgresDatabase::create(const std::string& connection)
{
    // A plain pointer that this function owns: each way out below has to call PQfinish(). If
    // connecting throws, there is nothing here to close, so the call stands before the try.
    PGconn* conn = pgdb::connectOrThrow(connection);
    try {
        // The stock is filled from the quantities' shortest texts, as its triggers read them.
        pgdb::runOrThrow(conn, "SET client_min_messages = warning; SET extra_float_digits = 1",
                         "cannot prepare the connection");
        // Asked before BEGIN, so a database with another encoding is refused before anything in it
        // changes. The value is read only if the query gave rows; a failed query ends in the same
        // error.
        pgdb::Result encoding(PQexec(conn, "SHOW server_encoding"));
        if (PQresultStatus(encoding.get()) != PGRES_TUPLES_OK ||
            std::string(PQgetvalue(encoding.get(), 0, 0)) != "UTF8")
            throw std::runtime_error("the PostgreSQL database must use the encoding UTF8");
        // PostgreSQL rolls back CREATE and ALTER like any other change, so a failure in either
        // script leaves the database as it was, without a stock table that lacks its triggers.
        pgdb::runOrThrow(conn, "BEGIN", "cannot begin");
        pgdb::runOrThrow(conn, kPostgresFunctionsSql,
                         "cannot create the functions of schema brelo");
        pgdb::runOrThrow(conn, pgdb::postgresSchemaSql(), "cannot create the warehouse tables");
        // From here on the schema stays. If ANALYZE fails, create() still throws, but the tables
        // are in place and the next run accepts them.
        pgdb::runOrThrow(conn, "COMMIT", "cannot commit the warehouse tables");
        // The statistics of the folded article numbers (an expression index has none before):
        // without them the planner guesses how many articles a search finds and may read the
        // table in order where the trigram index names a few.
        pgdb::runOrThrow(conn, "ANALYZE public.artikel", "cannot analyse the articles");
    } catch (...) {
        // Closing the connection makes the server roll back an open transaction, so no ROLLBACK is
        // sent, which could fail itself on a broken connection.
        PQfinish(conn);
        throw;
    }
    PQfinish(conn);
}

} // namespace brelo::server
