/*
 * Decides from two memories of statement texts whether a quick run is worth trying, and hands the
 * remaining statements to the engine's runQuickly().
 */
#include "database.h"

namespace brelo::server {

namespace {

constexpr size_t kMostNotQuick = 256;

} // namespace

bool NotQuickStatements::contains(const std::string& text) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_until.find(text);
    return found != m_until.end() && std::chrono::steady_clock::now() < found->second;
}

void NotQuickStatements::add(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    // Forgets all texts at once when full, which bounds the memory without tracking ages.
    if (m_until.size() >= kMostNotQuick)
        m_until.clear();
    m_until[text] = std::chrono::steady_clock::now() + m_remembered;
}

void Database::noteLargeAnswer(const std::string& text)
{
    m_large.add(text);
}

QuickRun Database::quickQuery(const TranslatedSql& sql, const Params& params,
                              std::chrono::microseconds budget, AnswerForm form)
{
    // Asked first, so a text held in both memories is still reported as a report's.
    if (m_large.contains(sql.text))
        return QuickRun{std::nullopt, true};
    if (m_notQuick.contains(sql.text))
        return {};
    return QuickRun{runQuickly(sql, params, budget, form), false};
}

} // namespace brelo::server
