#pragma once

#include <filesystem>

namespace brelo::server {

// Fills a fresh warehouse database with demo content: 2 warehouses, 200 shelf locations, 10,000
// articles with headings, goods receipts, customer orders, staff (among them the client's
// default login) and a few hundred movements. Throws std::runtime_error.
void fillDemoDatabase(const std::filesystem::path& file);

} // namespace brelo::server
