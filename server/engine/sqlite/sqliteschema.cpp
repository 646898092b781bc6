#include "sqliteschema.h"

#include "sqlitederived.h"

#include <sqlite3.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <vector>

namespace brelo::server {

namespace {

using Column = WarehouseColumn;

std::string columnSql(const Column& column)
{
    std::string name = column.name;
    std::string sql = "    " + name + ' ';
    const std::string type = column.type;
    // TEXT begins with T too and is left to the next case. T50 gives NVARCHAR(50) and a CHECK of
    // at most 50 characters; a NULL passes it, as only a false result fails a CHECK.
    if (type.front() == 'T' && type != "TEXT") {
        const std::string length = type.substr(1);
        sql += "NVARCHAR(" + length + ") COLLATE " +
               (column.exact ? std::string("BINARY") : std::string(kTextCollation));
        if (column.required)
            sql += " NOT NULL";
        // SQL Server refuses an over-long value; SQLite would store it unless told.
        sql += " CONSTRAINT \"" + name + " longer than " + length + " characters\" CHECK (length(" +
               name + ") <= " + length + ")";
        return sql;
    }
    if (type == "TEXT") {
        sql += std::string("NTEXT COLLATE ") + kTextCollation;
    } else if (type == "DATETIME") {
        sql += "DATETIME";
        if (column.required)
            sql += " NOT NULL";
        // datetime() gives NULL for a text it cannot read; the typeof() test refuses numbers,
        // which datetime() would take for a day count. SQLite puts the constraint's name into its
        // error message.
        sql += " CONSTRAINT \"" + name + " is not a date and time\" CHECK (" + name +
               " IS NULL OR (typeof(" + name + ") = 'text' AND datetime(" + name +
               ") IS NOT NULL))";
        return sql;
    } else {
        sql += type;
    }
    if (column.required)
        sql += " NOT NULL";
    return sql;
}

std::string tableSql(const char* table, const std::vector<Column>& columns, bool withId)
{
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table + " (\n";
    // AUTOINCREMENT does not hand out the ID of a deleted row again; SQLite keeps the highest one
    // in sqlite_sequence, which the upgrade carries over.
    if (withId)
        sql += "    ID INTEGER PRIMARY KEY AUTOINCREMENT,\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += columnSql(columns[i]);
        sql += i + 1 < columns.size() ? ",\n" : "\n";
    }
    sql += ");\n";
    return sql;
}

} // namespace

// Each statement has IF NOT EXISTS, so the script can run over a file that holds some of the
// tables. It leaves those as they are: a new column needs its own ALTER TABLE in the upgrade, as
// Digest has.
std::string warehouseSchemaSql()
{
    std::string sql;
    for (const WarehouseTable& table : warehouseTables())
        sql += tableSql(table.name, table.columns, table.withId);
    sql += "CREATE INDEX IF NOT EXISTS Bewegungen_Artikel_Lager_Regalplatz ON "
           "ArtikelRegalplatzBewegungen (Artikelnummer, Lager, Regalplatz);\n"
           "CREATE INDEX IF NOT EXISTS Bewegungen_Regalplatz ON "
           "ArtikelRegalplatzBewegungen (Regalplatz);\n"
           "CREATE INDEX IF NOT EXISTS Artikel_Artikelnummer ON Artikel (Artikelnummer);\n"
           "CREATE INDEX IF NOT EXISTS Wareneingang_Nummerkomplett ON Wareneingang "
           "(Nummerkomplett);\n"
           "CREATE INDEX IF NOT EXISTS Auftrag_Nummerkomplett ON Auftrag (Nummerkomplett);\n"
           "CREATE INDEX IF NOT EXISTS Personal_LoginName ON Personal (LoginName);\n"
           "CREATE INDEX IF NOT EXISTS Regalplaetze_Regalplatz ON Regalplaetze (Regalplatz);\n"
           "CREATE INDEX IF NOT EXISTS Lager_Lager ON Lager (Lager);\n";
    // No index on Created: the hourly prune reads a week of keys, and a save writes one page
    // less.
    sql += std::string("CREATE TABLE IF NOT EXISTS ") + kBookingKeysTable +
           " (Key TEXT NOT NULL PRIMARY KEY, Ids TEXT NOT NULL, Created INTEGER NOT NULL, "
           "Digest TEXT) WITHOUT ROWID;\n";
    return sql;
}

std::string newFileSchemaSql()
{
    return warehouseSchemaSql() + derivedTablesSql() + derivedTriggersSql();
}

