#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace brelo::server {

// Upper and lower case of ASCII letters only: SQL keywords and the names of tables and columns.
inline std::string asciiUpper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

inline std::string asciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whether two names are equal but for the case of ASCII letters; no copy is made.
inline bool asciiEqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

// `text` between two `quote` characters, each quote inside it doubled: a name ("...") or a text
// literal ('...') of SQL.
inline std::string sqlQuoted(std::string_view text, char quote)
{
    std::string result(1, quote);
    for (const char c : text) {
        result += c;
        if (c == quote)
            result += quote;
    }
    result += quote;
    return result;
}

} // namespace brelo::server
