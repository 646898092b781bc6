// The three booking views driven as a user does, against the real server. Over 600 lines as one
// test program of the booking views: its cases share one harness, server and fixture.

#include "bookingharness.h"

#include "app/breloapplication.h"
#include "booking/bookingviews.h"
#include "booking/richtextlist.h"

#include <QHeaderView>
#include <QLocale>
#include <QTest>

namespace {

// The cases set a view's label to "vorher" before they save, so a label that still reads "vorher"
// afterwards shows that no success was reported.
const QString kSaved = QStringLiteral("erfolgreich gespeichert");
const QString kOverdraw = QStringLiteral("Sie versuchen mehr als den Bestand zu entnehmen");

// "row:" followed by rows joined with ";" in the tables below.
QStringList expectedRows(const QString& expected)
{
    // An empty result tells the caller that the text is a message to expect, not a booking; the
    // check functions branch on exactly this.
    if (!expected.startsWith(QLatin1String("row:")))
        return {};
    // mid(4) drops the "row:" mark. "row:a;b" gives the two rows a and b, while a bare "row:"
    // would give one empty row and so still count as a booking.
    return expected.mid(4).split(QLatin1Char(';'));
}

} // namespace

// Qt Test runs the private slots in the order declared and calls init before each data row, so a
// case finds the same seeded ledger whatever ran before it. A case builds its own ScriptedDialogs,
// BookingHarness and view in that order; they are destroyed in reverse, the view first and the
// dialog recorder last. Keys go to the focused widget, so a case needs its window to be active.
class TestBookingViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void putAwayChecks_data();
    void putAwayChecks();
    void putAwayChain_data();
    void putAwayChain();
    void searchesWhileTyping();
    void stockLookupAndRowClick();
    void removalChecks_data();
    void removalChecks();
    void relocationChecks_data();
    void relocationChecks();
    void relocationIsAtomic();
    void relocationTakesTheRowLastSelected();
    void twoClientsRaceForTheLastStock();

private:
    void stockLookup(LookupEdit* article, const QString& artikel);

    // One fixture for all cases except putAwayChain, which needs other warehouses. init resets the
    // movement ledger but not the goods receipts and orders, so a case that changed those two
    // tables would affect the cases after it.
    std::unique_ptr<ServerFixture> m_fixture;
};

void TestBookingViews::initTestCase()
{
    // The default locale is taken over by QLocale objects built later, so it is set before any
    // view exists. Number texts then don't depend on the machine's regional settings.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_fixture = std::make_unique<ServerFixture>();
    // WE-D goes in twice: the booking refuses a number found more than once, and the search must
    // list it a single time.
    m_fixture->exec(QStringLiteral(
        "INSERT INTO Wareneingang (Nummerkomplett) VALUES ('WE-1'), ('WE-2'), ('WE-D'), ('WE-D')"));
    m_fixture->exec(QStringLiteral(
        "INSERT INTO Auftrag (Nummerkomplett) VALUES ('AU-1'), ('AU-D'), ('AU-D'), ('AU-12')"));
}

void TestBookingViews::init()
{
    // Stock is the sum of Menge for a warehouse and shelf: Eingang 1 rows add, Eingang 2 rows
    // carry a negative Menge, so R03 comes to 3 - 3 = 0. The six rows put in here don't turn up in
    // bookedRows, which the refusal cases compare with an empty list.
    m_fixture->exec(QStringLiteral("DELETE FROM ArtikelRegalplatzBewegungen"));
    // 10 on Hauptlager/R01, 4 on Aussenlager/R02, 0 on Hauptlager/R03.
    // B-200: 0 in sum. A-101: no movement.
    m_fixture->exec(QStringLiteral(
        "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
        "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
        "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', 'R01', '', 'MM', 1, 10), "
        "('2026-12-14 09:00:00', 'A-100', 'Aussenlager', 'R02', '', 'MM', 1, 4), "
        "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', 'R03', '', 'MM', 1, 3), "
        "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', 'R03', '', 'MM', 2, -3), "
        "('2026-12-14 09:00:00', 'B-200', 'Hauptlager', 'R04', '', 'MM', 1, 2), "
        "('2026-12-14 09:00:00', 'B-200', 'Hauptlager', 'R04', '', 'MM', 2, -5)"));
}

void TestBookingViews::stockLookup(LookupEdit* article, const QString& artikel)
{
    // typeText and pressKey name no widget; the keys go to the one with the focus. So the field is
    // focused first, and the caller's window must already be active.
    article->setFocus();
    typeText(artikel);
    pressKey(Qt::Key_Return);
}