namespace {

void exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// Rows of text of a statement without parameters.
std::vector<std::vector<std::string>> rowsOf(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<std::vector<std::string>> rows;
    int rc = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row.emplace_back(text ? text : "");
        }
        rows.push_back(std::move(row));
    }
    // Finalized before the check, so that a failed step leaks no statement; the connection still
    // holds the error for the message.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    return rows;
}

// Doubles the quotes inside, so that a"b becomes "a""b" and a quote in a table's name does not end
// the identifier early.
std::string quotedName(const std::string& name)
{
    std::string result = "\"";
    for (const char c : name) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return result + '"';
}

std::string quotedText(const std::string& text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c;
        if (c == '\'')
            result += '\'';
    }
    return result + "'";
}

// The statement of version 1 with CI_AS in place of NOCASE; a password column compares exactly.
std::string upgradedSql(const std::string& sql)
{
    // Takes NOCASE bare or in double quotes; the last part leaves a longer name such as NOCASE_X
    // alone. A statement already converted comes back unchanged, by which the upgrade skips its
    // table.
    static const std::regex nocase(R"(\bCOLLATE\s+("?)NOCASE\1(?![A-Za-z0-9_]))",
                                   std::regex::icase);
    std::string result = std::regex_replace(sql, nocase, std::string("COLLATE ") + kTextCollation);
    // Must follow the first replacement, which puts in the CI_AS looked for here: Password
    // NVARCHAR(50) COLLATE NOCASE ends as COLLATE BINARY.
    static const std::regex password(
        R"((\bPassword\s+NVARCHAR\s*\(\s*\d+\s*\)\s+COLLATE\s+)CI_AS\b)", std::regex::icase);
    return std::regex_replace(result, password, "$1BINARY");
}

} // namespace

