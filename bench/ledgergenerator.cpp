#include "ledgergenerator.h"

#include "sqlservertext.h"

#include "sqlitedatabase.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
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

} // namespace

void generateLedger(const std::filesystem::path& file, int rows)
{
    brelo::server::SqliteDatabase::createFile(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    brelo::server::registerSqlServerText(db);
    exec(db, "PRAGMA journal_mode=WAL; BEGIN");
    exec(db, "INSERT INTO Lager VALUES ('Hauptlager'), ('Nebenlager')");
    sqlite3_stmt* statement = nullptr;
    auto run = [&](const char* sql, const std::vector<std::string>& values) {
        if (!statement)
            sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_reset(statement);
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), -1,
                              SQLITE_TRANSIENT);
        sqlite3_step(statement);
    };
    auto done = [&] {
        sqlite3_finalize(statement);
        statement = nullptr;
    };
    char buffer[64];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(buffer, sizeof buffer, "R%02d-%02d", 1 + i / 10, 1 + i % 10);
        run("INSERT INTO Regalplaetze VALUES (?)", {buffer});
    }
    done();
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(buffer, sizeof buffer, "A-%05d", 10000 + i);
        run("INSERT INTO Artikel VALUES (?, ?, ?)",
            {buffer, "Artikel " + std::to_string(i), "Beschreibung " + std::to_string(i)});
    }
    done();
    for (int i = 1; i <= 300; ++i) {
        std::snprintf(buffer, sizeof buffer, "WE-%06d", 26000 + i);
        run("INSERT INTO Wareneingang VALUES (?, '2026-11-01 08:00:00', 'L-1')", {buffer});
    }
    done();
    for (int i = 1; i <= 300; ++i) {
        std::snprintf(buffer, sizeof buffer, "AU-%06d", 26000 + i);
        run("INSERT INTO Auftrag VALUES (?, '2026-11-01 08:00:00', 'K-1')", {buffer});
    }
    done();
    exec(db, "INSERT INTO Personal (Personalnummer, Nachname, Vorname, Schreibzeichen, "
             "LoginName, Password, Enabled) VALUES (1000, 'Mustermann', 'Max', 'MM', "
             "'LoginName', 'Torwache', 1)");
    std::mt19937 random(7);
    for (int i = 0; i < rows; ++i) {
        std::snprintf(buffer, sizeof buffer, "A-%05d", 10000 + static_cast<int>(random() % 10000));
        const std::string article = buffer;
        std::snprintf(buffer, sizeof buffer, "R%02d-%02d", 1 + static_cast<int>(random() % 20),
                      1 + static_cast<int>(random() % 10));
        const bool in = random() % 3 != 0;
        run("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES ('2026-12-14 "
            "09:51:02.000', ?, ?, ?, '', 'MM', ?, ?)",
            {article, random() % 5 == 0 ? "Nebenlager" : "Hauptlager", buffer, in ? "1" : "2",
             std::to_string(in ? 1 + static_cast<int>(random() % 20)
                               : -1 - static_cast<int>(random() % 5))});
    }
    done();
    exec(db, "COMMIT");
    sqlite3_close(db);
}
