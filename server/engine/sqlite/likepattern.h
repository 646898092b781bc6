#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace brelo::server {

class TextCollator;

// A LIKE pattern with SQL Server's rules: % any text, _ one character, [abc] one of a set,
// [a-c] a range, [^...] none of them, and an optional escape character that makes the next
// character plain. Characters compare as the collator does (case-insensitive, accent-sensitive);
// trailing blanks count, on both sides.
class LikePattern
{
public:
    // Throws std::invalid_argument for a pattern that ends in its escape character.
    LikePattern(std::string_view pattern, std::optional<char32_t> escape,
                const TextCollator& collator);

    bool matches(std::string_view text) const;

    // The runs of plain characters of a pattern (between %, _ and sets), in order: a text the
    // pattern matches holds each of them, character by character as the collator compares.
    static std::vector<std::vector<char32_t>> literalRuns(std::string_view pattern,
                                                          std::optional<char32_t> escape);
    // The query of the article search index (FTS5 with trigrams) for the runs of 3 characters or
    // more, folded by TextCollator::searchFold(); empty when the pattern has none, and the index
    // cannot narrow the search.
    static std::string searchIndexQuery(std::string_view pattern, std::optional<char32_t> escape,
                                        const TextCollator& collator);

private:
    struct Element
    {
        enum Kind
        {
            Char,
            AnyChar,
            AnyText,
            Set
        } kind = Char;
        char32_t ch = 0;
        // For a character outside ASCII: the printable ASCII character it equals, 0 for none,
        // so that the usual ASCII texts are matched without asking ICU.
        char32_t ascii = 0;
        bool negated = false;
        std::vector<char32_t> chars;                       // of a set
        std::vector<std::pair<char32_t, char32_t>> ranges; // of a set
    };

    bool matchesOne(const Element& element, char32_t c) const;
    bool matchesAscii(std::string_view text) const;
    bool sameChar(const Element& element, char32_t c) const;

    const TextCollator& m_collator;
    std::vector<Element> m_elements;
    bool m_never = false;       // an unclosed [ matches nothing, as on SQL Server
    bool m_asciiPattern = true; // only %, _ and ASCII characters: ASCII texts take a byte path
};

} // namespace brelo::server
