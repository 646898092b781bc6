/*
 * Holds the warehouse schema as one hand-written table list and derives the typed catalogue from
 * it. warehouseCatalogue walks that list and turns each column's short type string into a
 * ColumnKind through kindOfWarehouseColumn, so a change to the list reaches both. List and
 * catalogue are built once, on first call, and shared by reference afterwards.
 */
#include "warehousetables.h"

#include "asciitext.h"

#include <string>

namespace brelo::server {

const std::vector<WarehouseTable>& warehouseTables()
{
    // In a column the third value is `required` and the fourth `exact`, so Password is optional
    // but compared byte for byte. The bool closing each table is `withId`.
    static const std::vector<WarehouseTable> tables = {
        {"Regalplaetze", {{"Regalplatz", "T20"}}, false},
        {"Lager", {{"Lager", "T50"}}, false},
        {"Personal",
         {{"Personalnummer", "SMALLINT"},
          {"Nachname", "T40"},
          {"Vorname", "T40"},
          {"Schreibzeichen", "T10"},
          {"RFID_NFCID", "T80"},
          {"LoginName", "T50"},
          {"FullName", "T50"},
          {"Password", "T50", false, true},
          {"LastAccess", "DATETIME"},
          {"Enabled", "BIT"},
          {"CreatedDate", "DATETIME"},
          {"LastAccTime", "DATETIME"},
          {"CreatedTime", "DATETIME"},
          {"AccessCount", "INT"}},
         false},
        {"Artikel",
         {{"Artikelnummer", "T25"},
          {"Artikelueberschrift", "T50"},
          {"Artikelbeschreibung", "TEXT"}},
         false},
        {"Wareneingang",
         {{"Nummerkomplett", "T10"}, {"Datum", "DATETIME"}, {"Kundennummer", "T13"}},
         false},
        {"Auftrag",
         {{"Nummerkomplett", "T10"}, {"Datum", "DATETIME"}, {"Kundennummer", "T13"}},
         false},
        {"ArtikelRegalplatzBewegungen",
         {{"DatumUhrzeit", "DATETIME", true},
          {"Artikelnummer", "T25", true},
          {"Artikelueberschrift", "T50"},
          {"Lager", "T50", true},
          {"Regalplatz", "T20", true},
          {"Nummerkomplett", "T10"},
          {"Benutzer", "T50"},
          {"Eingang", "INT", true},
          {"Menge", "FLOAT", true}},
         true}};
    return tables;
}

ColumnKind kindOfWarehouseColumn(const WarehouseColumn& column)
{
    const std::string type = column.type;
    // "T80" gives Text of size 80. TEXT also starts with T and must be kept out, since
    // std::stoi("EXT") would throw. The type must not be empty, as front() needs a character.
    if (type.front() == 'T' && type != "TEXT")
        return {ColumnKind::Text, std::stoi(type.substr(1))};
    if (type == "TEXT")
        return {ColumnKind::Memo};
    if (type == "SMALLINT")
        return {ColumnKind::Int16};
    if (type == "INT")
        return {ColumnKind::Int32};
    if (type == "FLOAT")
        return {ColumnKind::Double};
    if (type == "DATETIME")
        return {ColumnKind::DateTime};
    if (type == "BIT")
        return {ColumnKind::Boolean};
    // A type string not listed above ends here without an error, so a new one needs its own
    // branch.
    return {ColumnKind::Unknown};
}

const KnownTables& warehouseCatalogue()
{
    static const KnownTables catalogue = [] {
        KnownTables tables;
        for (const WarehouseTable& table : warehouseTables()) {
            // The key is the uppercased name, while `name` keeps the spelling of the list.
            KnownTable& known = tables[asciiUpper(table.name)];
            known.name = table.name;
            // Pushed before the listed columns to keep ID first: ArtikelRegalplatzBewegungen lists
            // nine columns and gets ten here.
            if (table.withId)
                known.columns.push_back({"ID", {ColumnKind::Identity}});
            for (const WarehouseColumn& column : table.columns)
                known.columns.push_back({column.name, kindOfWarehouseColumn(column)});
        }
        return tables;
    }();
    return catalogue;
}

} // namespace brelo::server
