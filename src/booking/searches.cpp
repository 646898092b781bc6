/*
 * Fills a typing field's list from a server query and loads an article's stock into the grid. Both
 * typed searches go through openSearch(), which decides whether to ask at all and leaves the
 * dataset on its first record; the callers then walk it to the end and add the entries.
 * stockLookup() works on its own dataset and reports missing stock through its return value.
 */
#include "booking/searches.h"

#include "booking/lookupedit.h"
#include "booking/stockgrid.h"
#include "common/text.h"
#include "remote/tdm2.h"

namespace {

// Opens a search with "%" + the typed text + "%": the text may stand anywhere.
bool openSearch(LookupEdit& field, RemoteDataset& search, bool scanMode)
{
    if (scanMode) {
        field.setLookupEnabled(false);
        return false;
    }
    field.setLookupEnabled(true);
    if (field.text().size() < 2)
        return false;
    search.close();
    search.setParam(QStringLiteral("PSuchwert"),
                    QLatin1Char('%') + field.text() + QLatin1Char('%'));
    search.open();
    search.first();
    // Cleared only after open() has returned, so a query that throws leaves the old entries in
    // place.
    field.clearLookup();
    return true;
}

} // namespace

void articleSearch(LookupEdit& field, TDM2& dm, bool scanMode)
{
    RemoteDataset& search = dm.XDSArtikelsuche;
    if (!openSearch(field, search, scanMode))
        return;
    for (; !search.eof(); search.next()) {
        const QString nummer = search.fieldText(QStringLiteral("Artikelnummer"));
        field.addLookup(nummer + QLatin1Char(';') +
                            search.fieldText(QStringLiteral("Artikelueberschrift")),
                        nummer);
    }
}

void numberSearch(LookupEdit& field, RemoteDataset& search, bool scanMode)
{
    if (!openSearch(field, search, scanMode))
        return;
    for (; !search.eof(); search.next())
        field.addLookup(search.fieldText(QStringLiteral("Nummerkomplett")));
}

std::optional<Refusal> stockLookup(const QString& artikel, StockGrid& grid, QWidget& group,
                                   TDM2& dm)
{
    RemoteDataset& stock = dm.XDSBA;
    // This also makes the grid let go of the dataset, so no selection change can move it while it
    // is closed and reopened.
    grid.clearRows();
    stock.close();
    stock.setParam(QStringLiteral("PArtikelnummer"), trimBlanks(artikel));
    stock.open();
    if (stock.recordCount() == 0)
        return Refusal{QStringLiteral("Dieser Artikel hat keinen verfügbaren Bestand"),
                       BookingField::Artikel};
    group.show();
    grid.showRows(stock);
    return std::nullopt;
}