// Where a row has two faults, the expected message fixes the order of the checks: X-1 with an
// empty shelf gets the article message, so the article is looked up first. Exactly one dialog may
// appear, so the first fault found must end the booking.
void TestBookingViews::putAwayChecks_data()
{
    QTest::addColumn<QString>("artikel");
    QTest::addColumn<QString>("lager");
    QTest::addColumn<QString>("regalplatz");
    QTest::addColumn<QString>("menge");
    QTest::addColumn<QString>("wareneingang");
    QTest::addColumn<QString>("expected");
    QTest::addRow("kein Artikel") << ""
                                  << "Hauptlager"
                                  << "R01"
                                  << "5"
                                  << ""
                                  << "Artikel wurde nicht gewählt";
    QTest::addRow("Menge 0") << "A-100"
                             << "Hauptlager"
                             << "R01"
                             << "0"
                             << ""
                             << "Mengenangabe fehlt";
    QTest::addRow("Artikel unbekannt, Regalplatz leer") << "X-1"
                                                        << "Hauptlager"
                                                        << ""
                                                        << "5"
                                                        << ""
                                                        << "Artikel existiert nicht";
    QTest::addRow("Regalplatz leer") << "A-100"
                                     << "Hauptlager"
                                     << ""
                                     << "5"
                                     << ""
                                     << "Angabe zum Regalplatz fehlt";
    // Case counts when the shelf is checked, although the article search finds A-100 from "a-1".
    QTest::addRow("Regalplatz klein geschrieben") << "A-100"
                                                  << "Hauptlager"
                                                  << "r01"
                                                  << "5"
                                                  << ""
                                                  << "Dieser Regalplatz existiert nicht";
    // WE-9 is unknown as well, yet the warehouse is reported first. The next row has a valid
    // warehouse and reaches the goods receipt check.
    QTest::addRow("Lager [-] bei zwei Lagern") << "A-100"
                                               << "[-]"
                                               << "R01"
                                               << "5"
                                               << "WE-9"
                                               << "Angabe zum Lager fehlt";
    QTest::addRow("Wareneingang unbekannt") << "A-100"
                                            << "Hauptlager"
                                            << "R01"
                                            << "5"
                                            << "WE-9"
                                            << "Dieser Wareneingang existiert nicht";
    // A number that occurs twice gets the same answer as an unknown one: the goods receipt has to
    // match exactly one row.
    QTest::addRow("Wareneingang doppelt") << "A-100"
                                          << "Hauptlager"
                                          << "R01"
                                          << "5"
                                          << "WE-D"
                                          << "Dieser Wareneingang existiert nicht";
    // The fields stand in the order of the ledger's columns from Artikelnummer to Menge. With no
    // goods receipt the fourth one is empty, hence the double bar after R02. The 1 marks an
    // incoming movement.
    QTest::addRow("ohne Wareneingang") << "A-100"
                                       << "Aussenlager"
                                       << "R02"
                                       << "7"
                                       << ""
                                       << "row:A-100|Aussenlager|R02||TS|1|7";
    QTest::addRow("mit Wareneingang") << "B-200"
                                      << "Hauptlager"
                                      << "R05"
                                      << "123456789"
                                      << "WE-2"
                                      << "row:B-200|Hauptlager|R05|WE-2|TS|1|123456789";
}

