#pragma once

#include "answerstream.h"
#include "bookingkey.h"
#include "knowntables.h"
#include "saveinserts.h"
#include "serverlimits.h"
#include "stockrequirement.h"
#include "translatedsql.h"
#include "translationcache.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brelo::server {

// Named text parameters of a statement; a missing value is null.
using Params = std::map<std::string, std::optional<std::string>>;

// Statement texts a quick run gave back (they write, or needed longer than its budget): they are
// not tried quickly again for a while, so a slow report does not spend the budget every time,
// and a lookup that was slow once, on a busy moment, gets its quick runs back.
class NotQuickStatements
{
public:
    explicit NotQuickStatements(std::chrono::seconds remembered) : m_remembered(remembered) {}
    bool contains(const std::string& text) const;
    void add(const std::string& text);

private:
    const std::chrono::seconds m_remembered;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_until;
};

// What a quick run came to: the answer, or none (and then whether the statement is a report's:
// it gave a large answer a moment ago).
struct QuickRun
{
    std::optional<std::string> answer;
    bool report = false;
};

// One tenant's warehouse database, whatever engine holds it. The layers above only ever see
// this; api/tenants.h opens the engine a location names.
class Database
{
public:
    Database() = default;
    virtual ~Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The dialect the statements must be translated into.
    virtual SqlTarget target() const = 0;
    // The database's tables with their columns, in their order; fixed once it is open.
    virtual const KnownTables& tables() const = 0;

    // Runs a statement and returns the JSON answer {"columns": ..., "rows": ...}. A statement
    // that writes needs mayWrite (else RequestError 403). With a stream in `options` a large
    // answer may go out in pieces; what is returned is then its rest (QueryAnswer).
    virtual std::string query(const TranslatedSql& sql, const Params& params, bool mayWrite,
                              const AnswerOptions& options) = 0;
    // Runs a statement that only reads, if it answers within `budget`: for a caller that must
    // not be held up longer (the event loop runs small lookups itself). Gives back nothing,
    // having changed nothing, when the statement writes or needs longer (or did so a moment
    // ago); query() then runs it. Refusals and errors are thrown as by query().
    QuickRun quickQuery(const TranslatedSql& sql, const Params& params,
                        std::chrono::microseconds budget, AnswerForm form);
    // Remembers for a while that the statement gave a large answer (one that went out in
    // pieces): its quick runs give it back at once, as a report's, and it runs on the workers
    // of reports. The engine runs it so that all of its work is done on those workers' threads
    // (PostgreSQL: through a cursor, a batch at a time).
    void noteLargeAnswer(const std::string& text);
    // Runs a statement without result; returns the rows affected.
    virtual int64_t execute(const TranslatedSql& sql, const Params& params) = 0;
    // Inserts the rows in one transaction, all or nothing; returns their new IDs. Every
    // requirement is checked in the same transaction before the rows go in; one that does not
    // hold refuses the whole save (RequestError 409, kInsufficientStockCode). With a booking key
    // (checked by checkBookingKey) the key is stored with the IDs in that transaction; a save
    // whose key is stored already writes and checks nothing and answers the stored IDs as a
    // repeat. A save whose commit has an unknown outcome is answered 503: sent again, its key
    // decides.
    virtual SaveOutcome save(const std::vector<EntityInsert>& inserts,
                             const std::vector<StockRequirement>& requirements,
                             const std::string& bookingKey) = 0;
    // Whether the database answers a small read within about `budget`, on a connection of its
    // own (so a busy pool does not make a healthy database look dead). For monitoring.
    virtual bool answers(std::chrono::milliseconds budget) = 0;

    // The translations of the statements this database was sent (its engine and tables are
    // fixed, so they hold for as long as it is open).
    TranslationCache& translations() { return m_translations; }

protected:
    // The engine's quick run of quickQuery(); none by default.
    virtual std::optional<std::string> runQuickly(const TranslatedSql& /*sql*/,
                                                  const Params& /*params*/,
                                                  std::chrono::microseconds /*budget*/,
                                                  AnswerForm /*form*/)
    {
        return std::nullopt;
    }
    // Statements not to be run quickly for a while; the engine adds those it gave back.
    NotQuickStatements& notQuick() { return m_notQuick; }
    // Whether the statement gave a large answer a moment ago (noteLargeAnswer).
    bool isReport(const std::string& text) const { return m_large.contains(text); }

private:
    NotQuickStatements m_notQuick{std::chrono::seconds(10)};
    // A report's statement runs again and again through a day; a lookup never answers that much.
    NotQuickStatements m_large{std::chrono::minutes(10)};
    TranslationCache m_translations;
};

} // namespace brelo::server
