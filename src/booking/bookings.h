#pragma once

#include "common/clock.h"
#include "remote/bookingkey.h"

#include <QDateTime>
#include <QString>

#include <optional>

class MovementManager;
class TDM2;

// The booking key of a view, kept with the inputs it was made for and the moment of the first
// attempt until the server has confirmed their save. Saving the same inputs again (after a save
// that is not confirmed) sends the same key with the same rows, dated as the first attempt, so
// the server books them once (it refuses a key that comes with other rows); other inputs get a
// new key.
template <typename Input> class BookingAttempt
{
public:
    QString keyFor(const Input& input, const QString& benutzer)
    {
        if (!m_input || !(*m_input == input) || m_benutzer != benutzer) {
            m_input = input;
            m_benutzer = benutzer;
            m_key = newBookingKey();
            m_moment = Clock::now();
        }
        return m_key;
    }
    // The DatumUhrzeit of the attempt's movements: when keyFor() made its key.
    QDateTime moment() const { return m_moment; }
    // The save was confirmed: the next one is a new booking.
    void confirmed()
    {
        m_input.reset();
        m_key.clear();
    }
    // The key kept for unconfirmed inputs; empty when there are none.
    QString key() const { return m_key; }

private:
    std::optional<Input> m_input;
    QString m_benutzer;
    QString m_key;
    QDateTime m_moment;
};

// The three bookings of the booking views, apart from their widgets. Each
// runs its checks in their fixed order and returns the message of the first
// that fails (nothing is written then), or an empty text when the movements
// were saved. Errors of the remote layer are raised; after one the attempt
// keeps its key for the same inputs.

struct PutAwayInput
{
    QString artikel;      // edtSucheArtikel1
    QString lager;        // edtSucheLager1
    QString regalplatz;   // edtSucheRegalplatz1
    QString menge;        // edtMenge1
    QString wareneingang; // edtWareneingang1

    bool operator==(const PutAwayInput&) const = default;
};
using PutAwayAttempt = BookingAttempt<PutAwayInput>;

// Needs XDSLager and XDSRegalplaetze open, as entering the view leaves them.
QString bookPutAway(const PutAwayInput& input, TDM2& dm, MovementManager* manager,
                    const QString& benutzer, PutAwayAttempt& attempt);

struct RemovalInput
{
    QString artikel;    // edtSucheArtikel2
    QString menge;      // edtMenge2
    QString lager;      // edtvonlager
    QString regalplatz; // edtVonRegalplatz
    QString bestand;    // edtVonBestand
    QString auftrag;    // edtAuftrag2

    bool operator==(const RemovalInput&) const = default;
};
using RemovalAttempt = BookingAttempt<RemovalInput>;

QString bookRemoval(const RemovalInput& input, TDM2& dm, MovementManager* manager,
                    const QString& benutzer, RemovalAttempt& attempt);

struct RelocationInput
{
    QString artikel;          // edtSucheArtikel3
    QString menge;            // edtMenge3
    QString ziel;             // edtSucheRegalplatz3
    QString lager;            // edtUMBLager
    QString regalplatz;       // edtUMBRegalplatz
    QString bestand;          // edtUMBBestand
    QString rowArtikelnummer; // Artikelnummer of the current row of XDSBA
    QString rowLager;         // Lager of the current row of XDSBA

    bool operator==(const RelocationInput&) const = default;
};
using RelocationAttempt = BookingAttempt<RelocationInput>;

// Needs XDSRegalplaetze open, as entering the view leaves it: the target must be one of its
// shelf locations. Saves both movements in one request: either both rows are written or none.
QString bookRelocation(const RelocationInput& input, TDM2& dm, MovementManager* manager,
                       const QString& benutzer, RelocationAttempt& attempt);

// The message shown when a removal or relocation asks for more than the stock,
// also when the server finds that another client took it meanwhile.
QString overdrawText();
