/*
 * Turns the raw inserts of a save into rows ready to write: it looks up the table, then matches
 * and converts the given columns one at a time. The first fault throws, so the caller gets a row
 * for every insert, in the same order, or nothing. The rows point into the given tables, which
 * must outlive them and stay unchanged.
 */
#include "saveinserts.h"

#include "asciitext.h"
#include "requesterror.h"

#include <algorithm>

namespace brelo::server {

std::vector<CheckedInsert> checkInserts(const std::vector<EntityInsert>& inserts,
                                        const KnownTables& tables)
{
    std::vector<CheckedInsert> checked;
    checked.reserve(inserts.size());
    for (size_t i = 0; i < inserts.size(); ++i) {
        const EntityInsert& insert = inserts[i];
        const std::string where = "insert " + std::to_string(i + 1) + ": ";
        // The keys of the table map are in upper case, so the name is folded before the lookup;
        // the ledger test below compares with the key for the same reason.
        const auto table = tables.find(asciiUpper(insert.table));
        if (table == tables.end())
            throw RequestError(422, where + "no such table: " + insert.table);
        CheckedInsert row;
        row.table = &table->second;
        row.ledger = table->first == "ARTIKELREGALPLATZBEWEGUNGEN";
        for (const auto& item : insert.values.items()) {
            const std::string name = asciiUpper(item.key());
            const auto column =
                std::find_if(row.table->columns.begin(), row.table->columns.end(),
                             [&](const KnownColumn& c) { return asciiUpper(c.name) == name; });
            if (column == row.table->columns.end())
                throw RequestError(422, where + "table " + row.table->name + " has no column " +
                                            item.key());
            if (column->kind.type == ColumnKind::Identity)
                throw RequestError(400, where + column->name + " is assigned by the database");
            std::string problem;
            SqlValue value = valueForColumn(column->kind, item.value(), &problem);
            if (!problem.empty())
                throw RequestError(400, where + column->name + ": " + problem);
            const std::string columnName = asciiUpper(column->name);
            if (columnName == "ARTIKELUEBERSCHRIFT")
                row.headingGiven = true;
            // Taken before the push, so the size is the index this column is about to get: after
            // two earlier columns it is 2.
            if (columnName == "ARTIKELNUMMER")
                row.articleColumn = row.columns.size();
            row.columns.push_back(&*column);
            row.values.push_back(std::move(value));
        }
        checked.push_back(std::move(row));
    }
    return checked;
}

} // namespace brelo::server
