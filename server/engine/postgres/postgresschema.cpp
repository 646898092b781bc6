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

std::string pgColumnSql(const WarehouseColumn& column)
{
    const std::string name = asciiLower(column.name);
    const std::string type = column.type;
    std::string sql = "    " + name + ' ';
    std::string check;
    if (type.front() == 'T' && type != "TEXT") {
        const std::string length = type.substr(1);
        sql += "text";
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
        sql += "timestamp(3) without time zone";
    } else if (type == "BIT") {
        sql += "smallint";
        check = " CONSTRAINT \"" + std::string(column.name) + " is 0 or 1\" CHECK (" + name +
                " IN (0, 1))";
    } else {
        throw std::logic_error("no PostgreSQL type for " + type);
    }
    if (column.required)
        sql += " NOT NULL";
    return sql + check;
}

} // namespace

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
        const size_t open = type.find('(');
        const int length = open == std::string::npos ? 0 : std::atoi(type.c_str() + open + 1);
        return length > 0 && length <= 4000 ? ColumnKind{ColumnKind::Text, length}
                                            : ColumnKind{ColumnKind::Memo};
    }
    if (type.rfind("timestamp", 0) == 0 || type == "date")
        return {ColumnKind::DateTime};
    if (type == "boolean")
        return {ColumnKind::Boolean};
    return {ColumnKind::Unknown};
}

std::string postgresSchemaSql()
{
    std::string sql;
    for (const WarehouseTable& table : warehouseTables()) {
        sql += "CREATE TABLE IF NOT EXISTS public." + asciiLower(table.name) + " (\n";
        if (table.withId)
            sql += "    id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n";
        for (size_t i = 0; i < table.columns.size(); ++i)
            sql += pgColumnSql(table.columns[i]) + (i + 1 < table.columns.size() ? ",\n" : "\n");
        sql += ");\n";
    }
    sql += R"sql(
CREATE INDEX IF NOT EXISTS bewegungen_artikel_lager_regalplatz ON public.artikelregalplatzbewegungen
    (brelo.textkey(artikelnummer), brelo.textkey(lager), brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS bewegungen_regalplatz ON public.artikelregalplatzbewegungen
    (brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS artikel_artikelnummer ON public.artikel (brelo.textkey(artikelnummer));
CREATE INDEX IF NOT EXISTS wareneingang_nummerkomplett ON public.wareneingang
    (brelo.textkey(nummerkomplett));
CREATE INDEX IF NOT EXISTS auftrag_nummerkomplett ON public.auftrag (brelo.textkey(nummerkomplett));
CREATE INDEX IF NOT EXISTS personal_loginname ON public.personal (brelo.textkey(loginname));
CREATE INDEX IF NOT EXISTS regalplaetze_regalplatz ON public.regalplaetze (brelo.textkey(regalplatz));
CREATE INDEX IF NOT EXISTS lager_lager ON public.lager (brelo.textkey(lager));

-- The stock a save relies on, checked inside its transaction. The advisory lock serialises the
-- saves that take from one article on one shelf location (on every server sharing the
-- database); each statement below sees what the previous holder committed.
CREATE OR REPLACE FUNCTION brelo.require_stock(article text, warehouse text, place text,
                                               quantity double precision)
RETURNS void LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, public AS $$
DECLARE
    stock double precision;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended(brelo.textkey(article) || chr(31) ||
        brelo.textkey(warehouse) || chr(31) || brelo.textkey(place), 7));
    SELECT COALESCE(SUM(menge), 0) INTO stock FROM public.artikelregalplatzbewegungen
     WHERE brelo.textkey(artikelnummer) = brelo.textkey(article)
       AND brelo.textkey(lager) = brelo.textkey(warehouse)
       AND brelo.textkey(regalplatz) = brelo.textkey(place);
    IF stock + 1e-9 * greatest(1.0, abs(quantity)) < quantity THEN
        RAISE EXCEPTION 'insufficient stock' USING ERRCODE = 'BR001';
    END IF;
END $$;

-- The booking keys of the saves (engine/bookingkey.h). A save inserts its key first in its
-- transaction: a key stored already is a unique violation, and one that another transaction holds
-- makes the insert wait for that transaction's end. Each insert of the save adds its ID to the
-- key's row (updates that stay on the row's page: no index covers ids). No index on created: the
-- hourly prune reads a week of keys.
CREATE TABLE IF NOT EXISTS brelo.bookingkeys (
    key text PRIMARY KEY,
    ids bigint[] NOT NULL DEFAULT '{}',
    created timestamptz NOT NULL DEFAULT now())
    WITH (fillfactor = 50);

-- Who may do what: clients' statements run as brelo_rw or, for read-only users, brelo_ro.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brelo_rw') THEN
        CREATE ROLE brelo_rw NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brelo_ro') THEN
        CREATE ROLE brelo_ro NOLOGIN;
    END IF;
END $$;
REVOKE ALL ON SCHEMA brelo FROM PUBLIC;
GRANT USAGE ON SCHEMA public, brelo TO brelo_rw, brelo_ro;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA brelo TO brelo_rw, brelo_ro;
REVOKE EXECUTE ON FUNCTION brelo.require_stock(text, text, text, double precision) FROM brelo_ro;
-- The saves run as brelo_rw; client statements cannot name schema brelo.
GRANT SELECT, INSERT, UPDATE, DELETE ON brelo.bookingkeys TO brelo_rw;
)sql";
    std::string tables;
    for (const WarehouseTable& table : warehouseTables())
        tables += (tables.empty() ? "public." : ", public.") + asciiLower(table.name);
    sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON " + tables + " TO brelo_rw;\n";
    sql += "GRANT SELECT ON " + tables + " TO brelo_ro;\n";
    sql += "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO brelo_rw;\n";
    sql += "GRANT brelo_rw, brelo_ro TO CURRENT_USER;\n";
    return sql;
}

} // namespace pgdb

void PostgresDatabase::create(const std::string& connection)
{
    PGconn* conn = pgdb::connectOrThrow(connection);
    try {
        pgdb::runOrThrow(conn, "SET client_min_messages = warning",
                         "cannot prepare the connection");
        pgdb::Result encoding(PQexec(conn, "SHOW server_encoding"));
        if (PQresultStatus(encoding.get()) != PGRES_TUPLES_OK ||
            std::string(PQgetvalue(encoding.get(), 0, 0)) != "UTF8")
            throw std::runtime_error("the PostgreSQL database must use the encoding UTF8");
        pgdb::runOrThrow(conn, "BEGIN", "cannot begin");
        pgdb::runOrThrow(conn, kPostgresFunctionsSql,
                         "cannot create the functions of schema brelo");
        pgdb::runOrThrow(conn, pgdb::postgresSchemaSql(), "cannot create the warehouse tables");
        pgdb::runOrThrow(conn, "COMMIT", "cannot commit the warehouse tables");
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    PQfinish(conn);
}

} // namespace brelo::server