// Fills the fields through setText and clicks the save button, so neither the lists nor the Return
// chain takes part; putAwayChain covers those.
void TestBookingViews::putAwayChecks()
{
    QFETCH(QString, artikel);
    QFETCH(QString, lager);
    QFETCH(QString, regalplatz);
    QFETCH(QString, menge);
    QFETCH(QString, wareneingang);
    QFETCH(QString, expected);
    ScriptedDialogs dialogs;
    BookingHarness harness(*m_fixture);
    PutAwayView view;
    QVERIFY(showView(view, harness));
    view.enterView(QString());
    QCOMPARE(QApplication::focusWidget(), view.edtSucheArtikel1);

    view.edtSucheArtikel1->setText(artikel);
    view.edtSucheLager1->setText(lager);
    view.edtSucheRegalplatz1->setText(regalplatz);
    view.edtMenge1->setText(menge);
    view.edtWareneingang1->setText(wareneingang);
    view.labelgespeichert1->setText(QStringLiteral("vorher"));
    QTest::mouseClick(view.btnAnRegalplatzspeichern, Qt::LeftButton);

    const QStringList rows = expectedRows(expected);
    // Compares the joined texts before the ledger, so that a booking refused by surprise fails
    // with the wording of the message and not just with a missing row.
    if (!rows.isEmpty())
        QCOMPARE(dialogs.shown.join(QLatin1Char('/')), QString());
    QCOMPARE(harness.bookedRows(), rows);
    if (rows.isEmpty()) {
        QCOMPARE(dialogs.shown, QStringList{expected});
        QCOMPARE(view.labelgespeichert1->text(), QStringLiteral("vorher"));
        QCOMPARE(view.edtSucheArtikel1->text(), artikel);
        // The one entry dates from enterView. A refused booking must not reload the list, whereas
        // a successful one adds the second entry checked in the other branch.
        QCOMPARE(harness.refills, QStringList{"BewList1"});
    } else {
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(view.labelgespeichert1->text(), kSaved);
        QVERIFY(view.edtSucheArtikel1->text().isEmpty());
        QCOMPARE(harness.refills, (QStringList{"BewList1", "BewList1"}));
        // The place, quantity and goods receipt stay for the next article.
        QCOMPARE(view.edtSucheRegalplatz1->text(), regalplatz);
        QCOMPARE(view.edtMenge1->text(), menge);
        QCOMPARE(view.edtWareneingang1->text(), wareneingang);
        // Pressed again, the emptied article is the first thing missing.
        QTest::mouseClick(view.btnAnRegalplatzspeichern, Qt::LeftButton);
        // dialogs was empty before this click, so the message is its sole entry. Emptying the
        // article is what stops a repeated click from booking the same goods again.
        QCOMPARE(dialogs.shown, QStringList{"Artikel wurde nicht gewählt"});
    }
}

// afterArticle is the object name of the field that must have the focus once the article is
// confirmed. It also steers putAwayChain, which types a warehouse just where that field is
// reached.
void TestBookingViews::putAwayChain_data()
{
    QTest::addColumn<QStringList>("warehouses");
    QTest::addColumn<bool>("scanMode");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("afterArticle");
    // skip is on but scan mode is off, and the warehouse field is still visited, so skipping needs
    // scan mode. The next two rows scan, first without and then with skipping.
    QTest::addRow("ohne Scan") << QStringList{"L1", "L2"} << false << true << "edtSucheLager1";
    QTest::addRow("Scan ohne Überspringen")
        << QStringList{"L1", "L2"} << true << false << "edtSucheLager1";
    QTest::addRow("Scan und Überspringen")
        << QStringList{"L1", "L2"} << true << true << "edtSucheRegalplatz1";
    QTest::addRow("ein Lager, nicht übersprungen")
        << QStringList{"L1"} << false << false << "edtSucheArtikel1";
}

void TestBookingViews::putAwayChain()
{
    QFETCH(QStringList, warehouses);
    QFETCH(bool, scanMode);
    QFETCH(bool, skip);
    QFETCH(QString, afterArticle);
    // The warehouse list differs by row, so the shared fixture can't serve. This one starts
    // without the rows from initTestCase and needs its own WE-1.
    ServerFixture fixture(warehouses);
    fixture.exec(QStringLiteral("INSERT INTO Wareneingang (Nummerkomplett) VALUES ('WE-1')"));
    ScriptedDialogs dialogs;
    BookingHarness harness(fixture);
    harness.scanMode = scanMode;
    harness.skipWarehouse = skip;
    PutAwayView view;
    QVERIFY(showView(view, harness));
    // L1 is the warehouse the view starts with, and the one booked when the chain passes the
    // warehouse field by.
    view.enterView(QStringLiteral("L1"));

    typeText(QStringLiteral("A-100"));
    // Outside scan mode typing opens a list and the first Return is spent on choosing from it; the
    // second one moves on. In scan mode no list opens, so a single Return is enough. The shelf and
    // the goods receipt below follow the same pattern.
    if (!scanMode)
        pressKey(Qt::Key_Return); // chooses from the list
    pressKey(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget()->objectName(), afterArticle);
    if (afterArticle == QLatin1String("edtSucheArtikel1"))
        view.edtSucheRegalplatz1->setFocus();
    if (afterArticle == QLatin1String("edtSucheLager1")) {
        // The old warehouse must be selected as a whole. Otherwise typing would give "L1L2"
        // instead of replacing L1 with L2.
        QVERIFY(view.edtSucheLager1->selectedText() == view.edtSucheLager1->text());
        typeText(QStringLiteral("L2"));
        pressKey(Qt::Key_Return); // chooses from the list outside scan mode
        if (!scanMode)
            pressKey(Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), view.edtSucheRegalplatz1);
    }
    typeText(QStringLiteral("R03"));
    if (!scanMode)
        pressKey(Qt::Key_Return);
    pressKey(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), view.edtMenge1);
    typeText(QStringLiteral("6"));
    pressKey(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), view.edtWareneingang1);
    typeText(QStringLiteral("WE-1"));
    if (!scanMode)
        pressKey(Qt::Key_Return);
    pressKey(Qt::Key_Return);

    QCOMPARE(dialogs.shown.join(QLatin1Char('/')), QString());
    // L2 was typed just where the chain stopped at the warehouse. With scanning and skipping the
    // row is "A-100|L1|R03|WE-1|TS|1|6".
    const QString lager = afterArticle == QLatin1String("edtSucheLager1") ? QStringLiteral("L2")
                                                                          : QStringLiteral("L1");
    QCOMPARE(harness.bookedRows(), QStringList{"A-100|" + lager + "|R03|WE-1|TS|1|6"});
    // A booking started by Return leaves no field with the focus.
    QVERIFY(!QApplication::focusWidget());
}

