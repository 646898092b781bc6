#pragma once

#include "app/appfixture.h"
#include "booking/bookingcontext.h"
#include "remote/movementmanager.h"
#include "remote/tdm2.h"

#include <QApplication>
#include <QStringList>
#include <QTest>

#include <memory>

// What the window would hand a booking view, built over a fixture server:
// a data module, an object manager, the user "TS", scan mode and its option
// to skip the warehouse, and a panel refill that records the panel's name.
class BookingHarness
{
public:
    explicit BookingHarness(const ServerFixture& fixture);

    BookingContext context();
    // The movements booked by "TS", oldest first, as
    // "Artikelnummer|Lager|Regalplatz|Nummerkomplett|Benutzer|Eingang|Menge" ("<null>" for null).
    QStringList bookedRows();

    TDM2 dm;
    std::unique_ptr<MovementManager> manager;
    bool scanMode = false;
    bool skipWarehouse = false;
    QStringList refills;
};

// Shows a view as a window of its own with the harness's context, active.
template <typename View> bool showView(View& view, BookingHarness& harness)
{
    view.setContext(harness.context());
    view.resize(823, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    return QTest::qWaitForWindowActive(&view);
}

// Keys go to whatever has the focus, as a keyboard's or a scanner's do.
void typeText(const QString& text);
void pressKey(Qt::Key key);
// A mouse click on the first cell of the grid row that shows this shelf location.
bool clickStockRow(class StockGrid& grid, const QString& regalplatz);
