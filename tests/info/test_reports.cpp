/*
 * Drives the stock and movement reports, and the shelf stock search, through the real window
 * against a test server. A test fills the movement ledger first, then starts the app with
 * automatic login, clicks its way to a view and compares the displayed cells as text. Effects are
 * cross-checked in three places: the database, the day's log file and the list of dialogs shown.
 * Answers to dialogs are queued before the click that opens them. Helpers at the top translate
 * between grid rows, which start with a heading row and a blank row, and rows of the model
 * underneath.
 */
#include "app/appfixture.h"

#include "common/ansi.h"
#include "common/clock.h"
#include "info/infoviews.h"
#include "remote/columnarresult.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QTest>

namespace {

// IDs 1 to 6: a group that cancels out (A-100 on R01), a negative stock (A-101 on R02),
// a quantity with a fraction, a movement of kind 3 and one of an article that Artikel
// does not hold.
void fillLedger(ServerFixture& fixture)
{
    // The order of the tuples matters, because the tests address the movements by ID. Menge
    // already carries its sign: kind 2 stores -10 and is not negated again. R01 exists in both
    // Hauptlager and Aussenlager, so a shelf is only unique together with its Lager.
    fixture.exec(QStringLiteral(
        "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
        "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
        "('2026-12-14 09:51:02', 'A-100', 'Hauptlager', 'R01', 'WE-1', 'MM', 1, 10), "
        "('2026-12-15 00:00:00', 'A-100', 'Hauptlager', 'R01', 'AU-1', 'MM', 2, -10), "
        "('2026-12-15 10:00:00', 'A-101', 'Hauptlager', 'R02', NULL, NULL, 2, -3), "
        "('2026-12-15 11:30:00', 'B-200', 'Aussenlager', 'R01', NULL, 'AB', 1, 2.5), "
        "('2026-12-16 08:00:00', 'B-200', 'Aussenlager', 'R01', 'X', 'AB', 3, 4), "
        "('2026-12-16 09:00:00', 'Z-999', 'Hauptlager', 'R03', NULL, 'MM', 1, 7)"));
}

// The tests click into the views right after the start, with no login step of their own, so they
// all take their setup from here.
StoreSetup autoLogin(const ServerFixture& fixture)
{
    StoreSetup setup = storeFor(fixture);
    setup.autoLogin = QStringLiteral("1");
    return setup;
}

// Joins the cells with bars so that a whole row compares as one string. A blank row of five
// columns therefore reads "||||", and an empty cell in the middle shows as two bars side by side.
QString rowText(ReportGrid* grid, int row)
{
    QStringList cells;
    for (int col = 0; col < grid->columnCount(); ++col)
        cells << grid->cellText(row, col);
    return cells.join(QLatin1Char('|'));
}

// Includes grid row 0 with the headings and the blank row 1, so a comparison also notices a
// changed column set, not just changed data.
QStringList gridText(ReportGrid* grid)
{
    QStringList rows;
    for (int row = 0; row < grid->rowCount(); ++row)
        rows << rowText(grid, row);
    return rows;
}

// The grid row that shows the movement with this ID, or -1.
int rowOfId(ReportGrid* grid, int id)
{
    // Data starts at row 2, below the headings and the blank row. Column 0 holds the ID in the
    // movement reports only; in the stock reports it holds other text.
    for (int row = 2; row < grid->rowCount(); ++row) {
        if (grid->cellText(row, 0) == QString::number(id))
            return row;
    }
    return -1;
}

// Takes a grid row as cellText counts them. The model knows neither headings nor blank row, so
// grid row 2 is model row 0, and row must be 2 or more.
void clickCell(ReportGrid* grid, int row, int col)
{
    const QModelIndex index = grid->model()->index(row - 2, col);
    // The rectangle below is in viewport coordinates, so the cell has to be scrolled into view
    // first; otherwise the click would miss it.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// Reads the stored quantity past the grid. An invalid QVariant means that no movement has this ID,
// which is how the deletion test tells a deleted row from a kept one.
QVariant mengeOf(TDM2& dm, int id)
{
    const ResultSet result = dm.RemoteDBDatabase1.query(
        QStringLiteral("SELECT Menge FROM ArtikelRegalplatzBewegungen WHERE ID=%1").arg(id));
    return result.rows.isEmpty() ? QVariant() : result.rows.first().first();
}

QByteArray logFile(const QString& logFolder)
{
    // The file name comes from the app's clock, not from the system date, for example
    // 2026_12_14.txt. Without QIODevice::Text the line breaks arrive as \r\n, as the tests expect
    // them. A file that cannot be opened reads as empty.
    QFile file(QDir(logFolder).filePath(Clock::now().toString(QStringLiteral("yyyy_MM_dd")) +
                                        QStringLiteral(".txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks up the focused widget anew for each character, as a scanner or keyboard would hit it. The
// keys carry only their text, not a key code, and an empty string sends nothing.
void typeKeys(const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, QApplication::focusWidget(), Qt::Key_unknown,
                            c, Qt::NoModifier);
}

} // namespace

class TestReports : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests. The expected cells are in German notation, such as 6,5 for
    // 6.5, so the locale must not depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void reportCells_data()
    {
        // The row name serves as data too: reportCells compares it with the caption of the button,
        // while this column holds the object name the button is found by.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("rows");
        // Stock is the sum of Menge per article and shelf, whatever the kind: B-200 gives 2.5 + 4
        // = 6,5 although the 4 is of kind 3. A-100 stays listed with 10 - 10 = 0, and Z-999
        // appears without a heading.
        QTest::addRow("Bestand nach Artikel")
            << "btnBestandNachArtikel"
            << QStringList({"Artikel-Nr|Artikelüberschrift|Lager|Regalplatz|Bestand", "||||",
                            "A-100|Schraube M4|Hauptlager|R01|0",
                            "A-101|Mutter M4|Hauptlager|R02|-3", "B-200|Dübel|Aussenlager|R01|6,5",
                            "Z-999||Hauptlager|R03|7"});
        // The same four sums as by article, but ordered by Lager first and then by shelf, so
        // Aussenlager moves to the top.
        QTest::addRow("Bestand nach Regalplatz")
            << "Button3"
            << QStringList({"Lager|Regalplatz|Artikelnummer|Artikelüberschrift|Bestand", "||||",
                            "Aussenlager|R01|B-200|Dübel|6,5", "Hauptlager|R01|A-100|Schraube M4|0",
                            "Hauptlager|R02|A-101|Mutter M4|-3", "Hauptlager|R03|Z-999||7"});
        // Newest movement first. Art reads AN for kind 1, VON for kind 2 and stays empty for kind
        // 3. ID 2 lies exactly at midnight, and its time is left out of the display.
        const QStringList movements = {
            "ID|DatumUhrzeit|Artikel-Nr|Artikelueberschrift|Lager|Regalplatz|Menge|Referenz|"
            "Benutzer|Art|Löschen",
            "||||||||||",
            "6|16.12.2026 09:00:00|Z-999||Hauptlager|R03|7||MM|AN|löschen",
            "5|16.12.2026 08:00:00|B-200|Dübel|Aussenlager|R01|4|X|AB||löschen",
            "4|15.12.2026 11:30:00|B-200|Dübel|Aussenlager|R01|2,5||AB|AN|löschen",
            "3|15.12.2026 10:00:00|A-101|Mutter M4|Hauptlager|R02|-3|||VON|löschen",
            "2|15.12.2026|A-100|Schraube M4|Hauptlager|R01|-10|AU-1|MM|VON|löschen",
            "1|14.12.2026 09:51:02|A-100|Schraube M4|Hauptlager|R01|10|WE-1|MM|AN|löschen"};
        // Both movement reports share one expectation because six movements are fewer than the 50
        // at which the shorter report cuts off.
        QTest::addRow("Bewegungen (Letzte 100)") << "Button1" << movements;
        QTest::addRow("Bewegungen (Alle)") << "Button4" << movements;
    }

    void reportCells()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, rows);
        ServerFixture fixture;
        fillLedger(fixture);
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        InfoView* view = form.infoView;
        // Before any report has run, the grid consists of just the heading row and the blank row.
        QCOMPARE(view->GRID1->rowCount(), 2);
        QCOMPARE(view->Button5->text(), QStringLiteral("Excel-Export"));
        QCOMPARE(form.findChild<QPushButton*>(button)->text(),
                 QString::fromUtf8(QTest::currentDataTag()));

        // A movement report first: its right-aligned Menge must not carry over.
        QTest::mouseClick(view->Button4, Qt::LeftButton);
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(gridText(view->GRID1), rows);
        QCOMPARE(view->GRID1->rowCount(), rows.size());
        // Movement reports have 11 columns with Menge at index 6; stock reports have 5 with
        // Bestand at index 4. The quantity is right-aligned in the former only.
        const bool movements = view->GRID1->columnCount() == 11;
        const QModelIndex menge = view->GRID1->model()->index(0, movements ? 6 : 4);
        const auto alignment = Qt::Alignment(menge.data(Qt::TextAlignmentRole).toInt());
        QCOMPARE(bool(alignment & Qt::AlignRight), movements);
        // Stock reports leave the remembered movement report alone. After the click on Button4
        // above it stays Button4, unless the button under test is Button1 itself.
        QCOMPARE(form.activeMovementReport(),
                 button == "Button1" ? QStringLiteral("Button1") : QStringLiteral("Button4"));
        QVERIFY(app.dialogs.shown.isEmpty());

        // Saving a picture does not create folders, so the folder is made first. It lies below the
        // working directory, and a later run overwrites the pictures.
        const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        QVERIFY(form.grab().save(QDir(folder).filePath(button + QStringLiteral(".png"))));
    }

    // The movements carry their article's heading from the start and follow every change of it,
    // so the refresh before each report finds nothing to do.
    void headingsFollowTheArticles()
    {
        ServerFixture fixture;
        fillLedger(fixture);
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        ReportGrid* grid = form.infoView->GRID1;
        RemoteConnection& remote = app.dm().RemoteDBDatabase1;
        // Uses the app's own statement, so the test follows any change to it. The result of
        // execute is the number of movements changed; 0 means that the stored headings were
        // already current.
        const QString refresh = app.dm().xdsUpdateArtikelueberschrift.sql();
        QCOMPARE(remote.execute(refresh), 0);

        fixture.exec(QStringLiteral("UPDATE Artikel SET Artikelueberschrift='Schraube M5' "
                                    "WHERE Artikelnummer='A-100'"));
        QCOMPARE(remote.execute(refresh), 0);
        QTest::mouseClick(form.infoView->Button4, Qt::LeftButton);
        QCOMPARE(grid->cellText(rowOfId(grid, 1), 3), QStringLiteral("Schraube M5"));
        QCOMPARE(grid->cellText(rowOfId(grid, 2), 3), QStringLiteral("Schraube M5"));
        // Z-999 has no row in Artikel, so its movement has no heading to show.
        QCOMPARE(grid->cellText(rowOfId(grid, 6), 3), QString());

        // A change of letter case only is shown too.
        fixture.exec(QStringLiteral("UPDATE Artikel SET Artikelueberschrift='schraube m5' "
                                    "WHERE Artikelnummer='A-100'"));
        QCOMPARE(remote.execute(refresh), 0);
        fixture.exec(QStringLiteral("UPDATE Artikel SET Artikelueberschrift='SCHRAUBE M5' "
                                    "WHERE Artikelnummer='A-100'"));
        // The count of 0 above would not be enough: a comparison that ignores case would also find
        // nothing to update. Only the displayed text shows that the new spelling arrived. Grid row
        // 2 is A-100, the first article in this report.
        QTest::mouseClick(form.infoView->btnBestandNachArtikel, Qt::LeftButton);
        QCOMPARE(grid->cellText(2, 1), QStringLiteral("SCHRAUBE M5"));

        // A heading taken away is taken away from the movements too.
        fixture.exec(QStringLiteral("UPDATE Artikel SET Artikelueberschrift=NULL "
                                    "WHERE Artikelnummer='A-101'"));
        QCOMPARE(remote.execute(refresh), 0);
        QTest::mouseClick(form.infoView->Button4, Qt::LeftButton);
        // A heading of NULL is displayed as empty text.
        QCOMPARE(grid->cellText(rowOfId(grid, 3), 3), QString());
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    void latestShowsFiftyAndDeletionRefills()
    {
        ServerFixture fixture;
        QStringList values;
        // The number i is minute, quantity and, by insertion order, ID at once. It is padded to
        // two digits, so 1 becomes 10:01:00, and a higher ID is always the later movement.
        for (int i = 1; i <= 55; ++i)
            values << QStringLiteral("('2026-12-14 10:%1:00', 'A-100', 'Hauptlager', 'R01', "
                                     "NULL, 'MM', 1, %2)")
                          .arg(i, 2, 10, QLatin1Char('0'))
                          .arg(i);
        fixture.exec(QStringLiteral("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, "
                                    "Artikelnummer, Lager, Regalplatz, Nummerkomplett, "
                                    "Benutzer, Eingang, Menge) VALUES ") +
                     values.join(QStringLiteral(", ")));
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        ReportGrid* grid = form.infoView->GRID1;
        QTest::mouseClick(form.infoView->Button1, Qt::LeftButton);
        // 50 movements plus the heading row and the blank row. With the newest on top, row 2 shows
        // ID 55 and row 51 shows 55 - 49 = 6; IDs 1 to 5 are cut off.
        QCOMPARE(grid->rowCount(), 52);
        QCOMPARE(grid->cellText(2, 0), QStringLiteral("55"));
        QCOMPARE(grid->cellText(51, 0), QStringLiteral("6"));

        // No: nothing changes.
        app.dialogs.yesNoAnswers.enqueue(false);
        // Column 10 is Löschen, the last one.
        clickCell(grid, 2, 10);
        QCOMPARE(app.dialogs.shown,
                 QStringList({"Wollen Sie den Eintrag mit der ID 55 wirklich löschen?"}));
        QVERIFY(mengeOf(app.dm(), 55).isValid());
        QVERIFY(!logFile(form.logFolder()).contains("DELETE"));

        // Drops the first question from the list, so that the comparison below sees only what the
        // second click brings up.
        app.dialogs.clear();
        app.dialogs.yesNoAnswers.enqueue(true);
        clickCell(grid, 2, 10);
        QCOMPARE(app.dialogs.shown,
                 QStringList({"Wollen Sie den Eintrag mit der ID 55 wirklich löschen?"}));
        QVERIFY(!mengeOf(app.dm(), 55).isValid());
        QCOMPARE(app.dm().XDSLoeschung.sql(),
                 QStringLiteral("DELETE FROM ArtikelRegalplatzbewegungen where ID=55"));
        // The entry ends with the statement's line break: an empty line follows.
        QVERIFY(logFile(form.logFolder())
                    .endsWith(" DELETE FROM ArtikelRegalplatzbewegungen where ID=55\r\n\r\n"));
        // The report ran again: 50 rows, the former 51st among them.
        QCOMPARE(grid->rowCount(), 52);
        // With 55 gone, the window slides down by one: IDs 54 to 5, again 50 rows.
        QCOMPARE(grid->cellText(2, 0), QStringLiteral("54"));
        QCOMPARE(grid->cellText(51, 0), QStringLiteral("5"));
    }

    // An empty message means that the entry is accepted; menge is what the database must hold
    // afterwards. An entry has to be a whole number first, and then its sign must suit the kind:
    // above zero for AN, below zero for VON, anything for a movement without a kind.
    void quantityCorrection_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("entry"); // "<cancel>" cancels the dialog
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("menge");
        const QString invalid = QStringLiteral("Die eingegebene Menge ist nicht gültig");
        const QString implausible = QStringLiteral("Die Mengeneingabe ist unplausibel");
        // ID 1: AN 5; ID 2: VON -4; ID 3: kind 3, quantity 2.
        QTest::addRow("Komma") << 1 << "2,5" << invalid << 5.0;
        QTest::addRow("Buchstaben") << 1 << "abc" << invalid << 5.0;
        QTest::addRow("leer") << 1 << "" << invalid << 5.0;
        QTest::addRow("abgebrochen") << 1 << "<cancel>" << invalid << 5.0;
        // One more than 2147483647, the largest signed 32-bit value.
        QTest::addRow("zu groß") << 1 << "2147483648" << invalid << 5.0;
        QTest::addRow("AN 0") << 1 << "0" << implausible << 5.0;
        QTest::addRow("AN -3") << 1 << "-3" << implausible << 5.0;
        QTest::addRow("AN 7") << 1 << "7"
                              << "" << 7.0;
        // Entering the old value again counts as a correction too: the statement is still run and
        // logged.
        QTest::addRow("AN unverändert") << 1 << "5"
                                        << "" << 5.0;
        QTest::addRow("VON -3") << 2 << "-3"
                                << "" << -3.0;
        QTest::addRow("VON 0") << 2 << "0" << implausible << -4.0;
        QTest::addRow("VON 3") << 2 << "3" << implausible << -4.0;
        QTest::addRow("ohne Art 0") << 3 << "0"
                                    << "" << 0.0;
        QTest::addRow("ohne Art -9") << 3 << "-9"
                                     << "" << -9.0;
        QTest::addRow("ohne Art +12") << 3 << "+12"
                                      << "" << 12.0;
    }

    void quantityCorrection()
    {
        QFETCH(int, id);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        QFETCH(double, menge);
        ServerFixture fixture;
        fixture.exec(QStringLiteral(
            "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
            "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', 'R01', NULL, 'MM', 1, 5), "
            "('2026-12-14 10:00:00', 'A-100', 'Hauptlager', 'R01', NULL, 'MM', 2, -4), "
            "('2026-12-14 11:00:00', 'A-100', 'Hauptlager', 'R01', NULL, 'MM', 3, 2)"));
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        ReportGrid* grid = form.infoView->GRID1;
        QTest::mouseClick(form.infoView->Button4, Qt::LeftButton);
        // Taken before the click because the dialog quotes the old quantity in brackets, and
        // because a rejected entry must leave exactly this text in the cell.
        const QString before = grid->cellText(rowOfId(grid, id), 6);

        // An empty optional stands for the cancelled dialog, as distinct from the empty string of
        // the row "leer". Both end in the same message.
        if (entry == QLatin1String("<cancel>"))
            app.dialogs.inputAnswers.enqueue(std::nullopt);
        else
            app.dialogs.inputAnswers.enqueue(entry);
        clickCell(grid, rowOfId(grid, id), 6);

        QStringList shown = {
            QStringLiteral("Eingabe Menge: Bitte geben Sie die neue Menge ein [%1]").arg(before)};
        if (!message.isEmpty())
            shown << message;
        // Compares the whole list, so the prompt must come first, and a second prompt or an extra
        // message would fail the test.
        QCOMPARE(app.dialogs.shown, shown);
        QCOMPARE(mengeOf(app.dm(), id).toDouble(), menge);
        const QByteArray log = logFile(form.logFolder());
        if (message.isEmpty()) {
            // Accepted quantities are whole numbers, so the logged statement holds them without
            // decimals, as in Menge=7 for 7.0.
            const QString statement =
                QStringLiteral("UPDATE ArtikelRegalplatzbewegungen SET Menge=%1 where ID=%2")
                    .arg(qint64(menge))
                    .arg(id);
            QVERIFY(log.endsWith(" " + statement.toLatin1() + "\r\n\r\n"));
            // The report ran again and shows the new quantity.
            QCOMPARE(grid->cellText(rowOfId(grid, id), 6), QString::number(qint64(menge)));
        } else {
            QVERIFY(!log.contains("UPDATE"));
            QCOMPARE(grid->cellText(rowOfId(grid, id), 6), before);
        }
        // StrNeueMenge keeps the raw text of the entry even if it was rejected; after a cancelled
        // dialog it is empty.
        QCOMPARE(form.infoView->StrNeueMenge, entry == "<cancel>" ? QString() : entry);
    }

    void otherCellsDoNothing()
    {
        ServerFixture fixture;
        fillLedger(fixture);
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        ReportGrid* grid = form.infoView->GRID1;
        QTest::mouseClick(form.infoView->btnBestandNachArtikel, Qt::LeftButton);
        for (int col = 0; col < 5; ++col)
            clickCell(grid, 2, col);
        QTest::mouseClick(form.infoView->Button4, Qt::LeftButton);
        // Leaves out 6 (Menge) and 10 (Löschen), the two columns of a movement report that react
        // to a click. No answers are queued, since no dialog may open.
        for (const int col : {0, 1, 2, 3, 4, 5, 7, 8, 9})
            clickCell(grid, 3, col);
        QVERIFY(app.dialogs.shown.isEmpty());
        // Six movements plus two top rows: the clicks neither removed a row nor switched the
        // report.
        QCOMPARE(grid->rowCount(), 8);
    }

    void failedRefreshKeepsTheLastReport()
    {
        ServerFixture fixture;
        fillLedger(fixture);
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        ReportGrid* grid = form.infoView->GRID1;
        QTest::mouseClick(form.infoView->Button4, Qt::LeftButton);
        const QStringList shown = gridText(grid);

        // The server goes away only after one report is on display, so the next one fails while
        // there is something to lose.
        fixture.server().stop();
        QTest::mouseClick(form.infoView->btnBestandNachArtikel, Qt::LeftButton);
        QCOMPARE(app.dialogs.errors().size(), 1);
        // The failed report has 5 columns and the displayed one 11, so even swapped headings alone
        // would show up here.
        QCOMPARE(gridText(grid), shown);
    }

    void shelfStock()
    {
        ServerFixture fixture;
        fillLedger(fixture);
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        ShelfStockView* view = form.shelfStockView;
        QTest::mouseClick(form.btnRegalplatzBestand, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), view->edtRegalplatzAnzeige);
        QCOMPARE(view->labelergebnis->text(),
                 QStringLiteral("Bitte Suchbegriff eintragen und <RETURN> oder Scannen"));
        QCOMPARE(view->edtRegalplatzAnzeige->placeholderText(),
                 QStringLiteral("Regalplatz scannen oder eingeben +<RETURN>"));
        // This table is read straight from its model: headings come from the header data and row 0
        // is the first hit, without the two extra rows of the report grid.
        QAbstractItemModel* model = view->GRID4->model();
        QStringList headings;
        for (int col = 0; col < model->columnCount(); ++col)
            headings << model->headerData(col, Qt::Horizontal).toString();
        QCOMPARE(headings, QStringList({"Regalplatz", "Lager", "Artikelnummer",
                                        "Artikelueberschrift", "Bestand"}));

        struct Scan
        {
            QString typed;
            QString label;
            QStringList rows; // Regalplatz|Lager|Artikelnummer|Bestand
        };
        // The scans run in one window, so each also shows that the hits of the one before are
        // gone. Blanks around the term are trimmed. R01 brings only Aussenlager: in Hauptlager
        // A-100 adds up to 10 - 10 = 0 there, and a zero stock is not listed, while the -3 on R02
        // is.
        const QList<Scan> scans = {
            {" R01 ", "Ergebnis für Suchbegriff: R01", {"R01|Aussenlager|B-200|6,5"}},
            {"R02", "Ergebnis für Suchbegriff: R02", {"R02|Hauptlager|A-101|-3"}},
            {"R05", "Keine Bestände auf diesem Regalplatz: R05", {}},
            {"   ", "Kein Suchbegriff eingegeben", {}},
            {"", "Kein Suchbegriff eingegeben", {}},
        };
        for (const Scan& scan : scans) {
            // Holds for the first scan through the click on the button, and for later ones because
            // the wait at the end of the loop lets the timer return the focus.
            QCOMPARE(QApplication::focusWidget(), view->edtRegalplatzAnzeige);
            typeKeys(scan.typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(view->labelergebnis->text(), scan.label);
            QStringList rows;
            for (int row = 0; row < model->rowCount(); ++row)
                rows << QStringList({model->index(row, 0).data().toString(),
                                     model->index(row, 1).data().toString(),
                                     model->index(row, 2).data().toString(),
                                     model->index(row, 4).data().toString()})
                            .join(QLatin1Char('|'));
            QCOMPARE(rows, scan.rows);
            if (!rows.isEmpty()) {
                const auto alignment =
                    Qt::Alignment(model->index(0, 4).data(Qt::TextAlignmentRole).toInt());
                QVERIFY(alignment & Qt::AlignRight);
            }
            // The field gave up the focus; half a second later it has it again, emptied.
            QVERIFY(QApplication::focusWidget() != view->edtRegalplatzAnzeige);
            QVERIFY(form.Timer1->isActive());
            // Keeps the event loop running while it waits, which the timer needs in order to fire.
            // A plain comparison would be too early.
            QTRY_COMPARE(QApplication::focusWidget(), view->edtRegalplatzAnzeige);
            QVERIFY(view->edtRegalplatzAnzeige->text().isEmpty());
            // Saves into the folder that reportCells creates; the test functions run in the order
            // of their declaration, so it exists by now.
            if (scan.typed == QLatin1String("R02"))
                QVERIFY(form.grab().save(QDir::current().filePath(
                    QStringLiteral("screenshots/regalplatz-bestand.png"))));
        }
        // Even an empty term or a shelf without stock is reported in the label alone, never in a
        // dialog.
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    // Only Return starts a search. Other keys must leave the typed text, the label and the empty
    // table as they are, and must not start the timer that would empty the field.
    void shelfStockKeysOtherThanReturn()
    {
        ServerFixture fixture;
        fillLedger(fixture);
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        ShelfStockView* view = form.shelfStockView;
        QTest::mouseClick(form.btnRegalplatzBestand, Qt::LeftButton);
        typeKeys(QStringLiteral("R01"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(view->edtRegalplatzAnzeige->text(), QStringLiteral("R01"));
        QCOMPARE(view->labelergebnis->text(),
                 QStringLiteral("Bitte Suchbegriff eintragen und <RETURN> oder Scannen"));
        QCOMPARE(view->GRID4->model()->rowCount(), 0);
        QVERIFY(!form.Timer1->isActive());
    }
};

// Supplies main with a QApplication, which the widgets need. As the test class is declared in a
// .cpp file, its moc output has to be included after it.
QTEST_MAIN(TestReports)
#include "test_reports.moc"