void TestBookingViews::searchesWhileTyping()
{
    ScriptedDialogs dialogs;
    BookingHarness harness(*m_fixture);
    PutAwayView view;
    QVERIFY(showView(view, harness));
    view.enterView(QString());
    RemoteConnection& remote = harness.dm.RemoteDBDatabase1;

    int requests = remote.requestCount();
    typeText(QStringLiteral("a"));
    QCOMPARE(remote.requestCount(), requests);
    typeText(QStringLiteral("-1"));
    // Searching starts with the second character and asks once for each one: "a-" and "a-1" make
    // two requests.
    QCOMPARE(remote.requestCount(), requests + 2);
    QCOMPARE(view.edtSucheArtikel1->shownEntries(),
             (QStringList{"A-100;Schraube M4", "A-101;Mutter M4"}));
    QCOMPARE(view.edtSucheArtikel1->lookupValue(QStringLiteral("A-101;Mutter M4")),
             QStringLiteral("A-101"));
    // "_" goes into the pattern unchanged, where it stands for any one character.
    typeText(QStringLiteral("0_"));
    // The text is now "a-10_", which no entry contains literally. So the check reads lookupItems,
    // the list as the search filled it, and not shownEntries, which keeps just the entries
    // containing the typed text.
    QCOMPARE(view.edtSucheArtikel1->lookupItems(),
             (QStringList{"A-100;Schraube M4", "A-101;Mutter M4"}));

    // The goods receipt search keeps the numbers that contain the text, ascending.
    view.edtWareneingang1->setFocus();
    typeText(QStringLiteral("we"));
    QCOMPARE(view.edtWareneingang1->shownEntries(), (QStringList{"WE-1", "WE-2", "WE-D"}));
    QCOMPARE(view.edtWareneingang1->displayCount(), 6);

    // Switched on while a field with a list has the focus, scan mode keeps that list shut.
    view.edtSucheRegalplatz1->setFocus();
    harness.scanMode = true;
    typeText(QStringLiteral("R0"));
    QVERIFY(!view.edtSucheRegalplatz1->lookupListShown());

    // In scan mode nothing is asked and no list opens.
    view.edtSucheArtikel1->clear();
    view.edtSucheArtikel1->setFocus();
    // Outside scan mode "A-100" alone would add four requests, one each from the second to the
    // fifth character. Here three fields are typed into and the count must stand still.
    requests = remote.requestCount();
    typeText(QStringLiteral("A-100"));
    view.edtSucheLager1->setFocus();
    typeText(QStringLiteral("Haupt"));
    view.edtWareneingang1->setFocus();
    typeText(QStringLiteral("WE"));
    QCOMPARE(remote.requestCount(), requests);
    QVERIFY(!view.edtSucheArtikel1->lookupListShown());
    QVERIFY(!view.edtSucheLager1->lookupListShown());
    QVERIFY(!view.edtWareneingang1->lookupListShown());
    QVERIFY(dialogs.shown.isEmpty());
}

