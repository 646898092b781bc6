/*
 * Compiles a LIKE pattern into a list of elements and walks texts against it, going back to the
 * last % on a mismatch. The constructor lowers ASCII letters and notes whether the pattern is
 * plain ASCII; matches() then takes the byte walk for ASCII texts and the decoded walk, which asks
 * the collator, for the rest. Apart from matching, literalRuns() reads the same syntax again to
 * find the fixed text, and searchIndexQuery() makes an index query of it. Both readers of the
 * syntax must agree on where a set ends, or the index could drop texts that match.
 */
#include "likepattern.h"

#include "textcollation.h"
#include "utf8.h"

namespace brelo::server {

// Works in two passes: the first turns the characters into elements, the second prepares those for
// the fast comparisons. The collator is held by reference and must outlive the pattern.
LikePattern::LikePattern(std::string_view pattern, std::optional<char32_t> escape,
                         const TextCollator& collator)
    : m_collator(collator)
{
    std::vector<char32_t> p;
    decodeUtf8(pattern, &p);
    const auto element = [](Element::Kind kind, char32_t ch = 0) {
        Element e;
        e.kind = kind;
        e.ch = ch;
        return e;
    };
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = p[i];
        // The escape is tested first, so it also takes the special meaning from %, _, [ and
        // itself.
        if (escape && c == *escape) {
            if (i + 1 >= n)
                throw std::invalid_argument("the LIKE pattern ends with its escape character");
            m_elements.push_back(element(Element::Char, p[++i]));
        } else if (c == '%') {
            if (m_elements.empty() || m_elements.back().kind != Element::AnyText)
                m_elements.push_back(element(Element::AnyText));
        } else if (c == '_') {
            m_elements.push_back(element(Element::AnyChar));
        } else if (c == '[') {
            Element set = element(Element::Set);
            size_t k = i + 1;
            if (k < n && p[k] == '^') {
                set.negated = true;
                ++k;
            }
            bool closed = false;
            bool first = true;
            while (k < n) {
                char32_t item = p[k];
                // A ] in first place is a member of the set, so []a] holds ] and a.
                if (item == ']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                if (escape && item == *escape && k + 1 < n) {
                    item = p[++k];
                } else if (k + 2 < n && p[k + 1] == '-' && p[k + 2] != ']') {
                    // In [a-c] the range takes three characters at once. A - just before the
                    // closing ] fails the test above and becomes a plain member, as in [a-].
                    set.ranges.emplace_back(item, p[k + 2]);
                    k += 3;
                    continue;
                }
                set.chars.push_back(item);
                ++k;
            }
            if (!closed) {
                // The elements are left half built here; matches() tests this flag before it looks
                // at them.
                m_never = true;
                return;
            }
            m_elements.push_back(std::move(set));
            i = k;
        } else {
            m_elements.push_back(element(Element::Char, c));
        }
    }
    for (Element& e : m_elements) {
        if (e.kind == Element::Set || (e.kind == Element::Char && e.ch >= 0x80))
            m_asciiPattern = false;
        if (e.kind == Element::Char && e.ch >= 'A' && e.ch <= 'Z')
            e.ch += 'a' - 'A';
        if (e.kind != Element::Char || e.ch < 0x80)
            continue;
        for (char32_t a = 0x20; a < 0x7F; ++a) {
            if (m_collator.compareChars(e.ch, a) == 0) {
                e.ascii = a;
                break;
            }
        }
    }
}

std::vector<std::vector<char32_t>> LikePattern::literalRuns(std::string_view pattern,
                                                            std::optional<char32_t> escape)
{
    std::vector<char32_t> p;
    decodeUtf8(pattern, &p);
    // Starts with one empty run to fill. breakRun() opens another only when the last has something
    // in it, so ab%_cd gives ab and cd without an empty run between them.
    std::vector<std::vector<char32_t>> runs(1);
    const auto breakRun = [&] {
        if (!runs.back().empty())
            runs.emplace_back();
    };
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = p[i];
        if (escape && c == *escape) {
            // Unlike in the constructor, a lone escape at the end is dropped without an error.
            if (i + 1 >= n)
                break;
            runs.back().push_back(p[++i]);
        } else if (c == '%' || c == '_') {
            breakRun();
        } else if (c == '[') {
            // A set stands for one character of its own; an unclosed one matches nothing, so
            // what comes after it needs no index.
            size_t k = i + 1;
            if (k < n && p[k] == '^')
                ++k;
            bool first = true;
            bool closed = false;
            for (; k < n; ++k) {
                if (p[k] == ']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                if (escape && p[k] == *escape && k + 1 < n)
                    ++k;
            }
            breakRun();
            if (!closed)
                break;
            i = k;
        } else {
            runs.back().push_back(c);
        }
    }
    if (runs.back().empty())
        runs.pop_back();
    return runs;
}

