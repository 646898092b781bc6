/*
 * Looks a statement up by its text and translates it only when no translation is kept; the list
 * holds the entries in order of use, the map points into it, and one mutex guards both.
 */
#include "translationcache.h"

namespace brelo::server {

std::shared_ptr<const TranslatedSql> TranslationCache::get(const std::string& sql,
                                                           const Translate& translate)
{
    if (sql.size() > kLongestText)
        return std::make_shared<const TranslatedSql>(translate(sql));
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_byText.find(sql);
        if (found != m_byText.end()) {
            // splice() moves the entry without copying it, so the iterator kept in m_byText stays
            // valid.
            m_used.splice(m_used.begin(), m_used, found->second);
            return found->second->second;
        }
    }
    // Translated outside the lock: another request's statement need not wait for it.
    auto translated = std::make_shared<const TranslatedSql>(translate(sql));
    std::lock_guard lock(m_mutex);
    if (m_byText.count(sql))
        return translated; // another request kept the same meanwhile
    m_used.emplace_front(sql, translated);
    m_byText.emplace(sql, m_used.begin());
    if (m_used.size() > kMostEntries) {
        // The map's entry goes first: its key is read from the list entry that pop_back()
        // destroys.
        m_byText.erase(m_used.back().first);
        m_used.pop_back();
    }
    return translated;
}

} // namespace brelo::server