void TestBookingViews::stockLookupAndRowClick()
{
    ScriptedDialogs dialogs;
    BookingHarness harness(*m_fixture);
    RemovalView view;
    QVERIFY(showView(view, harness));
    view.enterView();
    QCOMPARE(QApplication::focusWidget(), view.edtSucheArtikel2);
    QVERIFY(!view.Layout10->isVisible());

    // One character: nothing is looked up and the field gives up the focus.
    const int requests = harness.dm.RemoteDBDatabase1.requestCount();
    typeText(QStringLiteral("A"));
    pressKey(Qt::Key_Return);
    QVERIFY(!QApplication::focusWidget());
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(harness.dm.RemoteDBDatabase1.requestCount(), requests);

    // Choosing an article from the list loads its stock at once.
    view.edtSucheArtikel2->setFocus();
    typeText(QStringLiteral("-10"));
    QCOMPARE(view.edtSucheArtikel2->highlightedEntry(), QStringLiteral("A-100;Schraube M4"));
    pressKey(Qt::Key_Return);
    QCOMPARE(view.edtSucheArtikel2->text(), QStringLiteral("A-100"));
    QVERIFY(view.Layout10->isVisible());
    // R01 with 10 and R02 with 4. R03 sums to 0 and is left out.
    QCOMPARE(view.GRID3->rowCount(), 2);
    QCOMPARE(QApplication::focusWidget(), view.edtSucheArtikel2);

    // A click on a heading sorts; the stock is in general number format.
    QTest::mouseClick(view.GRID3->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(view.GRID3->columnViewportPosition(3) + 5, 5));
    // The first click sorts ascending and 4 comes before 10, so the column is ordered by number;
    // as text "10" would come first. The second click turns the order round.
    QCOMPARE(view.GRID3->cellText(0, 3), QStringLiteral("4"));
    QTest::mouseClick(view.GRID3->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(view.GRID3->columnViewportPosition(3) + 5, 5));
    QCOMPARE(view.GRID3->cellText(0, 3), QStringLiteral("10"));

    QVERIFY(clickStockRow(*view.GRID3, QStringLiteral("R01")));
    QCOMPARE(view.edtvonlager->text(), QStringLiteral("Hauptlager"));
    QCOMPARE(view.edtVonRegalplatz->text(), QStringLiteral("R01"));
    QCOMPARE(view.edtVonBestand->text(), QStringLiteral("10"));
    QCOMPARE(view.edtMenge2->text(), QStringLiteral("10"));
    QCOMPARE(QApplication::focusWidget(), view.edtMenge2);
    QCOMPARE(view.GRID3->currentStockRow()->regalplatz, QStringLiteral("R01"));

    // Without stock: the message, and the group keeps its visibility.
    for (const char* artikel : {"A-101", "B-200"}) {
        // The focus comes first: entering the field hides Layout10, so a show() called earlier
        // would be undone. A-101 has no ledger rows and B-200's rows sum to 2 - 5 = -3; both count
        // as having no stock.
        view.edtSucheArtikel2->setFocus();
        view.Layout10->show();
        dialogs.clear();
        view.edtSucheArtikel2->setText(QString::fromLatin1(artikel));
        pressKey(Qt::Key_Return);
        QCOMPARE(dialogs.shown, QStringList{"Dieser Artikel hat keinen verfügbaren Bestand"});
        QCOMPARE(QApplication::focusWidget(), view.edtSucheArtikel2);
        QVERIFY(view.Layout10->isVisible());
        QCOMPARE(view.GRID3->rowCount(), 0);
    }

    // Entering the article field again hides the group and empties the sources.
    view.edtMenge2->setFocus();
    // The field still had the focus after the loop, and setting it again would raise no focus
    // event. Moving to the quantity first makes this a real entry.
    view.edtSucheArtikel2->setFocus();
    QVERIFY(!view.Layout10->isVisible());
    QVERIFY(view.edtVonRegalplatz->text().isEmpty());
    QVERIFY(view.edtvonlager->text().isEmpty());
    QVERIFY(view.edtVonBestand->text().isEmpty());
}

// row is the shelf whose grid line is clicked, or empty for no click. An empty menge keeps the
// quantity that the click proposed.
void TestBookingViews::removalChecks_data()
{
    QTest::addColumn<QString>("artikel");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("menge");
    QTest::addColumn<QString>("auftrag");
    QTest::addColumn<QString>("expected");
    QTest::addRow("Menge 0") << "A-100"
                             << "R01"
                             << "0"
                             << ""
                             << "Mengenangabe fehlt oder unplausibel";
    QTest::addRow("keine Zeile gewählt") << "A-100"
                                         << ""
                                         << "5"
                                         << ""
                                         << "Angabe zum Regalplatz fehlt";
    // Two faults again: AU-9 is unknown and 11 exceeds the 10 in stock. The next row drops the
    // order and so reaches the stock check.
    QTest::addRow("Auftrag unbekannt vor dem Bestand") << "A-100"
                                                       << "R01"
                                                       << "11"
                                                       << "AU-9"
                                                       << "Dieser Auftrag existiert nicht";
    QTest::addRow("eins mehr als der Bestand") << "A-100"
                                               << "R01"
                                               << "11"
                                               << "" << kOverdraw;
    QTest::addRow("genau der Bestand") << "A-100"
                                       << "R01"
                                       << ""
                                       << ""
                                       << "row:A-100|Hauptlager|R01||TS|2|-10";
    // The blanks around the article are not carried into the booking. The doubled order AU-D is
    // accepted, unlike the doubled goods receipt WE-D in putAwayChecks_data.
    QTest::addRow("Auftrag doppelt, Artikel ohne Blanks")
        << "  A-100 "
        << "R02"
        << "3"
        << "AU-D"
        << "row:A-100|Aussenlager|R02|AU-D|TS|2|-3";
    // The order isn't trimmed: with the blank in front it matches no number, even though AU-1
    // exists.
    QTest::addRow("Auftrag mit Blank davor") << "A-100"
                                             << "R01"
                                             << "1"
                                             << " AU-1"
                                             << "Dieser Auftrag existiert nicht";
}

