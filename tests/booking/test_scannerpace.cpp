// The booking views on the real window as a wedge scanner types into them: every key at the
// scanner's pace, Return at the end of each code, into whatever has the focus. CTest runs this
// program offscreen and once more on an X server with a window manager.
#include "bookingharness.h"
#include "scannerfeed.h"

#include "app/breloapplication.h"
#include "booking/bookingviews.h"
#include "booking/richtextlist.h"
#include "config/settingsview.h"
#include "login/loginview.h"
#include "support/faultproxy.h"

#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QTest>

namespace {

const QString kSaved = QStringLiteral("erfolgreich gespeichert");

// Leaves a picture of the window beside the other views' screenshots.
void screenshot(TForm1& form, const QString& name)
{
    form.resize(1000, 600);
    const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    form.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void login(TForm1& form)
{
    form.loginView->edtBenutzername->setText(QStringLiteral("LoginName"));
    form.loginView->edtBenutzerpasswort->setText(QStringLiteral("Torwache"));
    QTest::mouseClick(form.loginView->btnAnmelden1, Qt::LeftButton);
}

// The window against a fixture with goods receipt WE-1, order AU-1 and 10 of
// A-100 on Hauptlager/R01, logged in as Max Muster (MM); optionally through a fault proxy.
struct Started
{
    explicit Started(bool throughProxy = false)
    {
        fixture.exec(QStringLiteral("INSERT INTO Wareneingang (Nummerkomplett) VALUES ('WE-1')"));
        fixture.exec(QStringLiteral("INSERT INTO Auftrag (Nummerkomplett) VALUES ('AU-1')"));
        fixture.exec(QStringLiteral(
            "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
            "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', 'R01', '', 'XX', 1, 10)"));
        StoreSetup setup = storeFor(fixture);
        setup.standardLager = QStringLiteral("Hauptlager");
        if (throughProxy) {
            proxy = std::make_unique<FaultProxy>(fixture.host(), fixture.port());
            setup.port = QString::number(proxy->port());
        }
        app = std::make_unique<StartedApp>(setup);
        login(app->form());
        harness = std::make_unique<BookingHarness>(fixture);
    }
    TForm1& form() { return app->form(); }
    // The movements booked in the window, read back through the server.
    QStringList rows()
    {
        const ResultSet result = harness->dm.RemoteDBDatabase1.query(QStringLiteral(
            "SELECT Artikelnummer, Lager, Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge "
            "FROM ArtikelRegalplatzBewegungen WHERE Benutzer = 'MM' ORDER BY ID"));
        QStringList list;
        for (const QList<QVariant>& row : result.rows) {
            QStringList values;
            for (const QVariant& value : row)
                values << value.toString();
            list << values.join(QLatin1Char('|'));
        }
        return list;
    }

    ServerFixture fixture;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<StartedApp> app;
    std::unique_ptr<BookingHarness> harness;
};

// The stock grid that is shown, of the removal or the relocation view.
StockGrid* shownStockGrid(TForm1& form)
{
    for (StockGrid* grid : {form.removalView->GRID3, form.relocationView->GRID2}) {
        if (grid->isVisible())
            return grid;
    }
    return nullptr;
}

// A worker's steps, one a string: "menu:<button>" clicks a menu entry, "scan:<code>" scans the
// code and its Return, "type:<keys>" types by hand ("\r" is Return), "tap:<field>" taps a
// field of the window, "row:<shelf>" taps the row of the shown stock grid with that shelf
// location. A refusal that shows is closed as the worker does (RefusalCloser).
bool runSteps(TForm1& form, ScannerFeed& feed, const QStringList& steps)
{
    for (const QString& step : steps) {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString what = step.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("menu")) {
            QTest::mouseClick(form.findChild<QPushButton*>(what), Qt::LeftButton);
        } else if (kind == QLatin1String("scan")) {
            feed.scan(what + QLatin1Char('\r'));
        } else if (kind == QLatin1String("type")) {
            feed.type(what);
        } else if (kind == QLatin1String("tap")) {
            auto* field = form.findChild<QWidget*>(what);
            if (!field || !field->isVisible())
                return false;
            QTest::mouseClick(field, Qt::LeftButton, {},
                              QPoint(field->width() / 3, field->height() / 2));
        } else if (kind == QLatin1String("row")) {
            StockGrid* grid = shownStockGrid(form);
            if (!grid || !clickStockRow(*grid, what))
                return false;
        } else {
            return false;
        }
        feed.deliver();
    }
    return true;
}

// The relocation view with A-100 typed, its stock looked up and the row of R01 tapped. Outside
// scan mode the Return chooses from the list, which looks the stock up.
bool relocateFromR01(TForm1& form, ScannerFeed& keys)
{
    QTest::mouseClick(form.btnUmlagern, Qt::LeftButton);
    keys.type(QStringLiteral("A-100\r"));
    keys.deliver();
    return form.relocationView->Layout8->isVisible() &&
           clickStockRow(*form.relocationView->GRID2, QStringLiteral("R01"));
}

} // namespace

