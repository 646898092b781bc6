#pragma once

#include "translatedsql.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brelo::server {

// The translations of the statements one database was sent, by their text. The clients send the
// same few statements again and again (a search while typing, a lookup per scan), and translating
// one costs more than the engine takes to answer many of them. A translation depends on the
// statement's text and on the database's engine and tables, which are fixed once it is open: one
// cache per database, so nothing is shared between tenants or engines. Bounded in entries and in
// the length of a text kept; the entry used longest ago goes first. A statement that is refused
// is not kept: it is translated, and refused, each time.
class TranslationCache
{
public:
    static constexpr size_t kMostEntries = 512;
    static constexpr size_t kLongestText = 16 * 1024;

    using Translate = std::function<TranslatedSql(const std::string&)>;

    // The translation of `sql`, kept or made by `translate` (whose exceptions pass through).
    std::shared_ptr<const TranslatedSql> get(const std::string& sql, const Translate& translate);

private:
    using Entry = std::pair<std::string, std::shared_ptr<const TranslatedSql>>;

    std::mutex m_mutex;
    std::list<Entry> m_used; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byText;
};

} // namespace brelo::server