void TestBookingViews::removalChecks()
{
    QFETCH(QString, artikel);
    QFETCH(QString, row);
    QFETCH(QString, menge);
    QFETCH(QString, auftrag);
    QFETCH(QString, expected);
    ScriptedDialogs dialogs;
    BookingHarness harness(*m_fixture);
    RemovalView view;
    QVERIFY(showView(view, harness));
    view.enterView();
    stockLookup(view.edtSucheArtikel2, artikel);
    QVERIFY(view.btnVonRegalplatzSpeichern->isVisible());
    if (!row.isEmpty())
        QVERIFY(clickStockRow(*view.GRID3, row));
    // Must follow the row click, which writes the stock into this field and would overwrite an
    // earlier value.
    if (!menge.isEmpty())
        view.edtMenge2->setText(menge);
    view.edtAuftrag2->setText(auftrag);
    // Holds what the field shows at the click, such as the proposed "10" when menge is empty, to
    // compare after the booking.
    const QString mengeShown = view.edtMenge2->text();
    view.labelgespeichert2->setText(QStringLiteral("vorher"));
    QTest::mouseClick(view.btnVonRegalplatzSpeichern, Qt::LeftButton);

    const QStringList rows = expectedRows(expected);
    if (!rows.isEmpty())
        QCOMPARE(dialogs.shown.join(QLatin1Char('/')), QString());
    QCOMPARE(harness.bookedRows(), rows);
    if (rows.isEmpty()) {
        QCOMPARE(dialogs.shown, QStringList{expected});
        QCOMPARE(view.labelgespeichert2->text(), QStringLiteral("vorher"));
        QCOMPARE(view.edtSucheArtikel2->text(), artikel);
    } else {
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(view.labelgespeichert2->text(), kSaved);
        QVERIFY(view.edtSucheArtikel2->text().isEmpty());
        QCOMPARE(harness.refills, (QStringList{"BewList2", "BewList2"}));
        QCOMPARE(view.edtVonRegalplatz->text(), row);
        QCOMPARE(view.edtMenge2->text(), mengeShown);
        QCOMPARE(view.edtAuftrag2->text(), auftrag);
        QTest::mouseClick(view.btnVonRegalplatzSpeichern, Qt::LeftButton);
        QCOMPARE(dialogs.shown, QStringList{"Artikel wurde nicht gewählt"});
    }
}

void TestBookingViews::relocationChecks_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("ziel");
    QTest::addColumn<QString>("menge");
    QTest::addColumn<QString>("expected");
    QTest::addRow("Menge 0") << "R01"
                             << "R05"
                             << "0"
                             << "Mengenangabe fehlt oder unplausibel";
    QTest::addRow("Ziel leer") << "R01"
                               << ""
                               << ""
                               << "Angabe zum Ziel-Regalplatz fehlt";
    // Neither target nor source is given, and the target is reported. The next row supplies a
    // target and gets the message about the source.
    QTest::addRow("Ziel leer, keine Zeile") << ""
                                            << ""
                                            << "5"
                                            << "Angabe zum Ziel-Regalplatz fehlt";
    QTest::addRow("keine Zeile") << ""
                                 << "R05"
                                 << "5"
                                 << "Angabe zum Regalplatz fehlt";
    QTest::addRow("mehr als der Bestand") << "R01"
                                          << "R05"
                                          << "11" << kOverdraw;
    // One relocation writes two ledger rows with opposite signs, -10 on R01 and 10 on R05, so the
    // article's total stays the same. The target is booked without the blanks around it.
    QTest::addRow("genau der Bestand, Ziel mit Blanks")
        << "R01"
        << " R05 "
        << ""
        << "row:A-100|Hauptlager|R01|Umlagerung|TS|2|-10;A-100|Hauptlager|R05|Umlagerung|TS|1|10";
    QTest::addRow("Ziel nicht in der Liste") << "R02"
                                             << "X-99"
                                             << "1"
                                             << "Dieser Regalplatz existiert nicht";
    // The target field keeps its text: a scan appended to the last target.
    QTest::addRow("Scan an das letzte Ziel angehängt") << "R01"
                                                       << "R04R05"
                                                       << "1"
                                                       << "Dieser Regalplatz existiert nicht";
    QTest::addRow("Ziel unbekannt vor der Zeile") << ""
                                                  << "X-99"
                                                  << "5"
                                                  << "Dieser Regalplatz existiert nicht";
    // No target warehouse is given, just a shelf. The goods stay in the source's warehouse, here
    // Aussenlager.
    QTest::addRow("anderes Lager")
        << "R02"
        << "R05"
        << "1"
        << "row:A-100|Aussenlager|R02|Umlagerung|TS|2|-1;A-100|Aussenlager|R05|Umlagerung|TS|1|1";
}

