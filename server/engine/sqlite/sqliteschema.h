#pragma once

#include "warehousetables.h"

#include <string>

struct sqlite3;

namespace brelo::server {

// The warehouse tables and their indexes, and the server's table of booking keys, as one script
// for a fresh SQLite file. Declared types carry the column kinds the server reports (NVARCHAR(n)
// text, NTEXT memo, SMALLINT int16, INT int32, FLOAT double, DATETIME date-time, BIT boolean).
std::string warehouseSchemaSql();

// The booking keys of the saves (engine/bookingkey.h): Key (unique), Ids ("401,402"), Created
// (seconds since 1970) and Digest (of the save's rows, engine/bookingdigest.h; NULL for a key
// stored by a server of schema version 5 or before). The server's own: no client statement may
// name it.
inline constexpr char kBookingKeysTable[] = "brelo_BookingKeys";

// 1: text columns COLLATE NOCASE. 2: text columns COLLATE CI_AS (kTextCollation), Password
// compared exactly. 3: the table of booking keys. 4: the ledger's headings, the stock table and
// the article search index kept in step by the file itself (sqlitederived.h). 5: the stock
// table's indexes hold the sums. 6: the booking keys keep the digest of their rows. 7: the stock
// table keeps exact sums.
constexpr int kSchemaVersion = 7;

// The whole schema of a new file: the warehouse tables, the booking keys, the derived tables and
// their triggers.
std::string newFileSchemaSql();

// Brings an open file to kSchemaVersion: a file of an earlier version gets its text columns'
// collation changed (each such table copied into its new form with its indexes and triggers made
// anew, the identity counter kept), the missing tables and indexes, and the derived data filled
// in and kept from then on, all in one transaction.
// Throws std::runtime_error naming the file when it cannot; the file is then left as it was.
// The connection must know the text collation.
void upgradeWarehouseSchema(sqlite3* db, const std::string& fileName);

} // namespace brelo::server
