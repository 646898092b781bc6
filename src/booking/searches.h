#pragma once

#include "booking/bookings.h"

#include <optional>

class LookupEdit;
class QString;
class QWidget;
class RemoteDataset;
class StockGrid;
class TDM2;

// The searches while typing of the booking views. In scan mode they switch
// the field's list off and ask nothing; from two characters on they refill the
// field's lists from the server, shorter texts keep the last entries.

// Articles: entries "Artikelnummer;Artikelueberschrift", each with its Artikelnummer as value.
void articleSearch(LookupEdit& field, TDM2& dm, bool scanMode);
// Goods receipts or orders: entries are their numbers.
void numberSearch(LookupEdit& field, RemoteDataset& search, bool scanMode);

// The stock lookup of the removal and relocation views for an article text
// (trimmed). Without stock it is refused with "Dieser Artikel hat keinen
// verfügbaren Bestand", leaving grid and group as they are; otherwise the
// group shows with the grid's rows.
std::optional<Refusal> stockLookup(const QString& artikel, StockGrid& grid, QWidget& group,
                                   TDM2& dm);
