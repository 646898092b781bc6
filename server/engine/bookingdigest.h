#pragma once

#include "saveinserts.h"

#include <string>
#include <vector>

namespace brelo::server {

// What a save books, as the key table keeps it beside the key (bookingkey.h): SHA-256 over a
// canonical form of its checked inserts, as 64 lower-case hex digits. The form names each
// insert's table and its columns (by their upper-case names, in the order of those names) with
// each value in the form its column takes, every part with its length, so that two saves have
// one digest exactly when they write the same rows: the order of the members of "values", a
// table or column written in other letter case, 5 or 5.0 for a FLOAT and a blank or a T in a
// date-time change nothing; a column left out and one given as null differ.
std::string bookingDigest(const std::vector<CheckedInsert>& inserts);

} // namespace brelo::server
