/*
 * Builds a SQLite warehouse file and fills it with master data and a run of random stock movements
 * for benchmarks. generateLedger() makes the file, drops the derived-data triggers, lets uniform()
 * or realistic() insert the rows, then fills the derived data and puts the triggers back, with one
 * transaction around all but the set-up. The rows go in through Insert, a reusable prepared
 * statement, and both shapes draw from a generator with a constant seed. SQL errors caught by
 * exec() or Insert end the process, so the callers check nothing.
 */
#include "ledgergenerator.h"

#include "sqlitedatabase.h"
#include "sqlitederived.h"
#include "sqlservertext.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

void exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::cerr << "generator: " << (error ? error : "?") << "\n";
        std::exit(1);
    }
}

// One prepared INSERT, run with text values.
class Insert
{
public:
    Insert(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            std::cerr << "generator: " << sqlite3_errmsg(db) << "\n";
            std::exit(1);
        }
    }
    ~Insert() { sqlite3_finalize(m_statement); }
    // The destructor finalizes the statement, so a copy would finalize the same one twice.
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    // Values bind by position and must match the statement's placeholders in number and order. A
    // missing one would keep the value of the previous run, since a reset leaves bindings in
    // place.
    void run(const std::vector<std::string>& values)
    {
        // SQLite refuses to bind to a statement that has been stepped and not reset; before the
        // first run the reset does nothing.
        sqlite3_reset(m_statement);
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(m_statement, static_cast<int>(i + 1), values[i].c_str(), -1,
                              SQLITE_TRANSIENT);
        if (sqlite3_step(m_statement) != SQLITE_DONE) {
            std::cerr << "generator: " << sqlite3_errmsg(sqlite3_db_handle(m_statement)) << "\n";
            std::exit(1);
        }
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// The format must take exactly one int. Results longer than 63 characters are cut off.
std::string numbered(const char* format, int n)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

void staff(sqlite3* db)
{
    exec(db, "INSERT INTO Personal (Personalnummer, Nachname, Vorname, Schreibzeichen, "
             "LoginName, Password, Enabled) VALUES (1000, 'Mustermann', 'Max', 'MM', "
             "'LoginName', 'Torwache', 1)");
}

void uniform(sqlite3* db, int rows)
{
    exec(db, "INSERT INTO Lager VALUES ('Hauptlager'), ('Nebenlager')");
    {
        Insert shelf(db, "INSERT INTO Regalplaetze VALUES (?)");
        // Ten places to a rack: i = 37 gives R04-08, and the whole run is R01-01 to R20-10. The
        // movement loop below draws from the same ranges, so change both together.
        for (int i = 0; i < 200; ++i)
            shelf.run({numbered("R%02d-", 1 + i / 10) + numbered("%02d", 1 + i % 10)});
        Insert article(db, "INSERT INTO Artikel VALUES (?, ?, ?)");
        for (int i = 0; i < 10000; ++i)
            article.run({numbered("A-%05d", 10000 + i), "Artikel " + std::to_string(i),
                         "Beschreibung " + std::to_string(i)});
        Insert receipt(db, "INSERT INTO Wareneingang VALUES (?, '2026-11-01 08:00:00', 'L-1')");
        Insert order(db, "INSERT INTO Auftrag VALUES (?, '2026-11-01 08:00:00', 'K-1')");
        for (int i = 1; i <= 300; ++i) {
            receipt.run({numbered("WE-%06d", 26000 + i)});
            order.run({numbered("AU-%06d", 26000 + i)});
        }
    }
    staff(db);
    std::mt19937 random(7);
    Insert movement(db, "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, "
                        "Lager, Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
                        "('2026-12-14 09:51:02.000', ?, ?, ?, '', 'MM', ?, ?)");
    for (int i = 0; i < rows; ++i) {
        const std::string article = numbered("A-%05d", 10000 + static_cast<int>(random() % 10000));
        const std::string shelf = numbered("R%02d-", 1 + static_cast<int>(random() % 20)) +
                                  numbered("%02d", 1 + static_cast<int>(random() % 10));
        // Two thirds of the movements are receipts of 1 to 20, the rest removals of -1 to -5, so
        // stock grows by about 6 per movement on average. The casts to int matter: random() is
        // unsigned, and a negative quantity would wrap to a huge number.
        const bool in = random() % 3 != 0;
        movement.run({article, random() % 5 == 0 ? "Nebenlager" : "Hauptlager", shelf,
                      in ? "1" : "2",
                      std::to_string(in ? 1 + static_cast<int>(random() % 20)
                                        : -1 - static_cast<int>(random() % 5))});
    }
}

void realistic(sqlite3* db, int rows)
{
    constexpr int kArticles = 20000;
    constexpr int kHot = 100;
    constexpr int kShelves = 4000;
    constexpr int kNumbers = 5000;
    const char* const warehouses[] = {"Hauptlager", "Nebenlager", "Außenlager"};
    // Shelf locations: the first 2,400 in the main warehouse, 1,000 and 600 in the others.
    const auto warehouseOf = [&](int shelf) {
        return warehouses[shelf < 2400 ? 0 : shelf < 3400 ? 1 : 2];
    };
    const auto shelfName = [](int shelf) {
        // Shelf 2437 becomes R244-08, and the last one, 3999, becomes R400-10.
        return numbered("R%03d-", 1 + shelf / 10) + numbered("%02d", 1 + shelf % 10);
    };
    std::mt19937 random(11);
    exec(db, "INSERT INTO Lager VALUES ('Hauptlager'), ('Nebenlager'), ('Außenlager')");
    {
        Insert shelf(db, "INSERT INTO Regalplaetze VALUES (?)");
        for (int i = 0; i < kShelves; ++i)
            shelf.run({shelfName(i)});
        Insert article(db, "INSERT INTO Artikel VALUES (?, ?, ?)");
        for (int i = 0; i < kArticles; ++i)
            article.run({numbered("A-%06d", 100000 + i), "Artikel " + std::to_string(i),
                         "Beschreibung " + std::to_string(i)});
        Insert receipt(db, "INSERT INTO Wareneingang VALUES (?, '2026-01-02 08:00:00', 'L-1')");
        Insert order(db, "INSERT INTO Auftrag VALUES (?, '2026-01-02 08:00:00', 'K-1')");
        for (int i = 1; i <= kNumbers; ++i) {
            receipt.run({numbered("WE-%06d", i)});
            order.run({numbered("AU-%06d", i)});
        }
    }
    staff(db);

    // Each article's shelf locations and what lies there.
    std::vector<std::vector<int>> places(kArticles);
    // Running balance per (article, shelf) pair, kept in memory so that removals can be limited
    // without querying the database. Looking up an unseen pair adds it with 0.
    std::map<std::pair<int, int>, int> stock;
    for (int a = 0; a < kArticles; ++a) {
        const int count = 1 + static_cast<int>(random() % 4);
        // Draws again on a duplicate, so an article's places are distinct; the relocation loop
        // below relies on that to end.
        while (static_cast<int>(places[a].size()) < count) {
            const int shelf = static_cast<int>(random() % kShelves);
            if (std::find(places[a].begin(), places[a].end(), shelf) == places[a].end())
                places[a].push_back(shelf);
        }
    }
    Insert movement(db, "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, "
                        "Artikelueberschrift, Lager, Regalplatz, Nummerkomplett, Benutzer, "
                        "Eingang, Menge) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // A year of working hours per million movements, 2026-01-02 on.
    const double secondsPerRow = 365.0 * 86400 / 1000000;
    std::tm start{};
    // tm_year counts from 1900 and tm_mon from 0. timegm and gmtime_r both work in UTC, so the
    // machine's time zone does not shift the dates.
    start.tm_year = 126;
    start.tm_mon = 0;
    start.tm_mday = 2;
    const std::time_t origin = timegm(&start);
    int written = 0;
    // Movements must go through here, because it keeps the inserted rows, the balance and the row
    // count in step. The sign of the quantity decides the direction: above zero is "1", otherwise
    // "2".
    const auto write = [&](int article, int shelf, int quantity, const std::string& number) {
        const std::time_t when = origin + static_cast<std::time_t>(written * secondsPerRow);
        std::tm parts{};
        gmtime_r(&when, &parts);
        char date[32];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S.000", &parts);
        movement.run({date, numbered("A-%06d", 100000 + article),
                      "Artikel " + std::to_string(article), warehouseOf(shelf), shelfName(shelf),
                      number, numbered("S%02d", 1 + static_cast<int>(random() % 20)),
                      quantity > 0 ? "1" : "2", std::to_string(quantity)});
        stock[{article, shelf}] += quantity;
        ++written;
    };
    while (written < rows) {
        // With a million rows, a hot article gets about 2,500 bookings and each other one about
        // 38.
        const int article = random() % 4 == 0
                                ? static_cast<int>(random() % kHot)
                                : kHot + static_cast<int>(random() % (kArticles - kHot));
        std::vector<int> filled;
        for (const int shelf : places[article])
            if (stock[{article, shelf}] > 0)
                filled.push_back(shelf);
        // 0 to 54 is a put-away, 55 to 89 a removal, 90 to 99 a relocation. An article without
        // stock gets a put-away whatever the draw.
        const int kind = static_cast<int>(random() % 100);
        if (kind >= 55 && !filled.empty()) {
            const int from = filled[random() % filled.size()];
            const int held = stock[{article, from}];
            // The shelf comes from filled, so held is at least 1 and the modulo never divides by
            // zero. With 7 held, the quantity is 1 to 7.
            const int quantity = 1 + static_cast<int>(random() % std::min(held, 20));
            // A relocation writes two rows, so it needs room for both to keep the total at exactly
            // `rows`. If that or a second place is lacking, it becomes a plain removal.
            if (kind >= 90 && places[article].size() > 1 && written + 2 <= rows) {
                int to = from;
                while (to == from)
                    to = places[article][random() % places[article].size()];
                write(article, from, -quantity, "Umlagerung");
                write(article, to, quantity, "Umlagerung");
            } else {
                write(article, from, -quantity,
                      numbered("AU-%06d", 1 + static_cast<int>(random() % kNumbers)));
            }
        } else {
            const int to = places[article][random() % places[article].size()];
            write(article, to, 1 + static_cast<int>(random() % 50),
                  numbered("WE-%06d", 1 + static_cast<int>(random() % kNumbers)));
        }
    }
}

} // namespace

void generateLedger(const std::filesystem::path& file, int rows, LedgerShape shape)
{
    brelo::server::SqliteDatabase::createFile(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    brelo::server::registerSqlServerText(db);
    exec(db, "PRAGMA journal_mode=WAL; BEGIN");
    // With the triggers gone, the inserts do not set them off row by row; fillDerivedSql() does
    // that work once, and only then do they return.
    exec(db, brelo::server::dropDerivedTriggersSql());
    if (shape == LedgerShape::Realistic)
        realistic(db, rows);
    else
        uniform(db, rows);
    exec(db, brelo::server::fillDerivedSql());
    exec(db, brelo::server::derivedTriggersSql());
    exec(db, "COMMIT");
    // The Insert objects are already destroyed when the shape functions return; sqlite3_close
    // refuses to close a connection with unfinalized statements.
    sqlite3_close(db);
}