void upgradeWarehouseSchema(sqlite3* db, const std::string& fileName)
{
    int version = 0;
    try {
        // SQLite reads the file at the first access, so one that is no database shows here. A
        // database that never set its version answers 0 and is upgraded like version 1.
        version = std::stoi(rowsOf(db, "PRAGMA user_version").at(0).at(0));
    } catch (const std::exception& e) {
        throw std::runtime_error(fileName + " is not a database: " + e.what());
    }
    if (version == kSchemaVersion)
        return;
    if (version > kSchemaVersion)
        throw std::runtime_error(fileName + " was made by a newer version of brelolager-server " +
                                 "(schema version " + std::to_string(version) +
                                 "); this version knows up to " + std::to_string(kSchemaVersion) +
                                 ". The file was not changed.");

    int changedTables = 0;
    try {
        exec(db, "PRAGMA legacy_alter_table=ON; PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot upgrade " + fileName + ": " + e.what());
    }
    try {
        const bool hasSequence =
            !rowsOf(db, "SELECT 1 FROM sqlite_schema WHERE name = 'sqlite_sequence'").empty();
        const auto tables =
            rowsOf(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND "
                       "name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY name");
        for (const auto& table : tables) {
            const std::string& name = table[0];
            const std::string& sql = table[1];
            const std::string newSql = upgradedSql(sql);
            if (newSql == sql)
                continue;
            const std::string quoted = quotedName(name);
            // Read before the DROP below, which removes indexes and triggers with their table.
            // Rows without SQL are the automatic indexes of UNIQUE and PRIMARY KEY, which CREATE
            // TABLE makes again.
            const auto dependents =
                rowsOf(db, "SELECT sql FROM sqlite_schema WHERE type IN ('index', 'trigger') AND "
                           "tbl_name = " +
                               quotedText(name) + " AND sql IS NOT NULL ORDER BY type, name");
            std::vector<std::vector<std::string>> sequence;
            if (hasSequence)
                sequence =
                    rowsOf(db, "SELECT seq FROM sqlite_sequence WHERE name = " + quotedText(name));
            const std::string before = rowsOf(db, "SELECT count(*) FROM " + quoted).at(0).at(0);

            // The old table gives up its name to the new one. The copy goes by column position,
            // which holds because newSql differs only in collations. Indexes and triggers wait for
            // the DROP: until then the old ones hold their names, and triggers made earlier would
            // fire during the copy.
            exec(db, "ALTER TABLE " + quoted + " RENAME TO brelo_upgrade_old");
            exec(db, newSql);
            exec(db, "INSERT INTO " + quoted + " SELECT * FROM brelo_upgrade_old");
            exec(db, "DROP TABLE brelo_upgrade_old");
            for (const auto& dependent : dependents)
                exec(db, upgradedSql(dependent[0]));
            // The copy raises the counter only to the highest ID still there. With a counter of 57
            // and rows up to 40, max(40, 57) restores 57 and the next ID is 58. The INSERT serves
            // a table left without a counter row.
            if (!sequence.empty())
                exec(db, "UPDATE sqlite_sequence SET seq = max(seq, " + sequence[0][0] +
                             ") WHERE name = " + quotedText(name) + ";" +
                             "INSERT INTO sqlite_sequence (name, seq) SELECT " + quotedText(name) +
                             ", " + sequence[0][0] +
                             " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = " +
                             quotedText(name) + ")");
            const std::string after = rowsOf(db, "SELECT count(*) FROM " + quoted).at(0).at(0);
            if (after != before)
                throw std::runtime_error("table " + name + " held " + before + " rows before and " +
                                         after + " after");
            ++changedTables;
        }
        exec(db, warehouseSchemaSql());
        // A key table of version 3 to 5 keeps no digests; its keys keep none (and are answered
        // as before) until they are pruned.
        if (rowsOf(db, std::string("SELECT 1 FROM pragma_table_info('") + kBookingKeysTable +
                           "') WHERE name = 'Digest'")
                .empty())
            exec(db, std::string("ALTER TABLE ") + kBookingKeysTable + " ADD COLUMN Digest TEXT");
        // The stock is summed from the quantities, and SQL Server would have refused a text or
        // an infinity.
        const auto texts = rowsOf(
            db, "SELECT ID FROM ArtikelRegalplatzBewegungen WHERE "
                "typeof(Menge) NOT IN ('integer', 'real') OR Menge IN (9e999, -9e999) ORDER BY "
                "ID LIMIT 5");
        // typeof() answers 'null' for a NULL, so a movement without a Menge stops the upgrade too.
        // The message names at most five IDs.
        if (!texts.empty()) {
            std::string ids;
            for (const auto& row : texts)
                ids += (ids.empty() ? "" : ", ") + row[0];
            throw std::runtime_error("the ledger holds a Menge that is no number (ID " + ids +
                                     "); correct it first");
        }
        // A stock table of an earlier form is made anew, with its triggers.
        exec(db, dropDerivedTriggersSql());
        exec(db, dropStockSql());
        exec(db, derivedTablesSql());
        // Before version 4 the file kept no derived data, so all of it is filled; from 4 on only
        // the stock table, just dropped, needs its rows.
        exec(db, version < 4 ? fillDerivedSql() : fillStockSql());
        exec(db, derivedTriggersSql());
        // The version is stored in the file as part of the transaction, so a rollback takes it
        // back with the rest.
        exec(db, "PRAGMA user_version=" + std::to_string(kSchemaVersion));
        // Runs before COMMIT, while a bad answer can still undo everything.
        const auto check = rowsOf(db, "PRAGMA integrity_check");
        if (check.empty() || check[0][0] != "ok")
            throw std::runtime_error("integrity check after the change: " +
                                     (check.empty() ? std::string("no answer") : check[0][0]));
        exec(db, "COMMIT");
    } catch (const std::exception& e) {
        // Not through exec(): SQLite may have rolled back by itself, and an exception from here
        // would hide the first error. legacy_alter_table belongs to the connection, so the
        // rollback does not reset it.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA legacy_alter_table=OFF", nullptr, nullptr, nullptr);
        throw std::runtime_error("cannot upgrade " + fileName + " from schema version " +
                                 std::to_string(version) + " to " + std::to_string(kSchemaVersion) +
                                 ": " + e.what() + ". The file was left unchanged.");
    }
    exec(db, "PRAGMA legacy_alter_table=OFF");
    // Lists the steps by the version the file came from: 5 names the digests and the exact sums.
    // The last has no test, since every version that gets here is below 7.
    std::string what;
    if (changedTables > 0)
        what += "; text columns of " + std::to_string(changedTables) +
                " tables now compare as SQL Server does, their indexes rebuilt";
    if (version < 3)
        what += "; saves keep their booking keys";
    if (version < 4)
        what += "; the ledger's headings, the stock and the article search index are kept by the "
                "database";
    if (version < 5)
        what += "; the stock indexes hold the sums";
    if (version < 6)
        what += "; booking keys are bound to the rows they booked";
    what += "; the stock keeps exact sums";
    std::fprintf(stderr, "%s: upgraded from schema version %d to %d%s\n", fileName.c_str(), version,
                 kSchemaVersion, what.c_str());
}

} // namespace brelo::server
