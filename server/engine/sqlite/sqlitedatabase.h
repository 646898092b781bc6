#pragma once

#include "database.h"
#include "writequeue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace brelo::server {

class WalCheckpointer;

// One tenant's SQLite file. Reads run on a pool of connections; every write goes through one
// writer thread that commits the writes that queued meanwhile in one transaction, each in a
// savepoint of its own, and answers them after the commit (WAL, synchronous=FULL); the log is
// copied back into the file on a thread of its own (walcheckpointer.h).
class SqliteDatabase final : public Database
{
public:
    SqliteDatabase(std::filesystem::path file, const Limits& limits);
    ~SqliteDatabase() override;

    // Creates a new file holding the warehouse schema only. Throws std::runtime_error.
    static void createFile(const std::filesystem::path& file);

    const KnownTables& tables() const override { return m_tables; }
    SqlTarget target() const override { return SqlTarget::Sqlite; }
    std::string query(const TranslatedSql& sql, const Params& params, bool mayWrite,
                      const AnswerOptions& options) override;
    int64_t execute(const TranslatedSql& sql, const Params& params) override;
    // The booking key and the stock requirements are checked by the writer, which holds the
    // write lock from the check to the commit.
    SaveOutcome save(const std::vector<EntityInsert>& inserts,
                     const std::vector<StockRequirement>& requirements,
                     const std::string& bookingKey) override;

    bool answers(std::chrono::milliseconds budget) override;

    const std::filesystem::path& file() const { return m_file; }

    struct Connection;

private:
    struct WriteJob;
    // An insert of a save as the writer runs it.
    struct PreparedInsert
    {
        std::string sql;
        std::vector<SqlValue> values;
    };

    std::optional<std::string> runQuickly(const TranslatedSql& sql, const Params& params,
                                          std::chrono::microseconds budget,
                                          AnswerForm form) override;

    std::unique_ptr<Connection> openConnection(bool create) const;
    std::unique_ptr<Connection> acquireReader();
    void releaseReader(std::unique_ptr<Connection> connection);
    void loadTables(Connection& connection);
    void runWrite(std::function<void(Connection&)> work);
    // On the writer: checks a save's requirements and runs its inserts, appending their IDs;
    // every statement stops at `deadline`. Throws RequestError.
    void writeSave(Connection& connection, const std::vector<StockRequirement>& requirements,
                   const std::vector<PreparedInsert>& prepared,
                   std::chrono::steady_clock::time_point deadline, std::vector<int64_t>& ids);
    void writerLoop();
    void pruneBookingKeys(Connection& connection);

    std::filesystem::path m_file;
    Limits m_limits;
    KnownTables m_tables; // every table of the file; fixed after opening

    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Connection>> m_readers;

    std::unique_ptr<Connection> m_writer;
    WriteQueue<WriteJob> m_writes;
    BookingKeyPruning m_keyPruning; // the writer's
    std::thread m_writerThread;

    std::unique_ptr<Connection> m_checkpointConnection;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};

} // namespace brelo::server
