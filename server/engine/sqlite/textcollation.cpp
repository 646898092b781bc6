/*
 * Compares, folds and case-maps UTF-8 text the way the SQL functions and the collation need it. A
 * comparison drops trailing blanks, then uses a rank table if both texts are printable ASCII and
 * otherwise asks ICU. The rank table and the base collator are built once per process and shared,
 * while each TextCollator owns a clone of the base and a cache of folded characters. Search keys
 * are built character by character from ICU sort keys, so they follow the same strength as the
 * comparison. Case mapping uses no collator at all.
 */
#include "textcollation.h"

#include "utf8.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>

namespace brelo::server {

namespace {

// Printable ASCII characters have one primary weight each and nothing at the secondary level,
// so for texts made of them only, comparing their primary ranks gives ICU's answer without
// calling it. Control characters are ignorable for ICU and take the slow path.
struct AsciiRanks
{
    std::array<unsigned char, 128> rank{}; // 0: take ICU
};

const AsciiRanks& asciiRanks()
{
    static AsciiRanks ranks;
    static std::once_flag once;
    // Runs once for all threads. If ICU cannot open the collator the table stays all zero and is
    // not tried again; plainAscii then refuses any text that is not empty, and comparisons go to
    // ICU.
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* primary = ucol_open("", &status);
        if (U_FAILURE(status))
            return;
        // At primary strength case does not count, so "a" and "A" compare equal and get the same
        // rank below.
        ucol_setStrength(primary, UCOL_PRIMARY);
        std::array<char, 95> chars{};
        for (int i = 0; i < 95; ++i)
            chars[static_cast<size_t>(i)] = static_cast<char>(0x20 + i);
        auto cmp = [&](char a, char b) {
            UErrorCode s = U_ZERO_ERROR;
            return ucol_strcollUTF8(primary, &a, 1, &b, 1, &s);
        };
        std::sort(chars.begin(), chars.end(), [&](char a, char b) { return cmp(a, b) < 0; });
        // Starts at 1 because 0 marks a character without a rank. There are at most 95 ranks,
        // which fits an unsigned char.
        unsigned char rank = 1;
        for (size_t i = 0; i < chars.size(); ++i) {
            // The rank rises only where the sorted neighbours differ, so characters that ICU holds
            // equal share one.
            if (i > 0 && cmp(chars[i - 1], chars[i]) != 0)
                ++rank;
            ranks.rank[static_cast<unsigned char>(chars[i])] = rank;
        }
        ucol_close(primary);
    });
    return ranks;
}

bool plainAscii(std::string_view text, const AsciiRanks& ranks)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The range test has to come first, as the table has only 128 entries.
        if (byte >= 0x80 || ranks.rank[byte] == 0)
            return false;
    }
    return true;
}

// Both texts must be plain ASCII.
int compareAscii(std::string_view a, std::string_view b, const AsciiRanks& ranks)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ra = ranks.rank[static_cast<unsigned char>(a[i])];
        const unsigned char rb = ranks.rank[static_cast<unsigned char>(b[i])];
        if (ra != rb)
            return ra < rb ? -1 : 1;
    }
    // All shared positions are equal here, so the shorter text is a prefix and sorts first: "ab"
    // comes before "ABC".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// SQL Server maps case character by character: "ß" stays "ß" in UPPER.
std::string caseMapped(std::string_view text, bool toUpper)
{
    std::vector<char32_t> chars;
    decodeUtf8(text, &chars);
    std::string result;
    // Only an estimate, since a mapped character can need a different number of bytes.
    result.reserve(text.size());
    for (const char32_t c : chars) {
        // The simple mappings give exactly one character for each one, so the number of characters
        // never changes.
        const auto mapped = static_cast<uint32_t>(toUpper ? u_toupper(static_cast<UChar32>(c))
                                                          : u_tolower(static_cast<UChar32>(c)));
        appendUtf8(result, static_cast<char32_t>(mapped));
    }
    return result;
}

// The root collation at secondary strength, with "ß" equal to "ss" as on SQL Server (the
// Unicode default makes them differ by more than case). Built once; each connection clones it.
const UCollator* baseCollator()
{
    static UCollator* base = [] {
        // The rules place "ß" and "ẞ" only a tertiary step away from "ss" and "SS". The collator
        // is opened at secondary strength, which ignores tertiary differences, so "Straße" equals
        // "STRASSE".
        static const UChar rules[] = u"&ss<<<\u00DF&SS<<<\u1E9E";
        UErrorCode status = U_ZERO_ERROR;
        UParseError error{};
        UCollator* collator =
            ucol_openRules(rules, -1, UCOL_DEFAULT, UCOL_SECONDARY, &error, &status);
        // If this throws, the static stays uninitialised and the next call tries again.
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("cannot build the ICU collator: ") +
                                     u_errorName(status));
        return collator;
    }();
    return base;
}

} // namespace

std::string_view withoutTrailingBlanks(std::string_view text)
{
    // Only the space character is trimmed; tabs and no-break spaces stay. The returned view points
    // into the caller's buffer.
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

TextCollator::TextCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    // The clone belongs to this object and is closed in its destructor; the base is shared and
    // must stay open.
    m_collator = ucol_clone(baseCollator(), &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("cannot open the ICU collator: ") +
                                 u_errorName(status));
    // Builds the shared table now, so that later comparisons only read it.
    asciiRanks();
}

TextCollator::~TextCollator()
{
    ucol_close(m_collator);
}