class TestScannerPace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void shelfAfterShelf_data();
    void shelfAfterShelf();
    void keysQueuedWhileSearchingReachTheNextField();
    void removalWithScanRowClickAndOrder();
    void relocationBooksOnReturnInTheQuantity();
    void keysTypedWhileResendingWaitForTheBooking();
};

void TestScannerPace::shelfAfterShelf_data()
{
    QTest::addColumn<QStringList>("steps");
    // The ledger afterwards, read through the server.
    QTest::addColumn<QStringList>("ledger");
    QTest::addColumn<QStringList>("refusals");
    // The field that waits for the next scan.
    QTest::addColumn<QString>("focus");

    // Changing articles, shelf locations and quantities; the warehouse is skipped, the goods
    // receipt left empty: its Return books.
    QStringList steps{"menu:btnAnRegalplatz"};
    QStringList ledger;
    const QStringList articles{"A-100", "A-101", "B-200"};
    for (int i = 0; i < 10; ++i) {
        const QString artikel = articles.at(i % 3);
        const QString regal = QStringLiteral("R0%1").arg(i % 5 + 1);
        const QString menge = QString::number(i + 1);
        steps << "scan:" + artikel << "scan:" + regal << "scan:" + menge << "scan:";
        ledger << artikel + "|Hauptlager|" + regal + "||MM|1|" + menge;
    }
    QTest::addRow("zehn Einlagerungen ohne Tippen")
        << steps << ledger << QStringList() << "edtSucheArtikel1";

    QTest::addRow("Entnahme, vorgeschlagene Menge überschrieben")
        << QStringList{"menu:btnVonRegalplatz", "scan:A-100", "row:R01", "type:4\r", "scan:AU-1"}
        << QStringList{"A-100|Hauptlager|R01|AU-1|MM|2|-4"} << QStringList() << "edtSucheArtikel2";
    QTest::addRow("Umlagerung, vorgeschlagene Menge überschrieben")
        << QStringList{"menu:btnUmlagern", "scan:A-100", "row:R01", "scan:R04", "type:3\r"}
        << QStringList{"A-100|Hauptlager|R01|Umlagerung|MM|2|-3",
                       "A-100|Hauptlager|R04|Umlagerung|MM|1|3"}
        << QStringList() << "edtSucheArtikel3";
    // The tapped field holds the last shelf location; the scan replaces it.
    QTest::addRow("Tippen in ein gefülltes Feld, dann Scan")
        << QStringList{"menu:btnAnRegalplatz",
                       "scan:A-100",
                       "scan:R02",
                       "scan:3",
                       "scan:",
                       "tap:edtSucheRegalplatz1",
                       "scan:R05",
                       "tap:edtSucheArtikel1",
                       "scan:A-101",
                       "scan:",
                       "scan:",
                       "scan:"}
        << QStringList{"A-100|Hauptlager|R02||MM|1|3", "A-101|Hauptlager|R05||MM|1|3"}
        << QStringList() << "edtSucheArtikel1";
    // The rest of the article code goes nowhere; the quantity scanned next is booked.
    QTest::addRow("Artikelnummer in die Menge gescannt")
        << QStringList{"menu:btnAnRegalplatz", "scan:A-100", "scan:R01",
                       "scan:A-10004",         "scan:6",     "scan:"}
        << QStringList{"A-100|Hauptlager|R01||MM|1|6"}
        << QStringList{"Bitte eine Menge eingeben, keine Artikelnummer"} << "edtSucheArtikel1";
    QTest::addRow("unbekannter Artikel, vom nächsten Scan ersetzt")
        << QStringList{"menu:btnAnRegalplatz",
                       "scan:X-999",
                       "scan:B-200",
                       "scan:R02",
                       "scan:2",
                       "scan:"}
        << QStringList{"B-200|Hauptlager|R02||MM|1|2"} << QStringList{"Artikel existiert nicht"}
        << "edtSucheArtikel1";
    QTest::addRow("unbekannter Ziel-Regalplatz, vom nächsten Scan ersetzt")
        << QStringList{"menu:btnUmlagern", "scan:A-100", "row:R01",
                       "scan:R99",         "scan:R03",   "type:5\r"}
        << QStringList{"A-100|Hauptlager|R01|Umlagerung|MM|2|-5",
                       "A-100|Hauptlager|R03|Umlagerung|MM|1|5"}
        << QStringList{"Dieser Regalplatz existiert nicht"} << "edtSucheArtikel3";
}

