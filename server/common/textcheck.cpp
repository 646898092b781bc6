/*
 * Checks text for UTF-8 and control characters and prepares it for the log. isValidUtf8 and
 * escapeForLog both rely on sequenceAt, so they agree on what is well formed: the first stops at a
 * bad sequence, the second writes it out in hex and goes on.
 */
#include "textcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace brelo::server {

namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0.
size_t sequenceAt(std::string_view text, size_t at, uint32_t* codePoint)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    // C0 and C1 could only start overlong forms, and F5 and above would lie past U+10FFFF, so none
    // of them is taken as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Needs `at` inside the text, or the subtraction would wrap. A sequence cut off by the end is
    // malformed.
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    // `least` catches the overlong forms that the lead byte alone lets through, such as E0 80 80.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        // Plain ASCII runs are the common case: eight bytes at a time.
        if (text.size() - at >= 8) {
            uint64_t eight = 0;
            // Copied because the position may not be aligned for a uint64_t. The mask tests the
            // top bit of each byte, so byte order does not matter.
            std::memcpy(&eight, text.data() + at, 8);
            if ((eight & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = sequenceAt(text, at, &codePoint);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

size_t findForbiddenControl(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of multi-byte UTF-8 sequences are 0x80 or above and never match.
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            return i;
    }
    return std::string_view::npos;
}

std::string escapeForLog(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](unsigned char c) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
        out += buffer;
    };
    size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\\') {
            // Doubled, so a literal \x0A in the input can be told from an escaped line feed.
            out += "\\\\";
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = sequenceAt(text, at, &codePoint);
        // A malformed sequence costs one byte only, so decoding resumes at the next byte and valid
        // text after it stays readable.
        if (length == 0 || codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
            // A C1 control is two bytes in UTF-8; both are written out.
            const size_t count = length == 0 ? 1 : length;
            for (size_t i = 0; i < count; ++i)
                hex(static_cast<unsigned char>(text[at + i]));
            at += count;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace brelo::server
