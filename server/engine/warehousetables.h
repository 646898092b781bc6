#pragma once

#include "knowntables.h"

#include <vector>

namespace brelo::server {

// The name under which every connection knows the collation of the warehouse's text columns.
inline constexpr char kTextCollation[] = "CI_AS";

struct WarehouseColumn
{
    const char* name;
    const char* type; // "T<n>" text of n characters, else the declared type
    bool required = false;
    bool exact = false; // compared byte for byte (case and blanks count) instead of CI_AS
};

struct WarehouseTable
{
    const char* name;
    std::vector<WarehouseColumn> columns;
    bool withId = false; // ID, the identity column, comes first
};

// The seven warehouse tables, the same on every engine.
const std::vector<WarehouseTable>& warehouseTables();
// The kind of a warehouse column in an answer.
ColumnKind kindOfWarehouseColumn(const WarehouseColumn& column);
// The seven tables as a database holds them when it holds nothing else.
const KnownTables& warehouseCatalogue();

} // namespace brelo::server
