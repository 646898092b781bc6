/*
 * Decodes JSON answers into typed columns, shows them in a ReportGrid and operates the grid as a
 * user would, by clicks on headings, filter buttons and list entries. The helpers find the places
 * to click and return the texts shown, so most checks compare lists of strings. Two ways of
 * counting rows meet here: the result and the grid's model start at the first data row, while
 * cellText and rowCount include the heading row and the filter row before it. The last test covers
 * the progress dialog for long work separately.
 */
#include "common/errors.h"
#include "common/scaledlayout.h"
#include "info/reportgrid.h"
#include "info/reports.h"
#include "remote/columnarresult.h"

#include <QApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <QSignalSpy>
#include <QTest>
#include <atomic>

namespace {

// A small answer of the server: an ID, a date-time, a text, a quantity and a kind.
const char* const kAnswer = R"({"columns":[
  {"name":"ID","kind":"identity"},{"name":"DatumUhrzeit","kind":"datetime"},
  {"name":"Artikelnummer","kind":"text","size":25},{"name":"Menge","kind":"double"},
  {"name":"Eingang","kind":"int32"}],
 "rows":[
  [3,"2026-12-15T00:00:00","b-2",10,1],
  [10,"2026-12-14T09:51:02","A-1",-2.5,2],
  [2,"2026-12-16T08:00:00.500","Ä-3",9,1],
  [7,"2026-12-01T23:59:59","A-1",null,3],
  [1,"2026-12-14T10:00:00",null,100,2]]})";

std::shared_ptr<const ColumnarResult> answer(const char* text = kAnswer)
{
    return std::make_shared<const ColumnarResult>(ColumnarResult::fromAnswer(text));
}

// Fields are looked up by name, so the order of columns in the answer does not matter. The result
// has six columns: four plain ones, one derived from the code in "Eingang" and one with the same
// text in every row.
QList<ReportColumn> columnsOf(const ColumnarResult& data)
{
    QList<ReportColumn> columns;
    for (const char* name : {"ID", "DatumUhrzeit", "Artikelnummer", "Menge"}) {
        ReportColumn column;
        column.heading = QString::fromLatin1(name);
        column.field = data.columnIndex(column.heading);
        columns << column;
    }
    ReportColumn kind;
    kind.heading = QStringLiteral("Art");
    // Shows a word in place of the code. As the tests expect, 1 becomes "AN", 2 becomes "VON" and
    // 3 an empty text.
    kind.source = ReportColumn::Source::Kind;
    kind.field = data.columnIndex(QStringLiteral("Eingang"));
    ReportColumn constant;
    constant.heading = QStringLiteral("Löschen");
    // Needs no field, as its text does not come from the data.
    constant.source = ReportColumn::Source::Constant;
    constant.constant = QStringLiteral("löschen");
    columns << kind << constant;
    return columns;
}

QStringList columnTexts(const ReportGrid& grid, int col)
{
    QStringList texts;
    // Skips the headings in row 0 and the filter row in row 1.
    for (int row = 2; row < grid.rowCount(); ++row)
        texts << grid.cellText(row, col);
    return texts;
}

// A shown grid with the small answer.
struct GridFixture
{
    // The report is set and the columns are fitted before the grid is shown, and the wait ensures
    // that headings and cells have their final places. The mouse helpers compute click positions
    // from them.
    GridFixture()
    {
        grid.resize(900, 400);
        const auto data = answer();
        grid.setReport(columnsOf(*data), data);
        grid.sizegrid();
        grid.show();
        // Keyboard focus goes only to the active window, which filterListByKeyboard depends on.
        QApplication::setActiveWindow(&grid);
        if (!QTest::qWaitForWindowExposed(&grid))
            qWarning("grid not exposed");
    }
    ReportGrid grid;
};

// The header is a scroll area, so mouse events must go to its viewport. headingRect and
// filterButtonRect are different places: the first sorts, the second opens the list.
void clickHeading(ReportGrid& grid, int col)
{
    FilterHeader* header = grid.filterHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->headingRect(col).center());
}

QListView* openFilterList(ReportGrid& grid, int col)
{
    FilterHeader* header = grid.filterHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      header->filterButtonRect(col).center());
    // Null if the click opened no list. The list belongs to the popup, so the tests fetch it again
    // after each choice and do not keep the pointer.
    if (!grid.filterPopup())
        return nullptr;
    return grid.filterPopup()->list();
}

QStringList listTexts(QListView* list)
{
    QStringList texts;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        texts << list->model()->index(row, 0).data().toString();
    return texts;
}