void TestBookingViews::relocationChecks()
{
    QFETCH(QString, row);
    QFETCH(QString, ziel);
    QFETCH(QString, menge);
    QFETCH(QString, expected);
    ScriptedDialogs dialogs;
    BookingHarness harness(*m_fixture);
    RelocationView view;
    QVERIFY(showView(view, harness));
    view.enterView();
    QCOMPARE(view.edtSucheRegalplatz3->lookupItems().size(), 5);
    stockLookup(view.edtSucheArtikel3, QStringLiteral("A-100"));
    QVERIFY(view.btnUmlagerungSpeichern->isVisible());
    if (!row.isEmpty()) {
        QVERIFY(clickStockRow(*view.GRID2, row));
        // Here the click leads to the target field, not to the quantity as in RemovalView, so a
        // typed or scanned target lands in the right place.
        QCOMPARE(QApplication::focusWidget(), view.edtSucheRegalplatz3);
        QCOMPARE(view.edtMenge3->text(), view.edtUMBBestand->text());
    }
    view.edtSucheRegalplatz3->setText(ziel);
    if (!menge.isEmpty())
        view.edtMenge3->setText(menge);
    view.Labelgespeichert3->setText(QStringLiteral("vorher"));
    QTest::mouseClick(view.btnUmlagerungSpeichern, Qt::LeftButton);

    const QStringList rows = expectedRows(expected);
    if (!rows.isEmpty())
        QCOMPARE(dialogs.shown.join(QLatin1Char('/')), QString());
    QCOMPARE(harness.bookedRows(), rows);
    if (rows.isEmpty()) {
        QCOMPARE(dialogs.shown, QStringList{expected});
        QCOMPARE(view.Labelgespeichert3->text(), QStringLiteral("vorher"));
        QCOMPARE(view.edtSucheArtikel3->text(), QStringLiteral("A-100"));
        return;
    }
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(view.Labelgespeichert3->text(), kSaved);
    QVERIFY(view.edtSucheArtikel3->text().isEmpty());
    QCOMPARE(view.edtSucheRegalplatz3->text(), ziel);
    QCOMPARE(harness.refills, (QStringList{"BewList3", "BewList3"}));

    // The next stock lookup shows the moved stock.
    stockLookup(view.edtSucheArtikel3, QStringLiteral("A-100"));
    QStringList shelves;
    for (int i = 0; i < view.GRID2->rowCount(); ++i)
        shelves << view.GRID2->cellText(i, 2) + QLatin1Char('=') + view.GRID2->cellText(i, 3);
    shelves.sort();
    // R01 held 10 and all of it moved, so R01 drops out of the grid and R05 appears with 10. R02
    // keeps its 4.
    if (row == QLatin1String("R01"))
        QCOMPARE(shelves, (QStringList{"R02=4", "R05=10"}));
}