int TextCollator::compare(std::string_view a, std::string_view b) const
{
    // Trimming comes before either path, so both treat "a" and "a  " as equal.
    a = withoutTrailingBlanks(a);
    b = withoutTrailingBlanks(b);
    const AsciiRanks& ranks = asciiRanks();
    if (plainAscii(a, ranks) && plainAscii(b, ranks))
        return compareAscii(a, b, ranks);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(m_collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    // Falls back to byte order when ICU reports an error. The value can then be any negative or
    // positive number, so callers may use only its sign.
    if (U_FAILURE(status))
        return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// Takes single characters, so a blank counts here, unlike at the end of a text in compare, and "ß"
// cannot be matched with the two characters of "ss".
int TextCollator::compareChars(char32_t a, char32_t b) const
{
    UChar ua[2];
    UChar ub[2];
    auto encode = [](char32_t c, UChar* out) {
        if (c < 0x10000) {
            out[0] = static_cast<UChar>(c);
            return 1;
        }
        // Splits a character above U+FFFF into a surrogate pair: U+1F600 leaves 0xF600, which
        // gives 0xD83D and 0xDE00.
        c -= 0x10000;
        out[0] = static_cast<UChar>(0xD800 + (c >> 10));
        out[1] = static_cast<UChar>(0xDC00 + (c & 0x3FF));
        return 2;
    };
    const int la = encode(a, ua);
    const int lb = encode(b, ub);
    const UCollationResult result = ucol_strcoll(m_collator, ua, la, ub, lb);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// Texts that ICU holds equal at the collator's strength get identical bytes, so keys can stand in
// for comparisons, as in the map of searchFold. Trailing blanks are not removed here.
std::string TextCollator::sortKey(const char32_t* chars, size_t count) const
{
    std::u16string units;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = chars[i];
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (c >> 10));
            units += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    const auto* source = reinterpret_cast<const UChar*>(units.data());
    const auto length = static_cast<int32_t>(units.size());
    std::string key(64, '\0');
    int32_t size =
        ucol_getSortKey(m_collator, source, length, reinterpret_cast<uint8_t*>(key.data()),
                        static_cast<int32_t>(key.size()));
    // ICU returns the size it needs even when the buffer is too small, so a second call with that
    // size gets the whole key.
    if (size > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(size));
        size = ucol_getSortKey(m_collator, source, length, reinterpret_cast<uint8_t*>(key.data()),
                               size);
    }
    // Cuts off the unused part of the buffer; a size of 0, which ICU returns on failure, leaves an
    // empty key.
    key.resize(static_cast<size_t>(std::max(size, 0)));
    return key;
}

char32_t TextCollator::searchFold(char32_t c) const
{
    // Printable ASCII is answered without ICU or the cache: letters become lower case and the rest
    // stays as it is.
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    if (c >= 0x20 && c < 0x7F)
        return c;
    // This const method changes the cache without a lock, so one TextCollator must not be used by
    // two threads at once.
    const auto cached = m_searchFolds.find(c);
    if (cached != m_searchFolds.end())
        return cached->second;

    // The sort keys of the printable ASCII characters and of the empty text: the same for every
    // clone of the base collator.
    struct Known
    {
        std::unordered_map<std::string, char32_t> ascii;
        std::string empty;
    };
    static const Known known = [this] {
        Known result;
        for (char32_t a = 0x20; a < 0x7F; ++a) {
            const char32_t folded = a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a;
            // "A" and "a" have the same key at this strength. emplace keeps the first one, which
            // does no harm because both carry "a".
            result.ascii.emplace(sortKey(&a, 1), folded);
        }
        result.empty = sortKey(nullptr, 0);
        return result;
    }();
    // Results outside ASCII lie in a private use plane, where they cannot be mistaken for a
    // printable ASCII character. This first value stands for characters whose key equals that of
    // the empty text, such as U+0001.
    constexpr char32_t kIgnorable = 0xF0000;
    const std::string key = sortKey(&c, 1);
    char32_t folded = kIgnorable;
    // A character that differs from an ASCII one only at the tertiary level folds to it: fullwidth
    // "Ａ" becomes "a". "é" differs at the secondary level and gets a hashed value instead.
    if (const auto ascii = known.ascii.find(key); ascii != known.ascii.end()) {
        folded = ascii->second;
    } else if (key != known.empty) {
        uint32_t hash = 2166136261u; // FNV-1a
        for (const char byte : key)
            hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
        // Gives values from 0xF0001 to 0xFFFF0, clear of kIgnorable and of the noncharacters at
        // the end of the plane. Equal keys always give equal values, but different keys can
        // collide, so equal folds do not prove equal characters. Changing the formula makes stored
        // search keys disagree with new ones.
        folded = kIgnorable + 1 + hash % 0xFFF0;
    }
    // Keeps the cache bounded; dropping it costs only time, as each fold can be worked out again.
    if (m_searchFolds.size() > 4096)
        m_searchFolds.clear();
    m_searchFolds.emplace(c, folded);
    return folded;
}

std::string TextCollator::searchKey(std::string_view text) const
{
    std::vector<char32_t> chars;
    decodeUtf8(text, &chars);
    std::string key;
    key.reserve(text.size());
    // Each character yields exactly one, ignorable ones included, so positions in the key match
    // positions in the text. "AB" followed by U+0001 becomes "ab" followed by U+F0000.
    for (const char32_t c : chars)
        appendUtf8(key, searchFold(c));
    return key;
}

std::string TextCollator::upper(std::string_view text) const
{
    return caseMapped(text, true);
}

std::string TextCollator::lower(std::string_view text) const
{
    return caseMapped(text, false);
}

} // namespace brelo::server
