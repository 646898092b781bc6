/*
 * Builds the SQL script that creates the warehouse tables and indexes in SQLite.
 * warehouseSchemaSql lists the tables as short column descriptions, tableSql wraps each list in a
 * CREATE TABLE, and columnSql turns one description into a declared type with its constraints. The
 * functions only assemble text and share no state. Statements use IF NOT EXISTS, so running the
 * script again leaves existing tables as they are, including any whose columns differ from this
 * list.
 */
#include "schema.h"

#include <vector>

namespace brelo::server {

namespace {

// One column in short form. The type must not be empty, since columnSql looks at its first
// character.
struct Column
{
    const char* name;
    const char* type; // "T<n>" text of n characters, else the declared type
    bool required = false;
};

std::string columnSql(const Column& column)
{
    std::string name = column.name;
    std::string sql = "    " + name + ' ';
    const std::string type = column.type;
    // "TEXT" also begins with T and has to be excluded, or "EXT" would be taken as a length. "T20"
    // gives NVARCHAR(20) with a check for at most 20 characters. A null passes that check, because
    // SQLite rejects a row only when the condition is false; NOT NULL is what keeps nulls out.
    if (type.front() == 'T' && type != "TEXT") {
        const std::string length = type.substr(1);
        sql += "NVARCHAR(" + length + ") COLLATE NOCASE";
        if (column.required)
            sql += " NOT NULL";
        // SQL Server refuses an over-long value; SQLite would store it unless told.
        sql += " CONSTRAINT \"" + name + " longer than " + length + " characters\" CHECK (length(" +
               name + ") <= " + length + ")";
        return sql;
    }
    if (type == "TEXT") {
        sql += "NTEXT COLLATE NOCASE";
    } else if (type == "DATETIME") {
        sql += "DATETIME";
        if (column.required)
            sql += " NOT NULL";
        // The typeof test is needed because datetime() also accepts numbers, as Julian days. The
        // constraint's name is a readable sentence since SQLite puts it into the error message.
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

// With withId the table gets a leading ID column whose AUTOINCREMENT keeps the numbers of deleted
// rows from being given out again.
std::string tableSql(const char* table, const std::vector<Column>& columns, bool withId)
{
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table + " (\n";
    if (withId)
        sql += "    ID INTEGER PRIMARY KEY AUTOINCREMENT,\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += columnSql(columns[i]);
        // The last column gets no comma, which SQLite would reject before the closing bracket.
        sql += i + 1 < columns.size() ? ",\n" : "\n";
    }
    sql += ");\n";
    return sql;
}

} // namespace

std::string warehouseSchemaSql()
{
    std::string sql;
    sql += tableSql("Regalplaetze", {{"Regalplatz", "T20"}}, false);
    sql += tableSql("Lager", {{"Lager", "T50"}}, false);
    sql += tableSql("Personal",
                    {{"Personalnummer", "SMALLINT"},
                     {"Nachname", "T40"},
                     {"Vorname", "T40"},
                     {"Schreibzeichen", "T10"},
                     {"RFID_NFCID", "T80"},
                     {"LoginName", "T50"},
                     {"FullName", "T50"},
                     {"Password", "T50"},
                     {"LastAccess", "DATETIME"},
                     {"Enabled", "BIT"},
                     {"CreatedDate", "DATETIME"},
                     {"LastAccTime", "DATETIME"},
                     {"CreatedTime", "DATETIME"},
                     {"AccessCount", "INT"}},
                    false);
    sql += tableSql(
        "Artikel",
        {{"Artikelnummer", "T25"}, {"Artikelueberschrift", "T50"}, {"Artikelbeschreibung", "TEXT"}},
        false);
    sql += tableSql("Wareneingang",
                    {{"Nummerkomplett", "T10"}, {"Datum", "DATETIME"}, {"Kundennummer", "T13"}},
                    false);
    sql += tableSql("Auftrag",
                    {{"Nummerkomplett", "T10"}, {"Datum", "DATETIME"}, {"Kundennummer", "T13"}},
                    false);
    // The one table with an ID, which tells apart movements that are alike in all other columns.
    sql += tableSql("ArtikelRegalplatzBewegungen",
                    {{"DatumUhrzeit", "DATETIME", true},
                     {"Artikelnummer", "T25", true},
                     {"Artikelueberschrift", "T50"},
                     {"Lager", "T50", true},
                     {"Regalplatz", "T20", true},
                     {"Nummerkomplett", "T10"},
                     {"Benutzer", "T50"},
                     {"Eingang", "INT", true},
                     {"Menge", "FLOAT", true}},
                    true);
    // The three-column index also serves searches by Artikelnummer alone or with Lager, but not by
    // Regalplatz alone, hence the second index. Text columns pass their NOCASE collation on to the
    // indexes, so comparisons that ignore ASCII case can use them.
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
    return sql;
}

} // namespace brelo::server