void TestScannerPace::shelfAfterShelf()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, ledger);
    QFETCH(QStringList, refusals);
    QFETCH(QString, focus);
    Started s;
    TForm1& form = s.form();
    form.settingsView->checkScanModLager->setChecked(true);
    QTest::mouseClick(form.CheckScanmodus, Qt::LeftButton);
    QVERIFY(form.CheckScanmodus->isChecked());
    ScannerFeed feed(&form);
    RefusalCloser closer(feed, &form);

    QVERIFY(runSteps(form, feed, steps));
    QCOMPARE(feed.pending(), 0);
    QCOMPARE(feed.nested(), 0);
    QCOMPARE(closer.messages, QStringList());
    QCOMPARE(s.rows(), ledger);
    // Every refusal was seen (red) and heard, and stayed until the worker closed it.
    QCOMPARE(closer.refusals, refusals);
    QCOMPARE(closer.sounds, int(refusals.size()));
    QCOMPARE(closer.red, int(refusals.size()));
    QCOMPARE(closer.closedEarly, 0);
    QCOMPARE(closer.leftOpen, 0);
    // Under a window manager the window takes the keyboard back a moment after a box closed.
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text().isEmpty());
}

void TestScannerPace::keysQueuedWhileSearchingReachTheNextField()
{
    // Outside scan mode every keystroke in the article and goods receipt fields
    // waits for a search; the keys typed meanwhile stay queued.
    Started s;
    TForm1& form = s.form();
    QVERIFY(!form.CheckScanmodus->isChecked());
    QTest::mouseClick(form.btnAnRegalplatz, Qt::LeftButton);
    PutAwayView* view = form.putAwayView;
    const int requests = s.app->dm().RemoteDBDatabase1.requestCount();

    ScannerFeed typist(&form);
    // Each Return first chooses from the open list, the next one moves on.
    typist.type(QStringLiteral("A-100\r\rAussen\r\rR02\r\r7\rWE-1\r\r"));
    typist.deliver();
    QCOMPARE(typist.nested(), 0);
    QCOMPARE(s.app->dialogs.shown.join(QLatin1Char('/')), QString());
    QCOMPARE(s.rows(), QStringList{"A-100|Aussenlager|R02|WE-1|MM|1|7"});
    // Four article searches, the article's check as its Return ends it, three goods receipt
    // searches, the booking's two checks and the panel; the save goes over the saving
    // connection.
    QCOMPARE(s.app->dm().RemoteDBDatabase1.requestCount() - requests, 4 + 1 + 3 + 2 + 1);
    QCOMPARE(view->edtSucheLager1->text(), QStringLiteral("Aussenlager"));
}

