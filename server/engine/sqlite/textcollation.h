#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

struct UCollator;

namespace brelo::server {

// Compares text as a default SQL Server collation does: Unicode case-insensitive,
// accent-sensitive, trailing blanks ignored, linguistic order (ICU at secondary strength).
// One per connection: a connection is used by one thread at a time.
class TextCollator
{
public:
    TextCollator();
    ~TextCollator();
    TextCollator(const TextCollator&) = delete;
    TextCollator& operator=(const TextCollator&) = delete;

    // <0, 0, >0 for UTF-8 texts; trailing blanks do not count.
    int compare(std::string_view a, std::string_view b) const;
    // The same for two single characters, blanks included.
    int compareChars(char32_t a, char32_t b) const;
    bool sameChar(char32_t a, char32_t b) const
    {
        if (a == b)
            return true;
        if (a < 0x80 && b < 0x80)
            return (a | 0x20) == (b | 0x20) && ((a | 0x20) >= 'a' && (a | 0x20) <= 'z');
        return compareChars(a, b) == 0;
    }

    std::string upper(std::string_view text) const;
    std::string lower(std::string_view text) const;

    // One character standing for every character that compares equal to `c` (the same for all
    // of them; others may share it too): ASCII letters in lower case, a character equal to a
    // printable ASCII one as that one, ignorable characters as one code, the rest as a code of
    // the private use plane. A LIKE that matches a text matches character by character, so the
    // texts' characters mapped so hold the pattern's characters mapped so: the search index is
    // built on it.
    char32_t searchFold(char32_t c) const;
    // searchFold() of every character.
    std::string searchKey(std::string_view text) const;

private:
    std::string sortKey(const char32_t* chars, size_t count) const;

    UCollator* m_collator = nullptr;
    mutable std::unordered_map<char32_t, char32_t> m_searchFolds;
};

// The text without the trailing blanks, which the collation does not count.
std::string_view withoutTrailingBlanks(std::string_view text);

} // namespace brelo::server