std::string LikePattern::searchIndexQuery(std::string_view pattern, std::optional<char32_t> escape,
                                          const TextCollator& collator)
{
    std::string query;
    for (const std::vector<char32_t>& run : literalRuns(pattern, escape)) {
        // Trigrams cannot find a shorter run, so it is left out, which makes the query wider but
        // loses no match: %abc_de%fghi% asks for abc and fghi.
        if (run.size() < 3)
            continue;
        if (!query.empty())
            query += " AND ";
        query += '"';
        for (const char32_t c : run) {
            const char32_t folded = collator.searchFold(c);
            if (folded == '"')
                query += '"';
            appendUtf8(query, folded);
        }
        query += '"';
    }
    return query;
}

bool LikePattern::sameChar(const Element& element, char32_t c) const
{
    // For an ASCII text character the stored equivalent decides, without the collator. Setting bit
    // 0x20 ignores case, but it would also make @ equal to the backtick, so a character that is no
    // letter must match exactly.
    if (element.ch >= 0x80 && c < 0x80)
        return element.ascii != 0 && (element.ascii | 0x20) == (c | 0x20) &&
               (element.ascii == c || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
    return m_collator.sameChar(element.ch, c);
}

bool LikePattern::matchesOne(const Element& element, char32_t c) const
{
    switch (element.kind) {
    case Element::Char:
        return sameChar(element, c);
    case Element::AnyChar:
        return true;
    case Element::AnyText:
        return false;
    case Element::Set:
        break;
    }
    bool found = false;
    for (const char32_t item : element.chars) {
        if (m_collator.sameChar(item, c)) {
            found = true;
            break;
        }
    }
    for (size_t i = 0; !found && i < element.ranges.size(); ++i) {
        // Both ends belong to the range, and the order is the collator's, not that of the code
        // points.
        const auto [low, high] = element.ranges[i];
        found = m_collator.compareChars(low, c) <= 0 && m_collator.compareChars(c, high) <= 0;
    }
    return found != element.negated;
}

// The same walk as matches() straight over the bytes of an ASCII text; pattern letters are
// lower case already.
bool LikePattern::matchesAscii(std::string_view text) const
{
    const size_t n = text.size();
    const size_t m = m_elements.size();
    constexpr size_t none = static_cast<size_t>(-1);
    size_t ti = 0;
    size_t pi = 0;
    size_t starPattern = none;
    size_t starText = 0;
    while (ti < n) {
        if (pi < m) {
            const Element& element = m_elements[pi];
            if (element.kind == Element::AnyText) {
                starPattern = pi++;
                starText = ti;
                continue;
            }
            auto c = static_cast<unsigned char>(text[ti]);
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c + ('a' - 'A'));
            // Comparing ch without looking at the kind is enough, as a pattern with a set never
            // comes here.
            if (element.kind == Element::AnyChar || element.ch == c) {
                ++pi;
                ++ti;
                continue;
            }
        }
        if (starPattern == none)
            return false;
        // Lets the last % take one more character and tries again from there. For %ab on aab, b
        // fails against the second a, so the text resumes at index 1 and then matches.
        pi = starPattern + 1;
        ti = ++starText;
    }
    while (pi < m && m_elements[pi].kind == Element::AnyText)
        ++pi;
    return pi == m;
}

bool LikePattern::matches(std::string_view text) const
{
    if (m_never)
        return false;
    if (m_asciiPattern) {
        bool ascii = true;
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii)
            return matchesAscii(text);
    }
    // Kept between calls on a thread to save allocations; the result relies on decodeUtf8()
    // replacing the old contents.
    thread_local std::vector<char32_t> t;
    decodeUtf8(text, &t);
    const size_t n = t.size();
    const size_t m = m_elements.size();
    constexpr size_t none = static_cast<size_t>(-1);
    size_t ti = 0;
    size_t pi = 0;
    size_t starPattern = none;
    size_t starText = 0;
    // Every element but % takes exactly one character, so the last % is the only point to go
    // back to.
    while (ti < n) {
        if (pi < m && m_elements[pi].kind == Element::AnyText) {
            starPattern = pi++;
            starText = ti;
            continue;
        }
        if (pi < m && matchesOne(m_elements[pi], t[ti])) {
            ++pi;
            ++ti;
            continue;
        }
        if (starPattern == none)
            return false;
        // Also reached when the pattern is used up but text is left: %a on aa first stops after
        // one a, then % takes that a and the second one matches.
        pi = starPattern + 1;
        ti = ++starText;
    }
    while (pi < m && m_elements[pi].kind == Element::AnyText)
        ++pi;
    return pi == m;
}

} // namespace brelo::server
