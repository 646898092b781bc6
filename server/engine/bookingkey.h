#pragma once

#include "requesterror.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace brelo::server {

// A save's booking key: the client's name for one booking attempt, sent again with the save
// when its answer was lost. Each engine stores the key with the save's IDs and the digest of its
// rows (bookingdigest.h) in the save's own transaction, under a unique constraint, and answers a
// save whose key is stored for the same rows with those IDs instead of writing it again; the same
// key with other rows is refused (keyOfAnotherBooking()). A key stored without a digest (by a
// server before digests were kept) is answered with its IDs whatever the rows, until it is pruned.

// A key is 16 to 64 letters, digits, '-' and '_' (the client sends 32 hex digits); anything
// else is refused (RequestError 400).
void checkBookingKey(const std::string& key);

// Keys are kept at least this long, then pruned.
inline constexpr std::chrono::hours kBookingKeysKept{7 * 24};

// When an engine's writer prunes the old keys: at its first save and then once an hour.
class BookingKeyPruning
{
public:
    // True when a prune is due; the next is then an hour away.
    bool due();

private:
    std::chrono::steady_clock::time_point m_next{};
};

// The marker of the refusal of a key that is stored for other rows.
inline constexpr const char* kKeyOfAnotherBookingCode = "keyOfAnotherBooking";

// The refusal of a save whose key is stored with the digest of other rows (409,
// kKeyOfAnotherBookingCode): nothing of it is written.
RequestError keyOfAnotherBooking();

// Whether a save whose key is stored with `storedDigest` (empty: none) is the same save as one
// with `digest`, and so answered as its repeat.
bool sameBooking(const std::string& storedDigest, const std::string& digest);

// What a save answers: its IDs, and whether they are those stored under its key (a repeat that
// wrote nothing).
struct SaveOutcome
{
    std::vector<int64_t> ids;
    bool repeated = false;
};

// The IDs as a key table keeps them in a text ("401,402"), and back.
std::string idsText(const std::vector<int64_t>& ids);
std::vector<int64_t> idsFromText(const std::string& text);

} // namespace brelo::server
