/*
 * Holds the rules for booking keys that do not depend on an engine: which keys are accepted, when
 * a stored key means a repeat, when pruning is due, and how IDs are kept as text. Only
 * BookingKeyPruning has state.
 */
#include "bookingkey.h"

#include <cstdlib>

namespace brelo::server {

void checkBookingKey(const std::string& key)
{
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    };
    if (key.size() < 16 || key.size() > 64)
        throw RequestError(400, "\"key\" must have 16 to 64 characters");
    for (const char c : key) {
        if (!allowed(c))
            throw RequestError(400, "\"key\" may hold letters, digits, '-' and '_' only");
    }
}

RequestError keyOfAnotherBooking()
{
    return RequestError(409, "Dieser Buchungsschlüssel gehört zu einer anderen Buchung",
                        kKeyOfAnotherBookingCode);
}

bool sameBooking(const std::string& storedDigest, const std::string& digest)
{
    return storedDigest.empty() || storedDigest == digest;
}

bool BookingKeyPruning::due()
{
    const auto now = std::chrono::steady_clock::now();
    // m_next starts at the clock's epoch, so the first call is due. No lock guards it: calls must
    // not overlap.
    if (now < m_next)
        return false;
    m_next = now + std::chrono::hours(1);
    return true;
}

std::string idsText(const std::vector<int64_t>& ids)
{
    std::string text;
    for (const int64_t id : ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return text;
}

std::vector<int64_t> idsFromText(const std::string& text)
{
    std::vector<int64_t> ids;
    const char* at = text.c_str();
    // For "401,402" strtoll stops at the comma and the next round starts behind it; an empty text
    // gives no IDs.
    while (*at) {
        char* end = nullptr;
        ids.push_back(std::strtoll(at, &end, 10));
        if (end == at)
            break;
        at = *end == ',' ? end + 1 : end;
    }
    return ids;
}

} // namespace brelo::server
