/*
 * Wires a booking view to a test server and drives it as a user would. The constructor points the
 * data module and a separate saving connection at the same server, and context() hands both to a
 * view together with the scan settings. Key and mouse helpers then act on the shown window, and
 * bookedRows() reads the ledger back to show what was really written.
 */
#include "bookingharness.h"

#include "booking/stockgrid.h"

#include <QApplication>
#include <QTest>

BookingHarness::BookingHarness(const ServerFixture& fixture)
{
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(fixture.port());
    dm.RemoteDBDatabase1.setServerAddress(address);
    dm.RemoteDBDatabase1.setUserName(QStringLiteral("dbuser"));
    dm.RemoteDBDatabase1.setPassword(QStringLiteral("quellbox"));
    manager = std::make_unique<MovementManager>(
        makeSavingConnection(address, QStringLiteral("dbuser"), QStringLiteral("quellbox")));
}

BookingContext BookingHarness::context()
{
    // The callbacks capture this harness, so it must outlive the view that gets the context. The
    // scan flags are read at each call: a test may change them while the view is shown.
    BookingContext context;
    context.dataModule = [this] { return &dm; };
    context.manager = [this] { return manager.get(); };
    context.schreibzeichen = [] { return QStringLiteral("TS"); };
    context.scanMode = [this] { return scanMode; };
    context.skipWarehouseInScanMode = [this] { return skipWarehouse; };
    context.holeletztebewegungen = [this](const QString& zielliste) {
        refills << zielliste;
        // Closing first makes open() fetch the rows again.
        dm.XDSLetzteBewegungen.close();
        dm.XDSLetzteBewegungen.open();
    };
    return context;
}

QStringList BookingHarness::bookedRows()
{
    const ResultSet result = dm.RemoteDBDatabase1.query(
        QStringLiteral("SELECT Artikelnummer, Lager, Regalplatz, Nummerkomplett, Benutzer, "
                       "Eingang, Menge FROM ArtikelRegalplatzBewegungen WHERE Benutzer = 'TS' "
                       "ORDER BY ID"));
    QStringList rows;
    for (const QList<QVariant>& row : result.rows) {
        QStringList values;
        for (const QVariant& value : row)
            values << (value.isValid() ? value.toString() : QStringLiteral("<null>"));
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

void typeText(const QString& text)
{
    for (QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        // The target is looked up for each character, because a keystroke may move the focus. The
        // character travels as text, with no key code.
        QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key_unknown, c, Qt::NoModifier);
    }
}

void pressKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, key);
}

bool clickStockRow(StockGrid& grid, const QString& regalplatz)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        // Column 2 holds the shelf location; the match is exact, including case.
        if (grid.cellText(row, 2) == regalplatz) {
            const QRect cell = grid.visualRect(grid.model()->index(row, 0));
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
            return true;
        }
    }
    return false;
}
