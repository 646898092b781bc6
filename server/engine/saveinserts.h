#pragma once

#include "knowntables.h"
#include "valueformat.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brelo::server {

// One row a save inserts: the table and an object of column name and value, as the client sent
// them.
struct EntityInsert
{
    std::string table;
    nlohmann::json values;
};

// An insert of a save, checked against its table: the columns it gives, and their values in the
// form the column takes.
struct CheckedInsert
{
    const KnownTable* table = nullptr;
    std::vector<const KnownColumn*> columns;
    std::vector<SqlValue> values;
    bool ledger = false;                 // into ArtikelRegalplatzBewegungen
    bool headingGiven = false;           // Artikelueberschrift is among the columns
    std::optional<size_t> articleColumn; // where Artikelnummer stands among them
};

// Checks every insert of a save before any of it is written: the table and its columns exist
// (else RequestError 422), the identity is not given and every value fits its column's kind
// (else 400). The messages name the insert ("insert 2: ...").
std::vector<CheckedInsert> checkInserts(const std::vector<EntityInsert>& inserts,
                                        const KnownTables& tables);

} // namespace brelo::server
