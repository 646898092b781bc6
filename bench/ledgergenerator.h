#pragma once

#include <filesystem>

// How the generated movements spread.
enum class LedgerShape
{
    // Master data like the demo (2 warehouses, 200 shelf locations, 10,000 articles, 300 goods
    // receipts and orders, staff member 1000 LoginName/Torwache); movements spread at random
    // over every article, warehouse and shelf location, removals regardless of the stock.
    Uniform,
    // A site as it books: 20,000 articles, 3 warehouses, 4,000 shelf locations, 5,000 goods
    // receipts and orders, 20 scanners; each article lives on 1 to 4 shelf locations, 100
    // articles take a quarter of the bookings; put-aways of 1 to 50, removals of 1 to 20 that
    // never take more than the shelf location holds, relocations between an article's shelf
    // locations (two movements); a year of movements per million.
    Realistic
};

// Makes a fresh warehouse database at `file` with `rows` movements, always the same ones for a
// shape and count. The ledger's headings, the stock table and the search index are filled once
// after the rows are in, as an upgrade fills them.
void generateLedger(const std::filesystem::path& file, int rows,
                    LedgerShape shape = LedgerShape::Uniform);
