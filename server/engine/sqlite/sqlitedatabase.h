#pragma once

#include "database.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace brelo::server {

// One tenant's SQLite file. Reads run on a pool of connections; every write goes through one
// writer thread that commits the writes that queued meanwhile in one transaction, each in a
// savepoint of its own, and answers them after the commit (WAL, synchronous=FULL).
class SqliteDatabase final : public Database
{
public:
    SqliteDatabase(std::filesystem::path file, const Limits& limits);
    ~SqliteDatabase() override;

    // Creates a new file holding the warehouse schema only. Throws std::runtime_error.
    static void createFile(const std::filesystem::path& file);

    // Runs a statement and returns the JSON answer {"columns": ..., "rows": ...}. A statement
    // that writes needs mayWrite (else RequestError 403).
    SqlTarget target() const override { return SqlTarget::Sqlite; }
    std::string query(const TranslatedSql& sql, const Params& params, bool mayWrite) override;
    std::optional<std::string> quickQuery(const TranslatedSql& sql, const Params& params,
                                          std::chrono::microseconds budget) override;
    // Runs a statement without result; returns the rows affected.
    int64_t execute(const TranslatedSql& sql, const Params& params) override;
    // Inserts the rows in one transaction, all or nothing; returns their new IDs. Every
    // requirement is checked in the same transaction before the rows go in; one that does not
    // hold refuses the whole save (RequestError 409, kInsufficientStockCode).
    std::vector<int64_t> save(const std::vector<EntityInsert>& inserts,
                              const std::vector<StockRequirement>& requirements) override;

    const std::filesystem::path& file() const { return m_file; }

    struct Connection;

private:
    struct ColumnInfo
    {
        std::string name;
        std::string declType;
        bool identity = false;
    };
    struct TableInfo
    {
        std::string name;
        std::vector<ColumnInfo> columns;
    };
    struct WriteJob;

    std::unique_ptr<Connection> openConnection(bool create) const;
    std::unique_ptr<Connection> acquireReader();
    void releaseReader(std::unique_ptr<Connection> connection);
    void loadTables(Connection& connection);
    void runWrite(std::function<void(Connection&)> work);
    void writerLoop();

    std::filesystem::path m_file;
    Limits m_limits;
    std::map<std::string, TableInfo> m_tables; // by upper-case name; fixed after opening

    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Connection>> m_readers;

    NotQuickStatements m_notQuick;

    std::unique_ptr<Connection> m_writer;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<WriteJob*> m_queue;
    bool m_stopping = false;
    std::thread m_writerThread;
};

} // namespace brelo::server
