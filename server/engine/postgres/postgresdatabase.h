#pragma once

#include "database.h"
#include "valueformat.h"
#include "writequeue.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brelo::server {

// One tenant's PostgreSQL database. Holds no state of its own beyond a pool of connections, so
// any number of servers can share the database. Client statements run as the role brelo_rw
// (brelo_ro for read-only users), which may only read and write the warehouse tables; a save is
// committed together with the saves that queued meanwhile (one transaction, one round trip), its
// stock checks serialised per article and shelf location by an advisory lock.
class PostgresDatabase final : public Database
{
public:
    // `connection` is a libpq connection string. Throws std::runtime_error when the database
    // cannot be reached or holds no warehouse tables.
    PostgresDatabase(std::string connection, const Limits& limits);
    ~PostgresDatabase() override;

    // Creates or brings up to date the warehouse tables, the functions of schema brelo and the
    // roles brelo_rw and brelo_ro; run as the database's owner. Throws std::runtime_error.
    static void create(const std::string& connection);

    const KnownTables& tables() const override { return m_tables; }
    SqlTarget target() const override { return SqlTarget::PostgreSql; }
    std::string query(const TranslatedSql& sql, const Params& params, bool mayWrite,
                      const AnswerOptions& options) override;
    int64_t execute(const TranslatedSql& sql, const Params& params) override;
    bool answers(std::chrono::milliseconds budget) override;
    SaveOutcome save(const std::vector<EntityInsert>& inserts,
                     const std::vector<StockRequirement>& requirements,
                     const std::string& bookingKey) override;

    struct Connection;

private:
    struct Pool;
    class Lease;
    struct SaveStatement
    {
        std::string sql;
        std::vector<std::optional<std::string>> values;
    };
    struct SaveJob
    {
        std::vector<SaveStatement> statements;
        // The claim of the booking key and the stock checks come first; then one insert each.
        size_t checks = 0;
        std::string bookingKey;
        std::string digest; // of the rows, stored with the key
        std::promise<SaveOutcome> done;
    };

    // On a connection of its own that may only read and stops statements after the budget.
    std::optional<std::string> runQuickly(const TranslatedSql& sql, const Params& params,
                                          std::chrono::microseconds budget,
                                          AnswerForm form) override;
    void saveLoop();
    void pruneBookingKeys();

    std::unique_ptr<Connection> openConnection(bool readOnly, bool quick = false) const;
    std::string runQuery(Connection& connection, const TranslatedSql& sql, const Params& params,
                         const AnswerOptions& options) const;
    void loadColumns(Connection& connection);

    std::string m_connection;
    Limits m_limits;
    std::unique_ptr<Pool> m_writers;
    std::unique_ptr<Pool> m_readers; // for read-only users
    // For quick runs; never waited for: a quick run without a free one is given back, and the
    // next query() opens one.
    std::unique_ptr<Pool> m_quick;
    std::atomic<bool> m_quickWanted{false};
    std::atomic<int> m_quickBudgetMs{1};
    // The warehouse tables, each with all its columns.
    KnownTables m_tables;
    // Whether the database has brelo.sqlserver_like_plain (TranslatedSql::plainLike); one made
    // by an earlier version has not until create-database.
    bool m_plainLike = false;
    WriteQueue<SaveJob> m_saves;
    BookingKeyPruning m_keyPruning; // the save thread's
    std::thread m_saveThread;
};

} // namespace brelo::server
