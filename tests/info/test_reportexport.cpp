/*
 * Runs the application against a test server, opens a report in the info view by mouse clicks and
 * exports it. Movements are inserted into the database before the application starts, and file
 * names for the save dialog are queued before the export button is clicked. The tests then look at
 * the messages shown, the files opened and the content of the home folder. Where a file is
 * expected, xlrd reads it back and its cells are compared with the grid on screen.
 */
#include "app/appfixture.h"

#include "info/infoviews.h"
#include "support/linuxonly.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QTest>

namespace {

// The first sheet's cell texts as xlrd, a reader independent of our writer, reads them.
QList<QStringList> readSheet(const QString& path)
{
    // str() turns every value into text, so a quantity stored as a number would read "-4.0" and
    // not match the grid's "-4".
    static const char* script = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], logfile=sys.stderr)
sheet = book.sheet_by_index(0)
print(json.dumps([[str(sheet.cell_value(r, c)) for c in range(sheet.ncols)]
                  for r in range(sheet.nrows)]))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // A failure returns no rows, and the caller's comparison of row counts then fails, with
    // Python's own error output in the log. Unlike the exit code, mere warnings on stderr are not
    // looked at.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning().noquote() << python.readAllStandardError();
        return {};
    }
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// With autoLogin set, the tests can click btnInfo right after the start and need no login steps of
// their own.
StoreSetup autoLogin(const ServerFixture& fixture)
{
    StoreSetup setup = storeFor(fixture);
    setup.autoLogin = QStringLiteral("1");
    return setup;
}

} // namespace

class TestReportExport : public QObject
{
    Q_OBJECT

private slots:
    // Dates and decimal numbers in the reports depend on the default locale, so it is fixed before
    // any test runs.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // The shown movement report lands in the file as the grid holds it, the
    // file replaces an earlier one without a question and is then opened.
    void exportsTheShownReport()
    {
        ServerFixture fixture;
        // One movement in and one out. The out movement is inserted second and is the newer one,
        // so it comes first in the report, which is what the fixed texts at the end rely on.
        fixture.exec(QStringLiteral(
            "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
            "('2026-12-14 09:51:02', 'A-100', 'Hauptlager', 'R01', 'WE-1', 'MM', 1, 10), "
            "('2026-12-15 10:00:00', 'A-100', 'Hauptlager', 'R01', 'AU-1', 'MM', 2, -4)"));
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        InfoView* view = form.infoView;
        QTest::mouseClick(view->Button4, Qt::LeftButton);
        // Headings, filter row and the two movements.
        QCOMPARE(view->GRID1->rowCount(), 4);

        // Queued without an extension, while the old file is created with .xls. Both meet only if
        // the export adds the extension.
        const QString base = app.docs.home() + QStringLiteral("/Bewegungen");
        QFile old(base + QStringLiteral(".xls"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file");
        old.close();

        // Has to be queued before the click, because the dialog is answered while the click is
        // being handled.
        app.dialogs.saveFileNames.enqueue(base);
        QTest::mouseClick(view->Button5, Qt::LeftButton);
        // An empty list means that neither a question about replacing the file nor an error came
        // up.
        QCOMPARE(app.dialogs.shown, QStringList());
        QCOMPARE(app.dialogs.openedFiles, QStringList{base + QStringLiteral(".xls")});
        // The pattern ends in a wildcard so that names such as Bewegungen.xls.tmp would be found
        // too.
        QCOMPARE(QDir(app.docs.home()).entryList({QStringLiteral("*.xls*")}),
                 QStringList{QStringLiteral("Bewegungen.xls")});

        BRELO_LINUX_ONLY_FROM_HERE("xlrd reads the file");
        const QList<QStringList> sheet = readSheet(base + QStringLiteral(".xls"));
        QCOMPARE(sheet.size(), view->GRID1->rowCount());
        for (int row = 0; row < view->GRID1->rowCount(); ++row) {
            // value() gives an empty string for a column the sheet lacks, so a short row fails the
            // comparison and does not stop the program.
            for (int col = 0; col < view->GRID1->columnCount(); ++col)
                QCOMPARE(sheet.at(row).value(col), view->GRID1->cellText(row, col));
        }
        // Literal texts, so that grid and file cannot agree on something wrong. Row 0 holds the
        // headings and row 2 the first movement.
        QCOMPARE(sheet.at(0).value(6), QStringLiteral("Menge"));
        QCOMPARE(sheet.at(2).value(6), QStringLiteral("-4"));
        QCOMPARE(sheet.at(2).value(10), QStringLiteral("löschen"));
    }

    void cancelWritesNothing()
    {
        ServerFixture fixture;
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        QTest::mouseClick(form.infoView->btnBestandNachArtikel, Qt::LeftButton);
        // No file name was queued, which stands for a cancelled dialog; the click must leave no
        // file, no message and nothing opened.
        QTest::mouseClick(form.infoView->Button5, Qt::LeftButton);
        QVERIFY(app.dialogs.openedFiles.isEmpty());
        QVERIFY(app.dialogs.shown.isEmpty());
        QCOMPARE(QDir(app.docs.home()).entryList({QStringLiteral("*.xls*")}), QStringList());
    }

    // More movements than a sheet holds: a message that names the limit, no file.
    void tooManyRowsIsRefused()
    {
        ServerFixture fixture;
        // The recursive query counts from 1 to 65,535. With the two fixed rows that makes 65,537,
        // one more than a sheet holds, so the refusal is tested right at the limit.
        fixture.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65535) "
            "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) "
            "SELECT '2026-12-14 09:51:02', 'A-100', 'Hauptlager', 'R01', '', 'MM', 1, 1 FROM n"));
        StartedApp app(autoLogin(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);
        QTest::mouseClick(form.infoView->Button4, Qt::LeftButton);
        QCOMPARE(form.infoView->GRID1->rowCount(), 65537);

        const QString path = app.docs.home() + QStringLiteral("/Alle.xls");
        app.dialogs.saveFileNames.enqueue(path);
        QTest::mouseClick(form.infoView->Button5, Qt::LeftButton);
        // Exactly one message, and with the limit in German notation.
        QCOMPARE(app.dialogs.messages().size(), 1);
        QVERIFY2(app.dialogs.messages().first().contains(QStringLiteral("65.536")),
                 qPrintable(app.dialogs.messages().first()));
        QVERIFY(app.dialogs.openedFiles.isEmpty());
        // A refused export must not leave an empty or partial file under the chosen name.
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestReportExport)
#include "test_reportexport.moc"
