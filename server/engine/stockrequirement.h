#pragma once

#include "requesterror.h"

#include <string>

namespace brelo::server {

// Stock a save relies on: the ledger's sum of Menge for the article on the shelf location of
// the warehouse must be at least `quantity` when the save is written.
struct StockRequirement
{
    std::string artikelnummer;
    std::string lager;
    std::string regalplatz;
    double quantity = 0;
};

// The marker of the refusal when a requirement does not hold.
inline constexpr const char* kInsufficientStockCode = "insufficientStock";

// Whether `stock` covers `quantity`. Sums of fractional quantities carry rounding; a hair below
// still holds. (On PostgreSQL brelo.require_stock() applies the same rule.)
bool stockCovers(double stock, double quantity);

// The refusal of a save whose requirement does not hold (409, kInsufficientStockCode).
RequestError insufficientStock();

} // namespace brelo::server
