#pragma once

#include <string>
#include <string_view>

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

private:
    UCollator* m_collator = nullptr;
};

// The text without the trailing blanks, which the collation does not count.
std::string_view withoutTrailingBlanks(std::string_view text);

} // namespace brelo::server
