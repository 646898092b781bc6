#pragma once

#include "valueformat.h"
#include "warehousetables.h"

#include <string>

namespace brelo::server::pgdb {

// The kind the server reports for a warehouse column.
ColumnKind kindOfColumn(const WarehouseColumn& column);

// The warehouse tables with their checks and indexes, brelo.require_stock(), the booking keys
// (brelo.bookingkeys) and the roles brelo_rw and brelo_ro, made current in an existing database
// (schema brelo must exist).
std::string postgresSchemaSql();

} // namespace brelo::server::pgdb