void choose(QListView* list, const QString& text)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data().toString() == text) {
            // An entry further down has no position inside the viewport until it is scrolled into
            // view, and the click would miss it.
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(index).center());
            // The click closes the popup, so the list must not be used any further.
            return;
        }
    }
    // Records the failure and leaves only this function; the calling test continues.
    QFAIL(qPrintable(QStringLiteral("no entry %1").arg(text)));
}

} // namespace

class TestReportGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Arguments are column first, then row, both counted from 0 in the order of the answer.
    void decodesIntoTypedColumns()
    {
        const auto data = answer();
        QCOMPARE(data->rowCount(), 5);
        QCOMPARE(data->columnCount(), 5);
        // Texts are held once per distinct value.
        QCOMPARE(data->column(2).texts, QStringList({"b-2", "A-1", "Ä-3"}));
        QCOMPARE(data->text(0, 1), QStringLiteral("10"));
        // A time of midnight is left out of the text, whereas other times are shown to the second.
        QCOMPARE(data->text(1, 0), QStringLiteral("15.12.2026"));
        QCOMPARE(data->text(1, 1), QStringLiteral("14.12.2026 09:51:02"));
        // The value keeps the milliseconds that the text does not show.
        QCOMPARE(data->value(1, 2).toDateTime(),
                 QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0, 500)));
        QCOMPARE(data->text(3, 1), QStringLiteral("-2,5"));
        // A whole number in a double column is shown without decimals.
        QCOMPARE(data->text(3, 0), QStringLiteral("10"));
        // A null is kept apart from zero: isNull reports it and its text is empty.
        QVERIFY(data->isNull(3, 3));
        QCOMPARE(data->text(3, 3), QString());
        QVERIFY(data->isNull(2, 4));
        QVERIFY(!data->value(2, 4).isValid());
        QCOMPARE(data->value(4, 3).toLongLong(), 3);
    }

    void refusesMalformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addRow("kein JSON") << QByteArray("{\"columns\":[");
        QTest::addRow("Zeilen fehlen") << QByteArray(R"({"columns":[]})");
        // Well-formed JSON, but the rows come before the columns that define their types.
        QTest::addRow("Zeilen vor Spalten")
            << QByteArray(R"({"rows":[[1]],"columns":[{"name":"ID","kind":"int32"}]})");
        QTest::addRow("Zeile zu kurz")
            << QByteArray(R"({"columns":[{"name":"a","kind":"int32"},{"name":"b","kind":"int32"}],
                             "rows":[[1]]})");
        QTest::addRow("Zeile zu lang")
            << QByteArray(R"({"columns":[{"name":"a","kind":"int32"}],"rows":[[1,2]]})");
        QTest::addRow("Text in Zahl")
            << QByteArray(R"({"columns":[{"name":"a","kind":"double"}],"rows":[["x"]]})");
        // Only the ISO form counts as a date; the German notation used for display is refused.
        QTest::addRow("kein Datum") << QByteArray(
            R"({"columns":[{"name":"a","kind":"datetime"}],"rows":[["14.12.2026"]]})");
        QTest::addRow("unbekannte Art")
            << QByteArray(R"({"columns":[{"name":"a","kind":"money"}],"rows":[]})");
        QTest::addRow("Objekt in Zeile")
            << QByteArray(R"({"columns":[{"name":"a","kind":"memo"}],"rows":[[{"x":1}]]})");
        // A missing name is an error, while an empty one is accepted, as the next test shows.
        QTest::addRow("Spalte ohne Namen")
            << QByteArray(R"({"columns":[{"kind":"int32"}],"rows":[[1]]})");
    }

    // A column of an expression without alias has the empty name, as on SQL Server.
    void acceptsColumnWithEmptyName()
    {
        const ColumnarResult result = ColumnarResult::fromAnswer(
            R"({"columns":[{"name":"","kind":"int32"},{"name":"n","kind":"text","size":2}],)"
            R"("rows":[[2,"ab"]]})");
        QCOMPARE(result.columnCount(), 2);
        QCOMPARE(result.integer(0, 0), 2);
        QCOMPARE(result.text(1, 0), QStringLiteral("ab"));
    }

    void refusesMalformedAnswers()
    {
        QFETCH(QByteArray, answer);
        // Malformed JSON and wrong content are reported by the same exception type.
        QVERIFY_THROWS_EXCEPTION(RemoteError, ColumnarResult::fromAnswer(answer.toStdString()));
    }

    void fixedRowsAndCells()
    {
        GridFixture f;
        ReportGrid& grid = f.grid;
        QCOMPARE(grid.objectName(), QStringLiteral("GRID1"));
        // Five rows of data plus headings and filter row.
        QCOMPARE(grid.rowCount(), 5 + 2);
        QCOMPARE(grid.columnCount(), 6);
        QCOMPARE(grid.cellText(0, 0), QStringLiteral("ID"));
        QCOMPARE(grid.cellText(0, 5), QStringLiteral("Löschen"));
        for (int col = 0; col < 6; ++col)
            QCOMPARE(grid.cellText(1, col), QString());
        QCOMPARE(columnTexts(grid, 0), QStringList({"3", "10", "2", "7", "1"}));
        // The codes are 1, 2, 1, 3 and 2 in the order of the answer, and 3 gives the empty text.
        QCOMPARE(columnTexts(grid, 4), QStringList({"AN", "VON", "AN", "", "VON"}));
        QCOMPARE(columnTexts(grid, 5), QStringList(5, QStringLiteral("löschen")));
        // Rows run from 0 to 6 and columns from 0 to 5, so both calls lie just past the end and
        // must return an empty text.
        QCOMPARE(grid.cellText(7, 0), QString());
        QCOMPARE(grid.cellText(2, 6), QString());

        QVERIFY(!(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(grid.palette().color(QPalette::AlternateBase), QColor(0xF5, 0xF5, 0xF5, 0xFF));
        QVERIFY(grid.alternatingRowColors());
        // Size 10, or larger where that is too small to read at arm's length.
        QFont ten = grid.font();
        ten.setPointSize(10);
        const int pixels = std::max(QFontInfo(ten).pixelSize(), readableTextPixels(&grid));
        QCOMPARE(QFontInfo(grid.font()).pixelSize(), pixels);
        QCOMPARE(QFontInfo(grid.filterHeader()->font()).pixelSize(), pixels);
        // Fitted widths hold the widest text of a column.
        const QFontMetrics metrics(grid.font());
        // The widest date has a time, so a width fitted to the heading or to a bare date would be
        // too small.
        QVERIFY(grid.columnWidth(1) >= metrics.horizontalAdvance("16.12.2026 08:00:00"));

        // Clearing leaves the two fixed rows and the given number of columns, and removes the
        // headings too.
        grid.clearCells(5);
        QCOMPARE(grid.rowCount(), 2);
        QCOMPARE(grid.columnCount(), 5);
        QCOMPARE(grid.cellText(0, 0), QString());
    }

    void clicksOnDataRowsOnly()
    {
        GridFixture f;
        ReportGrid& grid = f.grid;
        QSignalSpy clicks(&grid, &ReportGrid::cellClicked);
        // One click sorts and the other opens a filter list; neither may be reported as a click on
        // a cell.
        clickHeading(grid, 3);
        openFilterList(grid, 2);
        QVERIFY(grid.filterPopup());
        grid.filterPopup()->close();
        QCOMPARE(clicks.count(), 0);

        // Model row 1 is the second data row. The signal counts the fixed rows as well and reports
        // 1 + 2 = 3.
        const QModelIndex cell = grid.model()->index(1, 3);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 3);
        QCOMPARE(clicks.at(0).at(1).toInt(), 3);
    }

    void sortsByType_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QStringList>("ascending");
        // Sorted as text, "10" would come before "2".
        QTest::addRow("ganze Zahlen") << 0 << QStringList({"1", "2", "3", "7", "10"});
        QTest::addRow("Datum") << 1
                               << QStringList({"01.12.2026 23:59:59", "14.12.2026 09:51:02",
                                               "14.12.2026 10:00:00", "15.12.2026",
                                               "16.12.2026 08:00:00"});
        // By character codes "Ä-3" would follow "b-2". The expected order treats Ä as a letter
        // next to A, ignores case and puts the missing text first.
        QTest::addRow("Text") << 2 << QStringList({"", "A-1", "A-1", "Ä-3", "b-2"});
        // The missing quantity comes before the negative one, so null does not sort as zero.
        QTest::addRow("Kommazahlen") << 3 << QStringList({"", "-2,5", "9", "10", "100"});
        // The empty text belongs to code 3, the highest. That it comes first shows that the column
        // is ordered by the text shown, not by the code.
        QTest::addRow("Art") << 4 << QStringList({"", "AN", "AN", "VON", "VON"});
    }

    void sortsByType()
    {
        QFETCH(int, col);
        QFETCH(QStringList, ascending);
        GridFixture f;
        clickHeading(f.grid, col);
        QCOMPARE(columnTexts(f.grid, col), ascending);
        // A second click on the same heading turns the order round.
        clickHeading(f.grid, col);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(columnTexts(f.grid, col), descending);
    }

    void equalValuesKeepTheirOrder()
    {
        GridFixture f;
        // The row without an article number takes grid row 2, so the two "A-1" rows follow in rows
        // 3 and 4.
        clickHeading(f.grid, 2);
        // "A-1" twice: ID 10 before ID 7, as they came.
        QCOMPARE(f.grid.cellText(3, 0), QStringLiteral("10"));
        QCOMPARE(f.grid.cellText(4, 0), QStringLiteral("7"));
    }

    void filtersSeveralColumns()
    {
        GridFixture f;
        ReportGrid& grid = f.grid;
        QListView* list = openFilterList(grid, 4);
        QVERIFY(list);
        QCOMPARE(grid.filterPopup()->size(), QSize(250, 280));
        // The entry that lifts the filter comes first, followed by the distinct values of the
        // column in sorted order, the empty text included.
        QCOMPARE(listTexts(list), QStringList({"(Alle)", "", "AN", "VON"}));
        choose(list, "VON");
        QVERIFY(!grid.filterPopup());
        QCOMPARE(columnTexts(grid, 0), QStringList({"10", "1"}));
        // The two fixed rows are never filtered out: 2 + 2 = 4.
        QCOMPARE(grid.rowCount(), 4);

        list = openFilterList(grid, 2);
        // The list still offers all values of the column, although the filter on column 4 leaves
        // only two rows.
        QCOMPARE(listTexts(list), QStringList({"(Alle)", "", "A-1", "Ä-3", "b-2"}));
        choose(list, "A-1");
        // The filters are combined: "VON" leaves IDs 10 and 1, "A-1" has 10 and 7, and only 10 is
        // in both.
        QCOMPARE(columnTexts(grid, 0), QStringList({"10"}));
        // The list opens on the value chosen.
        QCOMPARE(openFilterList(grid, 2)->currentIndex().data().toString(), QStringLiteral("A-1"));
        grid.filterPopup()->close();

        // Sorting keeps the filter.
        clickHeading(grid, 0);
        QCOMPARE(columnTexts(grid, 0), QStringList({"10"}));

        choose(openFilterList(grid, 4), "(Alle)");
        // With the filter on column 4 gone, both "A-1" rows are back, now in the ascending ID
        // order set by the click on the heading.
        QCOMPARE(columnTexts(grid, 0), QStringList({"7", "10"}));
        choose(openFilterList(grid, 2), "(Alle)");
        QCOMPARE(columnTexts(grid, 0), QStringList({"1", "2", "3", "7", "10"}));

        // A new report starts without filters.
        choose(openFilterList(grid, 4), "AN");
        const auto data = answer();
        grid.setReport(columnsOf(*data), data);
        // All five rows are back, so the filter "AN" did not carry over.
        QCOMPARE(grid.rowCount(), 7);
    }

    void filterListByKeyboard()
    {
        GridFixture f;
        QListView* list = openFilterList(f.grid, 0);
        QVERIFY(list);
        QCOMPARE(QApplication::focusWidget(), list);
        // The list starts on "(Alle)". One step down reaches "1" and the next "2", as the IDs are
        // listed by number; Return then applies the entry.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(columnTexts(f.grid, 0), QStringList({"2"}));
    }

    void longWorkShowsProgress()
    {
        QWidget window;
        window.show();
        // The work ends when the window's own event loop has run: that happens only once the
        // progress indication is up, after about half a second.
        std::atomic<bool> done = false;
        bool progressShown = false;
        // Fires only when events are processed, that is while runWithProgress is waiting. It
        // records whether the dialog is visible and blocks its window, then lets the work end.
        QTimer::singleShot(0, &window, [&] {
            const auto* progress = window.findChild<QProgressDialog*>("ReportProgress");
            progressShown =
                progress && progress->isVisible() && progress->windowModality() == Qt::WindowModal;
            done = true;
        });
        runWithProgress(&window, QStringLiteral("Der Bericht wird erstellt …"), [&] {
            while (!done)
                QThread::yieldCurrentThread();
        });
        QVERIFY(progressShown);
        // The dialog must be gone once the call returns.
        QVERIFY(!window.findChild<QProgressDialog*>("ReportProgress"));

        // An error of the work is raised to the caller.
        QVERIFY_THROWS_EXCEPTION(RemoteError, runWithProgress(&window, QString(), [] {
                                     throw RemoteError(
                                         QStringLiteral("Der Server ist nicht erreichbar"));
                                 }));
    }
};

// Needs a full QApplication, since widgets are shown and clicked.
QTEST_MAIN(TestReportGrid)
#include "test_reportgrid.moc"
