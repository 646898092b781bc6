// SQL Server's text functions on SQLite: characters counted as code points, compared as the
// collation does.

#include "functionsupport.h"

#include "textcollation.h"
#include "utf8.h"

#include <algorithm>
#include <limits>

namespace brelo::server::sqlitefunctions {

namespace {

// Needs the function table registered with a TextCollator as its user data: charindex and replace
// use the pointer without checking it.
TextCollator* collatorOf(sqlite3_context* context)
{
    return static_cast<TextCollator*>(sqlite3_user_data(context));
}

// Where `needle` starts in `haystack` at or after `from`, comparing as the collation does
// character by character; npos when nowhere.
size_t findChars(const TextCollator& collator, const std::vector<char32_t>& haystack,
                 const std::vector<char32_t>& needle, size_t from)
{
    // An empty needle counts as not found, so CHARINDEX of an empty text gives 0 and REPLACE has
    // to deal with that case before it searches.
    if (needle.empty() || needle.size() > haystack.size())
        return std::string::npos;
    // Positions are character indexes, not bytes. Looking for "an" in "banana" from 2 skips the
    // match at 1 and returns 3. A `from` past the last possible start never enters the loop and
    // gives npos.
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        size_t k = 0;
        // Characters are paired one to one, so a match is always exactly as long as the needle.
        // replaceFunction relies on that when it steps over a match.
        while (k < needle.size() && collator.sameChar(haystack[i + k], needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

void concatFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    std::string result;
    for (int i = 0; i < argc; ++i) {
        // NULL arguments are left out instead of making the result NULL: concat('a', NULL, 'b') is
        // "ab", and NULLs alone give an empty text. Floating-point values go through floatText, so
        // their spelling is decided there and not by SQLite's own conversion.
        if (sqlite3_value_type(argv[i]) == SQLITE_FLOAT)
            result += floatText(sqlite3_value_double(argv[i]));
        else if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            result += textOf(argv[i]);
    }
    resultText(context, result);
}

void leftRight(sqlite3_context* context, sqlite3_value** argv, bool left)
{
    if (anyNull(2, argv))
        return sqlite3_result_null(context);
    const int64_t count = sqlite3_value_int64(argv[1]);
    // Must come before the cast below, where a negative count would turn into a huge unsigned one.
    if (count < 0)
        return resultError(context,
                           std::string("invalid length passed to ") + (left ? "LEFT" : "RIGHT"));
    const auto chars = charsOf(argv[0]);
    // Capping at the text's length keeps the start for RIGHT from going below zero. For "abcde",
    // RIGHT 2 starts at 5 - 2 = 3 and gives "de"; with a count of 9, n is 5 and the whole text
    // comes back.
    const size_t n = std::min(chars.size(), static_cast<size_t>(count));
    resultText(context, encodeUtf8(chars, left ? 0 : chars.size() - n, n));
}

void substringFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const int64_t start = sqlite3_value_int64(argv[1]);
    const int64_t length = sqlite3_value_int64(argv[2]);
    // Only a negative length is an error. A length of zero makes the range empty and ends in the
    // empty text further down.
    if (length < 0)
        return resultError(context, "invalid length passed to SUBSTRING");
    const auto chars = charsOf(argv[0]);
    // Positions before the first character count but yield nothing.
    const int64_t end = start + length; // exclusive, 1-based
    // SUBSTRING('hello', 0, 3) has end 3 and from 1, so two characters are left: "he".
    // SUBSTRING('hello', 2, 3) has end 5 and from 2, which gives "ell".
    const int64_t from = std::max<int64_t>(start, 1);
    // A range wholly before or after the text gives an empty text, not NULL. Past this test from -
    // 1 is a valid index into chars.
    if (end <= from || from > static_cast<int64_t>(chars.size()))
        return resultText(context, std::string());
    resultText(context,
               encodeUtf8(chars, static_cast<size_t>(from - 1), static_cast<size_t>(end - from)));
}

void charindexFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(context);
    const auto needle = charsOf(argv[0]);
    const auto haystack = charsOf(argv[1]);
    // The start is 1-based and optional; zero and negative values mean the beginning.
    int64_t start = argc == 3 ? sqlite3_value_int64(argv[2]) : 1;
    if (start < 1)
        start = 1;
    // The index found counts from the beginning of the whole text, whatever the start was.
    // CHARINDEX('an', 'banana', 3) searches from index 2, finds 3 and returns 4; 0 is left to mean
    // "not found".
    const size_t found =
        findChars(*collatorOf(context), haystack, needle, static_cast<size_t>(start - 1));
    sqlite3_result_int64(context, found == std::string::npos ? 0 : static_cast<int64_t>(found) + 1);
}

void replaceFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(3, argv))
        return sqlite3_result_null(context);
    const auto haystack = charsOf(argv[0]);
    const auto needle = charsOf(argv[1]);
    const auto replacement = charsOf(argv[2]);
    // With nothing to look for, the text goes back as it came, without being decoded and encoded
    // again.
    if (needle.empty())
        return resultText(context, std::string(textOf(argv[0])));
    std::vector<char32_t> result;
    size_t i = 0;
    for (;;) {
        const size_t found = findChars(*collatorOf(context), haystack, needle, i);
        if (found == std::string::npos)
            break;
        // Copies the stretch between the previous match and this one from the original, so its
        // case stays as it was even though the search follows the collation.
        result.insert(result.end(), haystack.begin() + static_cast<long>(i),
                      haystack.begin() + static_cast<long>(found));
        result.insert(result.end(), replacement.begin(), replacement.end());
        // The search goes on behind the match in the original text, so inserted text is never
        // searched again. REPLACE('aaa', 'aa', 'a') matches at 0, goes on at 2 and gives "aa". The
        // needle is not empty here, so each round moves forward and the loop ends.
        i = found + needle.size();
    }
    // The rest after the last match, or the whole text when there was none, as i is then still 0.
    result.insert(result.end(), haystack.begin() + static_cast<long>(i), haystack.end());
    resultText(context, encodeUtf8(result));
}

void reverseFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (anyNull(1, argv))
        return sqlite3_result_null(context);
    auto chars = charsOf(argv[0]);
    // Whole code points are swapped, so multi-byte characters stay intact, but a combining mark
    // ends up before the letter it followed.
    std::reverse(chars.begin(), chars.end());
    resultText(context, encodeUtf8(chars));
}

void replicate(sqlite3_context* context, const std::string& unit, int64_t count)
{
    // A negative count gives NULL here, where LEFT, RIGHT and SUBSTRING raise an error for a
    // negative length. A count of zero gives an empty text.
    if (count < 0)
        return sqlite3_result_null(context);
    // The bound is in UTF-8 bytes, not characters: a two-byte "é" repeated 16000 times makes 32000
    // and still passes.
    if (unit.size() * static_cast<size_t>(count) > 8000 * 4)
        return resultError(context, "REPLICATE/SPACE: the result is too long");
    std::string result;
    for (int64_t i = 0; i < count; ++i)
        result += unit;
    resultText(context, result);
}

void datalengthFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // The size follows the type SQLite holds the value in, not a declared column type.
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return sqlite3_result_null(context);
    case SQLITE_INTEGER: {
        const int64_t value = sqlite3_value_int64(argv[0]);
        // An integer counts as four bytes when it fits 32 bits and as eight otherwise: 5 gives 4,
        // 3000000000 gives 8.
        const bool small = value >= std::numeric_limits<int32_t>::min() &&
                           value <= std::numeric_limits<int32_t>::max();
        return sqlite3_result_int64(context, small ? 4 : 8);
    }
    case SQLITE_FLOAT:
        return sqlite3_result_int64(context, 8);
    case SQLITE_BLOB:
        return sqlite3_result_int64(context, sqlite3_value_bytes(argv[0]));
    default: {
        // Text columns are NVARCHAR: two bytes per UTF-16 code unit, trailing blanks included.
        int64_t units = 0;
        for (const char c : textOf(argv[0])) {
            const auto byte = static_cast<unsigned char>(c);
            // Every byte that is not a continuation byte starts a character and counts as one
            // unit; the lead byte of a four-byte sequence counts once more below, for the
            // surrogate pair. "é " is two units and so 4 bytes.
            if ((byte & 0xC0) != 0x80)
                ++units;
            if ((byte & 0xF8) == 0xF0)
                ++units;
        }
        return sqlite3_result_int64(context, units * 2);
    }
    }
}

} // namespace

std::vector<Entry> stringFunctions()
{
    // SQLite picks a function by name and argument count, so charindex needs an entry for each
    // form, while -1 lets concat take any number of arguments. An entry named like a built-in
    // function, such as replace, takes its place on the connection.
    return {
        {"concat", -1, concatFunction},
        {"sqlserver_left", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { leftRight(c, v, true); }},
        {"sqlserver_right", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) { leftRight(c, v, false); }},
        {"substring", 3, substringFunction},
        {"charindex", 2, charindexFunction},
        {"charindex", 3, charindexFunction},
        {"replace", 3, replaceFunction},
        {"reverse", 1, reverseFunction},
        {"replicate", 2,
         [](sqlite3_context* c, int, sqlite3_value** v) {
             if (anyNull(2, v))
                 return sqlite3_result_null(c);
             replicate(c, std::string(textOf(v[0])), sqlite3_value_int64(v[1]));
         }},
        {"space", 1,
         [](sqlite3_context* c, int, sqlite3_value** v) {
             if (anyNull(1, v))
                 return sqlite3_result_null(c);
             // A blank is one byte, so the bound in replicate allows 32000 of them.
             replicate(c, " ", sqlite3_value_int64(v[0]));
         }},
        {"datalength", 1, datalengthFunction},
    };
}

} // namespace brelo::server::sqlitefunctions
