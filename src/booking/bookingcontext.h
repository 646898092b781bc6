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
