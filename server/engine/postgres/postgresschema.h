#pragma once

#include "valueformat.h"
#include "warehousetables.h"

#include <string>

namespace brelo::server::pgdb {

// The kind of a column of a site's own, from its PostgreSQL type (format_type()).
ColumnKind kindOfPostgresType(const std::string& type);

// The warehouse tables with their checks and indexes, brelo.require_stock(), the booking keys
// (brelo.bookingkeys) and the roles brelo_rw and brelo_ro, made current in an existing database
// (schema brelo must exist).
std::string postgresSchemaSql();

} // namespace brelo::server::pgdb
