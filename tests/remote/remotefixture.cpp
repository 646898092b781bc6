/*
 * Gives the remote tests the address of a running test server and a small set of warehouse rows to
 * query. Both functions take an optional tenant: endpointOf puts it into the path, and
 * fillWarehouse passes it on with each statement, so the two must be called with the same tenant
 * to meet the same database. The server has to be running before its address is of use.
 */
#include "remotefixture.h"

#include "serverprocess.h"

#include <QStringList>

QString endpointOf(const ServerProcess& server, const QString& tenant)
{
    QString address = QStringLiteral("http://%1:%2").arg(server.host()).arg(server.port());
    if (!tenant.isEmpty())
        address += QLatin1Char('/') + tenant;
    return address + QStringLiteral("/dizuzaveriz/remotedb");
}

bool fillWarehouse(ServerProcess& server, const QString& tenant)
{
    // The movements give stocks that are easy to check: A-100 has 12 - 5 = 7 on R01-01 in
    // Hauptlager, A-101 has 4 - 4 = 0 there. Nummerkomplett occurs as text, as empty text and as
    // NULL. The IDs follow the order of the rows, so a new movement belongs at the end.
    const QStringList statements = {
        QStringLiteral("INSERT INTO Regalplaetze (Regalplatz) VALUES ('R01-01'), ('R01-02'), "
                       "('R02-01')"),
        QStringLiteral("INSERT INTO Lager (Lager) VALUES ('Hauptlager'), ('Außenlager')"),
        QStringLiteral("INSERT INTO Personal (Personalnummer, Nachname, Vorname, Schreibzeichen, "
                       "RFID_NFCID, LoginName, FullName, Password, LastAccess, Enabled, "
                       "CreatedDate, LastAccTime, CreatedTime, AccessCount) VALUES (7, 'Müller', "
                       "'Max', 'MM', NULL, 'mmueller', 'Max Müller', 'geheim', "
                       "'2026-12-14 09:51:02', 1, '2026-01-05 00:00:00', NULL, "
                       "'2026-01-05 08:00:00', 42)"),
        QStringLiteral("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift, "
                       "Artikelbeschreibung) VALUES ('A-100', 'Schraube M4', 'Verzinkt, 100 "
                       "Stück'), ('A-101', 'Mutter M4', NULL), ('B-200', 'Winkel', 'Stahl')"),
        QStringLiteral("INSERT INTO Wareneingang (Nummerkomplett, Datum, Kundennummer) VALUES "
                       "('WE-001', '2026-12-01 00:00:00', 'K-1'), "
                       "('WE-002', '2026-12-02 10:00:00', 'K-2')"),
        QStringLiteral("INSERT INTO Auftrag (Nummerkomplett, Datum, Kundennummer) VALUES "
                       "('AU-001', '2026-12-03 00:00:00', 'K-1'), "
                       "('AU-002', '2026-12-04 00:00:00', 'K-3')"),
        QStringLiteral(
            "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
            "('2026-12-14 09:51:02', 'A-100', 'Hauptlager', 'R01-01', 'WE-001', 'MM', 1, 12), "
            "('2026-12-15 00:00:00', 'A-100', 'Hauptlager', 'R01-01', '', 'MM', 2, -5), "
            "('2026-12-15 10:00:00', 'A-101', 'Hauptlager', 'R01-02', NULL, NULL, 1, 2.5), "
            "('2026-12-15 11:00:00', 'B-200', 'Außenlager', 'R01-01', 'Umlagerung', 'MM', 2, -3), "
            "('2026-12-15 12:00:00', 'A-101', 'Hauptlager', 'R01-01', NULL, 'MM', 1, 4), "
            "('2026-12-15 13:00:00', 'A-101', 'Hauptlager', 'R01-01', NULL, 'MM', 2, -4)"),
    };
    // A negative result ends the run at once; nothing here takes back the statements before it.
    for (const QString& statement : statements) {
        if (server.execute(statement, tenant) < 0)
            return false;
    }
    return true;
}
