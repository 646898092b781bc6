/*
 * Writes the checked inserts into one byte string and hashes that. Inserts count in the order
 * given, while the columns of each are sorted by name first. Digests are stored and compared with
 * later ones, so a change to this form would make a repeated save look like another booking.
 */
#include "bookingdigest.h"

#include "asciitext.h"

#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <numeric>

namespace brelo::server {

namespace {

// "AB" with tag K becomes "K2:AB". The length in bytes keeps neighbours apart: without it "AB",
// "C" and "A", "BC" could run together.
void appendPart(std::string& form, char tag, std::string_view text)
{
    form += tag;
    form += std::to_string(text.size());
    form += ':';
    form += text;
}

void appendValue(std::string& form, const SqlValue& value)
{
    // A bare N, so null differs from an empty text, which gives "S0:".
    if (value.isNull()) {
        form += 'N';
    } else if (value.isInteger()) {
        appendPart(form, 'I', std::to_string(value.integer()));
    } else if (value.isReal()) {
        // The shortest text that reads back as the same double.
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, value.real()).ptr;
        appendPart(form, 'R', std::string_view(digits, static_cast<size_t>(end - digits)));
    } else {
        appendPart(form, 'S', value.text());
    }
}

} // namespace

std::string bookingDigest(const std::vector<CheckedInsert>& inserts)
{
    std::string form;
    for (const CheckedInsert& insert : inserts) {
        appendPart(form, 'T', asciiUpper(insert.table->name));
        // Sorts positions instead of the columns, so names[k] and values[k] stay a pair: for
        // Menge, Lager the order becomes 1, 0.
        std::vector<size_t> order(insert.columns.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::vector<std::string> names;
        names.reserve(insert.columns.size());
        for (const KnownColumn* column : insert.columns)
            names.push_back(asciiUpper(column->name));
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return names[a] < names[b]; });
        form += 'C';
        form += std::to_string(order.size());
        for (const size_t k : order) {
            appendPart(form, 'K', names[k]);
            appendValue(form, insert.values[k]);
        }
    }
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(form.data()), form.size(), hash);
    static const char kHex[] = "0123456789abcdef";
    std::string digest;
    digest.reserve(2 * sizeof hash);
    // High half first: the byte 0xA7 gives "a7".
    for (const unsigned char byte : hash) {
        digest += kHex[byte >> 4];
        digest += kHex[byte & 15];
    }
    return digest;
}

} // namespace brelo::server
