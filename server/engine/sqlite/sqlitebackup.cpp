#include "sqlitebackup.h"

#include "sqlservertext.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brelo::server {

namespace {

struct Handle
{
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
};

void open(Handle& handle, const fs::path& file)
{
    if (sqlite3_open_v2(file.c_str(), &handle.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.string() + ": " + sqlite3_errmsg(handle.db));
    // The servers' writes hold the lock only for a commit; wait for it as they do.
    sqlite3_busy_timeout(handle.db, 5000);
}

void run(sqlite3* db, const char* sql, const fs::path& file)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(file.string() + ": " + text);
    }
}

// "ok", or what the integrity check found.
std::string integrityOf(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
    std::string result;
    int rc = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!result.empty())
            result += "; ";
        result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    if (rc != SQLITE_DONE)
        result = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return result;
}

void syncFile(const fs::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot write " + path.string() + ": " + reason);
    }
    ::close(fd);
}

// The temporary file is removed unless the copy was put in place.
struct Temporary
{
    fs::path path;
    bool kept = false;
    ~Temporary()
    {
        if (!kept && !path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

int backupSqliteFile(const fs::path& source, const fs::path& target)
{
    struct stat sourceState
    {
    };
    if (::stat(source.c_str(), &sourceState) != 0)
        throw std::runtime_error("cannot read " + source.string() + ": " + std::strerror(errno));

    // Written beside the target and renamed over it once whole and checked: an earlier copy is
    // never left half overwritten.
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a file beside " + target.string() + ": " +
                                 std::strerror(errno));
    ::close(fd);
    Temporary temporary{pattern};

    int pages = 0;
    {
        Handle from;
        open(from, source);
        Handle to;
        open(to, temporary.path);
        sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
        if (!backup)
            throw std::runtime_error("cannot back up " + source.string() + ": " +
                                     sqlite3_errmsg(to.db));
        // All pages in one step, so in one read transaction of the source: a consistent moment.
        // Writers go on meanwhile (WAL); copying in parts would start over after each of them.
        const int step = sqlite3_backup_step(backup, -1);
        pages = sqlite3_backup_pagecount(backup);
        const int finish = sqlite3_backup_finish(backup);
        if (step != SQLITE_DONE || finish != SQLITE_OK)
            throw std::runtime_error("cannot back up " + source.string() + ": " +
                                     sqlite3_errstr(step != SQLITE_DONE ? step : finish));
        run(to.db, "PRAGMA journal_mode=DELETE", temporary.path);
        // The indexes are ordered by the server's text collation; the check needs it.
        registerSqlServerText(to.db);
        const std::string integrity = integrityOf(to.db);
        if (integrity != "ok")
            throw std::runtime_error("the copy of " + source.string() +
                                     " failed the integrity check: " + integrity);
    }
    if (::chmod(temporary.path.c_str(), sourceState.st_mode & 07777) != 0)
        throw std::runtime_error("cannot set the mode of " + temporary.path.string() + ": " +
                                 std::strerror(errno));
    syncFile(temporary.path, O_RDONLY);
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(errno));
    temporary.kept = true;
    syncFile(target.parent_path().empty() ? fs::path(".") : target.parent_path(),
             O_RDONLY | O_DIRECTORY);
    return pages;
}

} // namespace brelo::server