void TestScannerPace::removalWithScanRowClickAndOrder()
{
    Started s;
    TForm1& form = s.form();
    QTest::mouseClick(form.CheckScanmodus, Qt::LeftButton);
    QTest::mouseClick(form.btnVonRegalplatz, Qt::LeftButton);
    RemovalView* view = form.removalView;
    QCOMPARE(QApplication::focusWidget(), view->edtSucheArtikel2);

    ScannerFeed scanner(&form);
    scanner.scan(QStringLiteral("A-100\r"));
    scanner.deliver();
    QVERIFY(view->Layout10->isVisible());
    QVERIFY(!QApplication::focusWidget());

    QVERIFY(clickStockRow(*view->GRID3, QStringLiteral("R01")));
    QCOMPARE(QApplication::focusWidget(), view->edtMenge2);
    QCOMPARE(view->edtMenge2->text(), QStringLiteral("10"));
    QCOMPARE(view->edtMenge2->selectedText(), QStringLiteral("10"));
    // A wrong order first: the keys scanned while its check waits for the server
    // reach the order field, which keeps the focus after the message with its text selected.
    scanner.type(QStringLiteral("4\r"));
    scanner.scan(QStringLiteral("AU-9\rAU-1\r"));
    scanner.deliver();
    QCOMPARE(scanner.nested(), 0);
    QCOMPARE(s.app->dialogs.refusals, QStringList{"Dieser Auftrag existiert nicht"});
    QCOMPARE(s.rows(), QStringList{"A-100|Hauptlager|R01|AU-1|MM|2|-4"});
    QCOMPARE(view->labelgespeichert2->text(), kSaved);
    QVERIFY(!view->edtAuftrag2->lookupListShown());
    QCOMPARE(QApplication::focusWidget(), view->edtSucheArtikel2);
    screenshot(form, QStringLiteral("8-von-regalplatz-gebucht"));
}

void TestScannerPace::relocationBooksOnReturnInTheQuantity()
{
    Started s;
    TForm1& form = s.form();
    RelocationView* view = form.relocationView;
    ScannerFeed keys(&form);
    QVERIFY(relocateFromR01(form, keys));
    QCOMPARE(QApplication::focusWidget(), view->edtSucheRegalplatz3);
    // The proposed quantity, the whole stock, is selected as the chain enters it: the typed 3
    // replaces it, and Return there books.
    keys.type(QStringLiteral("R04\r\r3\r"));
    keys.deliver();
    QCOMPARE(keys.nested(), 0);
    QCOMPARE(s.app->dialogs.shown.join(QLatin1Char('/')), QString());
    QCOMPARE(s.rows(), (QStringList{"A-100|Hauptlager|R01|Umlagerung|MM|2|-3",
                                    "A-100|Hauptlager|R04|Umlagerung|MM|1|3"}));
    QCOMPARE(view->Labelgespeichert3->text(), kSaved);
    QCOMPARE(QApplication::focusWidget(), view->edtSucheArtikel3);
    screenshot(form, QStringLiteral("9-umlagern-gebucht"));
}

void TestScannerPace::keysTypedWhileResendingWaitForTheBooking()
{
    Started s(true);
    TForm1& form = s.form();
    RelocationView* view = form.relocationView;
    ScannerFeed keys(&form);
    QVERIFY(relocateFromR01(form, keys));
    // The answer to the save is lost; the next scan, made while the save is sent again, waits
    // in the queue and then reaches the article field, which the booking left ready for it.
    s.proxy->arm(FaultProxy::Fault::LoseAnswer, "save");
    keys.type(QStringLiteral("R04\r\r3\r"));
    keys.scan(QStringLiteral("A-101"));
    keys.deliver();
    QCOMPARE(keys.pending(), 0);
    QCOMPARE(keys.nested(), 0);
    QCOMPARE(s.proxy->answered("save"), 2);
    QCOMPARE(s.app->dialogs.shown, QStringList());
    QCOMPARE(s.rows(), (QStringList{"A-100|Hauptlager|R01|Umlagerung|MM|2|-3",
                                    "A-100|Hauptlager|R04|Umlagerung|MM|1|3"}));
    QCOMPARE(view->edtSucheArtikel3->text(), QStringLiteral("A-101"));
    // The success text stood until that scan's first key.
    QVERIFY(view->Labelgespeichert3->text().isEmpty());
}

int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
    TestScannerPace test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scannerpace.moc"
