/*
 * Turns UTF-8 into code points and back, so that a text can be cut by character instead of by
 * byte. decodeUtf8() goes through the bytes once, while encodeUtf8() runs appendUtf8() over a
 * range of the decoded characters. An invalid byte does not stop the decoding, but it is lost:
 * encoded again it comes out as U+FFFD.
 */
#include "utf8.h"

#include <algorithm>

namespace brelo::server {

void decodeUtf8(std::string_view text, std::vector<char32_t>* out)
{
    out->clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            out->push_back(c);
            ++i;
            continue;
        }
        // The lead byte gives the length and the top bits, each following byte six more: E2 82 AC
        // becomes 0x2, 0x82, then 0x20AC. A length left at 0 means that the byte cannot start a
        // sequence.
        int length = 0;
        char32_t value = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        }
        // A sequence cut off by the end of the text is invalid, which also keeps the loop within
        // the bytes.
        bool valid = length > 0 && i + static_cast<size_t>(length) <= n;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = bytes[i + static_cast<size_t>(k)];
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                value = (value << 6) | (next & 0x3F);
        }
        if (!valid) {
            out->push_back(0xFFFD);
            // One byte on, not `length`, so that a good character after a broken lead byte is
            // kept: C3 41 gives U+FFFD and 'A'.
            ++i;
            continue;
        }
        out->push_back(value);
        i += static_cast<size_t>(length);
    }
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encodeUtf8(const std::vector<char32_t>& chars, size_t from, size_t count)
{
    std::string out;
    // npos is handled apart because `from + count` would wrap around. A range past the end is cut,
    // and a `from` past it gives an empty text.
    const size_t end =
        count == std::string::npos ? chars.size() : std::min(chars.size(), from + count);
    for (size_t i = from; i < end; ++i)
        appendUtf8(out, chars[i]);
    return out;
}

} // namespace brelo::server
