/*
 * Decides whether stock meets a needed quantity within a rounding margin, and builds the refusal
 * for when it does not.
 */
#include "stockrequirement.h"

#include <algorithm>
#include <cmath>

namespace brelo::server {

bool stockCovers(double stock, double quantity)
{
    // The margin grows with the quantity but is at least 1e-9: for 1000 it is 1e-6, so 999.9999999
    // covers it and 999.99 does not.
    return !(stock + 1e-9 * std::max(1.0, std::abs(quantity)) < quantity);
}

RequestError insufficientStock()
{
    return RequestError(409, "Sie versuchen mehr als den Bestand zu entnehmen",
                        kInsufficientStockCode);
}

} // namespace brelo::server
