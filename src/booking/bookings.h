#pragma once

#include <QString>

class MovementManager;
class TDM2;

// The three bookings of the booking views, apart from their widgets. Each
// runs its checks in their fixed order and returns the message of the first
// that fails (nothing is written then), or an empty text when the movements
// were saved. Errors of the remote layer are raised.

struct PutAwayInput
{
    QString artikel;      // edtSucheArtikel1
    QString lager;        // edtSucheLager1
    QString regalplatz;   // edtSucheRegalplatz1
    QString menge;        // edtMenge1
    QString wareneingang; // edtWareneingang1
};

// Needs XDSLager and XDSRegalplaetze open, as entering the view leaves them.
QString bookPutAway(const PutAwayInput& input, TDM2& dm, MovementManager* manager,
                    const QString& benutzer);

struct RemovalInput
{
    QString artikel;    // edtSucheArtikel2
    QString menge;      // edtMenge2
    QString lager;      // edtvonlager
    QString regalplatz; // edtVonRegalplatz
    QString bestand;    // edtVonBestand
    QString auftrag;    // edtAuftrag2
};

QString bookRemoval(const RemovalInput& input, TDM2& dm, MovementManager* manager,
                    const QString& benutzer);

struct RelocationInput
{
    QString artikel;          // edtSucheArtikel3
    QString menge;            // edtMenge3
    QString ziel;             // edtSucheRegalplatz3
    QString lager;            // edtUMBLager
    QString regalplatz;       // edtUMBRegalplatz
    QString bestand;          // edtUMBBestand
    QString rowArtikelnummer; // Artikelnummer of the selected stock row
    QString rowLager;         // Lager of the selected stock row
};

// Saves both movements in one request: either both rows are written or none.
QString bookRelocation(const RelocationInput& input, MovementManager* manager,
                       const QString& benutzer);

// The message shown when a removal or relocation asks for more than the stock,
// also when the server finds that another client took it meanwhile.
QString overdrawText();
