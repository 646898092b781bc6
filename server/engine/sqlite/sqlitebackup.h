#pragma once

#include <filesystem>

namespace brelo::server {

// Copies the SQLite database `source` to `target` with SQLite's online backup while servers
// keep reading and writing it: the copy is the database as of one moment, in one file (rollback
// journal, no WAL beside it), with the source's file mode, and passed the integrity check before
// it replaces a `target` that exists. Returns the copy's pages. Throws std::runtime_error.
int backupSqliteFile(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace brelo::server