void TestBookingViews::relocationIsAtomic()
{
    ScriptedDialogs dialogs;
    BookingHarness harness(*m_fixture);
    RelocationView view;
    QVERIFY(showView(view, harness));
    // A shelf location list that holds a name longer than the ledger's column.
    harness.dm.XDSRegalplaetze.setSql(
        QStringLiteral("SELECT N'R-21-ZEICHEN-ZU-LANG!' AS Regalplatz"));
    // Loads the target list with the statement set above, so the order matters. Without the long
    // name in the list the view would answer "Dieser Regalplatz existiert nicht" and the booking
    // would not get as far as the server's refusal.
    view.enterView();
    stockLookup(view.edtSucheArtikel3, QStringLiteral("A-100"));
    QVERIFY(clickStockRow(*view.GRID2, QStringLiteral("R01")));
    // The server refuses a shelf location longer than its column: neither row is written.
    typeText(QStringLiteral("R-21-ZEICHEN-ZU-LANG!"));
    view.edtMenge3->setText(QStringLiteral("4"));
    view.Labelgespeichert3->setText(QStringLiteral("vorher"));
    QTest::mouseClick(view.btnUmlagerungSpeichern, Qt::LeftButton);
    // One error and no message: the refusal came from the failed booking, not from one of the
    // view's checks.
    QCOMPARE(dialogs.errors().size(), 1);
    QVERIFY(dialogs.messages().isEmpty());
    QVERIFY(harness.bookedRows().isEmpty());
    QCOMPARE(view.Labelgespeichert3->text(), QStringLiteral("vorher"));
    QCOMPARE(view.edtSucheArtikel3->text(), QStringLiteral("A-100"));
}

void TestBookingViews::relocationTakesTheRowLastSelected()
{
    ScriptedDialogs dialogs;
    BookingHarness harness(*m_fixture);
    RelocationView view;
    QVERIFY(showView(view, harness));
    view.enterView();
    stockLookup(view.edtSucheArtikel3, QStringLiteral("A-100"));
    QVERIFY(clickStockRow(*view.GRID2, QStringLiteral("R02")));
    typeText(QStringLiteral("R05"));
    view.edtMenge3->setText(QStringLiteral("3"));
    // Ctrl+click on the selected row takes the selection away; the row stays the source.
    const QModelIndex selected = view.GRID2->selectionModel()->selectedRows().value(0);
    QVERIFY(selected.isValid());
    QTest::mouseClick(view.GRID2->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view.GRID2->visualRect(selected).center());
    // Without this check a click that left the row selected would let the test pass without trying
    // its point.
    QVERIFY(view.GRID2->selectionModel()->selectedRows().isEmpty());
    QTest::mouseClick(view.btnUmlagerungSpeichern, Qt::LeftButton);
    QCOMPARE(dialogs.shown, QStringList());
    QCOMPARE(harness.bookedRows(), (QStringList{"A-100|Aussenlager|R02|Umlagerung|TS|2|-3",
                                                "A-100|Aussenlager|R05|Umlagerung|TS|1|3"}));
}

void TestBookingViews::twoClientsRaceForTheLastStock()
{
    ScriptedDialogs dialogs;
    BookingHarness first(*m_fixture);
    BookingHarness second(*m_fixture);
    RemovalView viewA;
    RemovalView viewB;
    QVERIFY(showView(viewA, first));
    QVERIFY(showView(viewB, second));
    // Both see 10 on R01 and take 6 of it.
    for (auto [view, harness] : {std::pair{&viewA, &first}, std::pair{&viewB, &second}}) {
        // Typed keys need the right window to be active, and two are open here. The loop finishes
        // both lookups before either view saves; that leaves viewB with a stock of 10 on display
        // after viewA has taken 6.
        QApplication::setActiveWindow(view);
        QVERIFY(QTest::qWaitForWindowActive(view));
        view->enterView();
        stockLookup(view->edtSucheArtikel2, QStringLiteral("A-100"));
        QVERIFY(clickStockRow(*view->GRID3, QStringLiteral("R01")));
        view->edtMenge2->setText(QStringLiteral("6"));
    }
    QTest::mouseClick(viewA.btnVonRegalplatzSpeichern, Qt::LeftButton);
    QCOMPARE(viewA.labelgespeichert2->text(), kSaved);
    viewB.labelgespeichert2->setText(QStringLiteral("vorher"));
    // At this point 10 - 6 = 4 remain, too few for another 6, though viewB looked up 10.
    QTest::mouseClick(viewB.btnVonRegalplatzSpeichern, Qt::LeftButton);
    // The server's stock check refuses the second: only the first removal is booked.
    QCOMPARE(first.bookedRows(), QStringList{"A-100|Hauptlager|R01||TS|2|-6"});
    QCOMPARE(dialogs.shown, QStringList{kOverdraw});
    QCOMPARE(viewB.labelgespeichert2->text(), QStringLiteral("vorher"));
    QCOMPARE(viewB.edtSucheArtikel2->text(), QStringLiteral("A-100"));
}

// Written out because the tests run under a BreloApplication, where QTEST_MAIN would create its
// own application object. test is declared after app and is destroyed before it, so the fixture is
// released while the application still exists.
int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
    TestBookingViews test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bookingviews.moc"
