#pragma once

#include <QString>

#include <functional>

class MovementManager;
class QWidget;
class TDM2;

// What the booking views share with the window, read at the moment of use:
// the data module, the object manager (made anew when the settings change),
// the logged-in user's initials, scan mode with its option to skip the
// warehouse, and the refill of a recent movements panel by its name.
struct BookingContext
{
    std::function<TDM2*()> dataModule;
    std::function<MovementManager*()> manager;
    std::function<QString()> schreibzeichen;
    std::function<bool()> scanMode;
    std::function<bool()> skipWarehouseInScanMode;
    std::function<void(const QString& zielliste)> holeletztebewegungen;
};

// Moves the focus to a field; a field that cannot take it (disabled or not
// shown) leaves the focus where it was.
void focusField(QWidget* field);

// Refills a booking view's panel after the server confirmed a booking. The booking is done
// whatever becomes of the refill: its failure is given back as the text to report on its own
// (see reportRefreshFailure), empty when it worked.
QString refreshAfterBooking(const BookingContext& context, const QString& zielliste);
// Shows that the booking was saved but its panel could not be refilled.
void reportRefreshFailure(const QString& failure);
