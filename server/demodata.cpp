/*
 * Writes the demo rows into an existing SQLite file in a single transaction. DemoWriter opens the
 * file, begins the transaction and drops the triggers; fillDemoDatabase then inserts warehouses,
 * shelves, articles, documents and staff, and after them the movements that refer to these rows.
 * The derived data and the triggers come last, just before COMMIT. An exception on the way closes
 * the connection without COMMIT, and SQLite then rolls everything back, the dropped triggers
 * included.
 */
#include "demodata.h"

#include "sqlitederived.h"
#include "sqlservertext.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelo::server {

namespace {

class DemoWriter
{
public:
    explicit DemoWriter(const std::filesystem::path& file)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database; the
        // tables must exist already.
        if (sqlite3_open_v2(file.string().c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            fail("cannot open");
        registerSqlServerText(m_db);
        exec("PRAGMA journal_mode=WAL; BEGIN");
        // Row by row, the triggers would keep the headings, the stock and the search index in
        // step with every one of the ten thousand articles; filled once at the end instead.
        exec(dropDerivedTriggersSql().c_str());
    }
    ~DemoWriter() { sqlite3_close_v2(m_db); }
    DemoWriter(const DemoWriter&) = delete;
    DemoWriter& operator=(const DemoWriter&) = delete;

    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }

    // Inserts one row; values are text, "" stands for null.
    void insert(const char* sql, const std::vector<std::string>& values)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(sql);
        for (size_t i = 0; i < values.size(); ++i) {
            // SQLite numbers its parameters from 1, the vector from 0, hence i + 1.
            if (values[i].empty())
                sqlite3_bind_null(statement, static_cast<int>(i + 1));
            else
                sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), -1,
                                  SQLITE_TRANSIENT);
        }
        // The statement is finalized before the result is checked, so a refused row leaves no open
        // statement behind when fail() throws.
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            fail(sql);
    }

private:
    // Reads the connection's last error, so it has to be called before another SQLite call
    // replaces that text.
    [[noreturn]] void fail(const std::string& what)
    {
        throw std::runtime_error("demo database: " + what + ": " + sqlite3_errmsg(m_db));
    }

    sqlite3* m_db = nullptr;
};

// Patterns may use fewer than three numbers; the surplus arguments are ignored. A result longer
// than 63 characters would be cut.
std::string format(const char* pattern, int a, int b = 0, int c = 0)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

} // namespace

