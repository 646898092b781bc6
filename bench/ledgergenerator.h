#pragma once

#include <filesystem>

// Makes a fresh warehouse database at `file`: master data like the demo (2 warehouses,
// 200 shelf locations, 10,000 articles, 300 goods receipts and orders, staff member 1000
// LoginName/Torwache) and `rows` movements spread at random over them, always the same ones.
void generateLedger(const std::filesystem::path& file, int rows);
