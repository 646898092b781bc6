#include "warehousetables.h"

namespace brelo::server {

const std::vector<WarehouseTable>& warehouseTables()
{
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

} // namespace brelo::server