void fillDemoDatabase(const std::filesystem::path& file)
{
    DemoWriter demo(file);
    // The fixed seed gives the same sequence of numbers in each run. The plain remainder below
    // keeps it the same with every standard library, which the standard distributions do not
    // promise.
    std::mt19937 random(20261214);
    // Gives 0 to count - 1. The count must be above zero, since a remainder by zero is undefined.
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };

    const std::array<const char*, 2> warehouses = {"Hauptlager", "Außenlager"};
    for (const char* warehouse : warehouses)
        demo.insert("INSERT INTO Lager (Lager) VALUES (?)", {warehouse});

    std::vector<std::string> shelves;
    for (int row = 1; row <= 20; ++row) {
        for (int place = 1; place <= 10; ++place)
            shelves.push_back(format("R%02d-%02d", row, place));
    }
    for (const std::string& shelf : shelves)
        demo.insert("INSERT INTO Regalplaetze (Regalplatz) VALUES (?)", {shelf});

    const std::array<const char*, 10> things = {
        "Schraube",  "Mutter",      "Unterlegscheibe", "Dübel",    "Winkel",
        "Scharnier", "Kabelbinder", "Schlauch",        "Dichtung", "Klemme"};
    const std::array<const char*, 8> finishes = {"verzinkt", "Edelstahl", "Messing",    "schwarz",
                                                 "weiß",     "blank",     "Kunststoff", "Kupfer"};
    std::vector<std::string> articles;
    for (int i = 0; i < 10000; ++i) {
        const std::string number = format("A-%05d", 10000 + i);
        // The thing changes with each article, the finish with every tenth. For i = 25 that is
        // things[5], size 3 + 8 and finishes[2]: "Scharnier 11 mm Messing", in packs of 60.
        // Headings repeat after 1360 articles, so several numbers share one.
        const char* thing = things[static_cast<size_t>(i % things.size())];
        const std::string heading = std::string(thing) + ' ' + format("%d", 3 + i % 17) + " mm " +
                                    finishes[static_cast<size_t>((i / 10) % finishes.size())];
        articles.push_back(number);
        demo.insert("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift, "
                    "Artikelbeschreibung) VALUES (?, ?, ?)",
                    {number, heading,
                     heading + ", Packung zu " + format("%d", 10 * (1 + i % 10)) + " Stück"});
    }

    for (int i = 1; i <= 300; ++i) {
        // The day stays within 1 to 28, so the date exists in every month: i = 300 gives
        // 2026-01-21. The numbers run from WE-026001 to WE-026300, the range the put-aways below
        // draw from.
        demo.insert("INSERT INTO Wareneingang (Nummerkomplett, Datum, Kundennummer) VALUES (?, "
                    "?, ?)",
                    {format("WE-%06d", 26000 + i),
                     format("2026-%02d-%02d 08:00:00", 1 + i % 12, 1 + i % 28),
                     format("L-%05d", 70000 + i % 40)});
        demo.insert("INSERT INTO Auftrag (Nummerkomplett, Datum, Kundennummer) VALUES (?, ?, ?)",
                    {format("AU-%06d", 26000 + i),
                     format("2026-%02d-%02d 10:30:00", 1 + i % 12, 1 + i % 28),
                     format("K-%05d", 10000 + i % 60)});
    }

    struct Staff
    {
        const char* number;
        const char* surname;
        const char* firstName;
        const char* initials;
        const char* login;
        const char* password;
    };
    const std::array<Staff, 4> staff = {{
        {"1000", "Mustermann", "Max", "MM", "LoginName", "Torwache"},
        {"1001", "Schmidt", "Anna", "AS", "aschmidt", "Regal42"},
        {"1002", "Yılmaz", "Deniz", "DY", "dyilmaz", "Palette7"},
        {"1003", "Weber", "Jonas", "JW", "jweber", "Stapler3"},
    }};
    for (const Staff& person : staff) {
        demo.insert("INSERT INTO Personal (Personalnummer, Nachname, Vorname, Schreibzeichen, "
                    "RFID_NFCID, LoginName, FullName, Password, LastAccess, Enabled, "
                    "CreatedDate, LastAccTime, CreatedTime, AccessCount) VALUES (?, ?, ?, ?, ?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?)",
                    {person.number, person.surname, person.firstName, person.initials, "",
                     person.login, std::string(person.firstName) + ' ' + person.surname,
                     person.password, "2026-12-01 07:55:00", "1", "2026-01-05 00:00:00",
                     "2026-12-01 07:55:00", "2026-01-05 09:00:00", "0"});
    }

    // Put-aways first, then some removals of what is there, so the demo shows positive stock.
    struct Stock
    {
        std::string article, warehouse, shelf;
        int quantity;
    };
    // One entry per put-away, with what is left of it; the removals draw on these entries.
    std::vector<Stock> stock;
    int second = 0;
    auto movement = [&](const Stock& s, int quantity, const std::string& number, int initials) {
        // The counter spaces the times: a new hour every 3 movements, a new day every 30. Number
        // 100 falls on 2026-12-04 10:40:00. The minutes wrap only where a new day begins, so each
        // movement is later than the one before.
        ++second;
        demo.insert("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, "
                    "Lager, Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES (?, ?, "
                    "?, ?, ?, ?, ?, ?)",
                    {format("2026-12-%02d %02d:%02d:00", 1 + second / 30, 7 + (second / 3) % 10,
                            second % 60),
                     s.article, s.warehouse, s.shelf, number,
                     staff[static_cast<size_t>(initials)].initials, quantity > 0 ? "1" : "2",
                     std::to_string(quantity)});
    };
    // Put-aways use the first 400 articles, and every fifth goes to the second warehouse.
    // Quantities are multiples of 5 from 5 to 100. The same article may land on the same shelf
    // twice; each put-away still gets its own entry.
    for (int i = 0; i < 300; ++i) {
        Stock s{articles[static_cast<size_t>(pick(400))],
                warehouses[static_cast<size_t>(i % 5 == 0 ? 1 : 0)],
                shelves[static_cast<size_t>(pick(static_cast<int>(shelves.size())))],
                5 * (1 + pick(20))};
        movement(s, s.quantity, format("WE-%06d", 26001 + pick(300)), pick(4));
        stock.push_back(s);
    }
    for (int i = 0; i < 100; ++i) {
        // A reference, so that the reduced quantity is seen when a later round draws the same
        // entry.
        Stock& s = stock[static_cast<size_t>(pick(static_cast<int>(stock.size())))];
        // An entry already used up is skipped, because pick(0) would divide by zero; fewer than
        // 100 removals may result.
        if (s.quantity < 1)
            continue;
        // Takes between 1 and all of what is left, so no entry falls below zero, and neither does
        // the sum at any place.
        const int quantity = 1 + pick(s.quantity);
        s.quantity -= quantity;
        movement(s, -quantity, format("AU-%06d", 26001 + pick(300)), pick(4));
    }
    // The derived data needs the finished rows, so it is filled after the last movement. The
    // triggers return before COMMIT, so no other connection sees the tables without them.
    demo.exec(fillDerivedSql().c_str());
    demo.exec(derivedTriggersSql().c_str());
    demo.exec("COMMIT");
}

} // namespace brelo::server
