/*
 * Runs the four stock and movement reports and lets the user correct or delete a movement from the
 * grid. A button leads to runReport(), which loads the result on a worker thread, chooses the
 * columns and hands both to the grid. A click in a movement report goes through GRID1CellClick()
 * to a deletion or a new quantity, and executeChange() sends the statement and runs the movement
 * report again. Which one to repeat is kept as a button name in a string that the window may
 * share. The data module must be set before a report is run.
 */
#include "info/reports.h"

#include "common/dialogs.h"
#include "common/guarded.h"
#include "common/scaledlayout.h"
#include "common/wrappingbutton.h"
#include "info/reportexport.h"
#include "remote/tdm2.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>

#include <exception>

namespace {

// Both the text shown in the last movement column and what deleteMovement() expects to find in the
// clicked cell.
const QString kLoeschen = QStringLiteral("löschen");
// Positions in the list built by movementColumns(); a change of order there must be made here too.
// kMovementColumns also serves GRID1CellClick() to tell a movement report from a stock report.
constexpr int kColId = 0;
constexpr int kColMenge = 6;
constexpr int kColArt = 9;
constexpr int kColLoeschen = 10;
constexpr int kMovementColumns = 11;
constexpr int kStockColumns = 5;
// Work that takes longer shows its progress.
constexpr int kProgressAfterMs = 500;

QPushButton* reportButton(QWidget* parent, const char* name, const QString& caption)
{
    // The report buttons are narrow for their captions.
    auto* button = new WrappingButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

ReportColumn field(const QString& heading, const ColumnarResult& data, const QString& name)
{
    ReportColumn column;
    column.heading = heading;
    column.field = data.columnIndex(name);
    return column;
}

// Five columns, as kStockColumns says; the grid is cleared to that count before the result
// arrives. The shelf report shows the same five fields with the storage place first.
QList<ReportColumn> stockByArticleColumns(const ColumnarResult& data)
{
    return {
        field(QStringLiteral("Artikel-Nr"), data, QStringLiteral("Artikelnummer")),
        field(QStringLiteral("Artikelüberschrift"), data, QStringLiteral("Artikelueberschrift")),
        field(QStringLiteral("Lager"), data, QStringLiteral("Lager")),
        field(QStringLiteral("Regalplatz"), data, QStringLiteral("Regalplatz")),
        field(QStringLiteral("Bestand"), data, QStringLiteral("Bestand"))};
}

QList<ReportColumn> stockByShelfColumns(const ColumnarResult& data)
{
    return {
        field(QStringLiteral("Lager"), data, QStringLiteral("Lager")),
        field(QStringLiteral("Regalplatz"), data, QStringLiteral("Regalplatz")),
        field(QStringLiteral("Artikelnummer"), data, QStringLiteral("Artikelnummer")),
        field(QStringLiteral("Artikelüberschrift"), data, QStringLiteral("Artikelueberschrift")),
        field(QStringLiteral("Bestand"), data, QStringLiteral("Bestand"))};
}

// The empty last entry has no field in the result and is turned into the constant "löschen" column
// below. The "Art" column reads the field Eingang but shows it as "AN" or "VON", the texts
// changeQuantity() compares with.
QList<ReportColumn> movementColumns(const ColumnarResult& data)
{
    QList<ReportColumn> columns{
        field(QStringLiteral("ID"), data, QStringLiteral("ID")),
        field(QStringLiteral("DatumUhrzeit"), data, QStringLiteral("DatumUhrzeit")),
        field(QStringLiteral("Artikel-Nr"), data, QStringLiteral("Artikelnummer")),
        field(QStringLiteral("Artikelueberschrift"), data, QStringLiteral("Artikelueberschrift")),
        field(QStringLiteral("Lager"), data, QStringLiteral("Lager")),
        field(QStringLiteral("Regalplatz"), data, QStringLiteral("Regalplatz")),
        field(QStringLiteral("Menge"), data, QStringLiteral("Menge")),
        field(QStringLiteral("Referenz"), data, QStringLiteral("Nummerkomplett")),
        field(QStringLiteral("Benutzer"), data, QStringLiteral("Benutzer")),
        field(QStringLiteral("Art"), data, QStringLiteral("Eingang")),
        ReportColumn{}};
    columns[kColMenge].alignment = Qt::AlignRight | Qt::AlignVCenter;
    columns[kColArt].source = ReportColumn::Source::Kind;
    columns[kColLoeschen].heading = QStringLiteral("Löschen");
    columns[kColLoeschen].source = ReportColumn::Source::Constant;
    columns[kColLoeschen].constant = kLoeschen;
    return columns;
}

// A whole number as the grid shows an ID; nullopt for anything else.
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    // The whole text has to be a number: "4711" gives 4711, while "12a", an empty text or a value
    // beyond 64 bits leaves ok false.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// The work gets its own thread while the caller's thread waits in steps of 50 ms, so the function
// returns only when the work has ended. The work must not touch widgets, which belong to the GUI
// thread.
void runWithProgress(QWidget* window, const QString& text, const std::function<void()>& work)
{
    std::exception_ptr failure;
    QThread* thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            // An exception must not leave the thread's function, as that would end the program. It
            // is kept here and read only after wait() has reported the thread finished.
            failure = std::current_exception();
        }
    });
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QElapsedTimer elapsed;
    elapsed.start();
    thread->start();
    QProgressDialog* progress = nullptr;
    // wait() gives false after 50 ms without an end, so the body runs about twenty times a second.
    // Work done within 500 ms shows just the wait cursor.
    while (!thread->wait(50)) {
        if (!progress && elapsed.elapsed() >= kProgressAfterMs) {
            // Minimum and maximum of 0 make the bar a busy indicator, since the work reports no
            // progress.
            progress = new QProgressDialog(text, QString(), 0, 0, window);
            progress->setObjectName(QStringLiteral("ReportProgress"));
            progress->setWindowModality(Qt::WindowModal);
            // The delay has already passed in this loop; the dialog's own default delay would come
            // on top of it.
            progress->setMinimumDuration(0);
            progress->show();
        }
        // Paints the window and moves the bar. User input stays queued, so a click cannot start a
        // second report in the middle of this one.
        if (progress)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The loop ends only with a finished thread; destroying a running QThread would abort the
    // program.
    delete thread;
    delete progress;
    QGuiApplication::restoreOverrideCursor();
    // Raised last, so that the dialog is gone and the cursor restored before the caller handles
    // the error.
    if (failure)
        std::rethrow_exception(failure);
}

InfoView::InfoView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InfoView"));
    // Design coordinates of the page, so everything grows and shrinks with the window.
    auto* layout = new ScaledLayout(this, kViewDesignSize);

    // Below the page's title two rows of buttons, three and two; the grid fills the rest.
    btnBestandNachArtikel =
        reportButton(this, "btnBestandNachArtikel", QStringLiteral("Bestand nach Artikel"));
    Button3 = reportButton(this, "Button3", QStringLiteral("Bestand nach Regalplatz"));
    Button1 = reportButton(this, "Button1", QStringLiteral("Bewegungen (Letzte 100)"));
    Button4 = reportButton(this, "Button4", QStringLiteral("Bewegungen (Alle)"));
    Button5 = reportButton(this, "Button5", QStringLiteral("Excel-Export"));
    constexpr int kButtonWidth = 196;
    constexpr int kButtonHeight = 56;
    const QList<QPushButton*> buttons{btnBestandNachArtikel, Button3, Button1, Button4, Button5};
    // Three buttons to a row, by index: Button5 has index 4, so column 1 and row 1, which gives x
    // 200 and y 60 below the title.
    for (int i = 0; i < buttons.size(); ++i) {
        const int x = 2 + (i % 3) * (kButtonWidth + 2);
        const int y = kViewTitleHeight + 2 + (i / 3) * (kButtonHeight + 2);
        layout->addWidget(buttons.at(i), QRect(x, y, kButtonWidth, kButtonHeight));
    }

    // Two button rows of 58 plus 4 put the grid 120 below the title. Another row of buttons needs
    // this raised.
    constexpr int kGridTop = kViewTitleHeight + 2 * (kButtonHeight + 2) + 4;
    GRID1 = new ReportGrid(this);
    layout->addWidget(
        GRID1, QRect(0, kGridTop, kViewDesignSize.width(), kViewDesignSize.height() - kGridTop));
    layout->addStretchBand(kGridTop, kViewDesignSize.height());

    connect(btnBestandNachArtikel, &QPushButton::clicked, this,
            guarded([this] { btnBestandNachArtikelClick(); }));
    connect(Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button4, &QPushButton::clicked, this, guarded([this] { Button4Click(); }));
    connect(Button5, &QPushButton::clicked, this, guarded([this] { Button5Click(); }));
    // guarded() returns a callable without arguments, so the cell is captured in it and the result
    // is called at once.
    connect(GRID1, &ReportGrid::cellClicked, this, [this](int col, int row) {
        guarded([this, col, row] { GRID1CellClick(col, row); })();
    });
}

void InfoView::btnBestandNachArtikelClick()
{
    runReport(Report::StockByArticle);
}

void InfoView::Button3Click()
{
    runReport(Report::StockByShelf);
}

void InfoView::Button1Click()
{
    runReport(Report::LatestMovements);
}

void InfoView::Button4Click()
{
    runReport(Report::AllMovements);
}

// Exports from the grid, not from a dataset, so the file follows the filters and the sorting on
// screen.
void InfoView::Button5Click()
{
    exportReportGrid(*GRID1);
}

// The order matters: note the report, close the old results, run the update, then empty the grid
// and load. An error in the update leaves the grid as it was; an error in loading comes after it
// was emptied.
void InfoView::runReport(Report report)
{
    // The button's name is the key rerunMovementReport() looks for. A stock report leaves it
    // alone, so the last movement report stays noted.
    if (report == Report::LatestMovements)
        *m_activeMovementReport = QStringLiteral("Button1");
    else if (report == Report::AllMovements)
        *m_activeMovementReport = QStringLiteral("Button4");

    m_dm->xdsBestand.close();
    m_dm->xdsBestandNachRegal.close();
    m_dm->XDSLetzteBewegungen.close();
    if (report == Report::AllMovements)
        m_dm->XDSAlleBewegungen.close();

    RemoteDataset* dataset = nullptr;
    switch (report) {
    case Report::StockByArticle:
        dataset = &m_dm->xdsBestand;
        break;
    case Report::StockByShelf:
        dataset = &m_dm->xdsBestandNachRegal;
        break;
    case Report::LatestMovements:
        dataset = &m_dm->XDSLetzteBewegungen;
        break;
    case Report::AllMovements:
        dataset = &m_dm->XDSAlleBewegungen;
        break;
    }
    const bool movements = report == Report::LatestMovements || report == Report::AllMovements;
    const QString waitText = QStringLiteral("Der Bericht wird erstellt …");

    runWithProgress(window(), waitText, [this] { m_dm->xdsUpdateArtikelueberschrift.execute(); });

    // Keeps the emptied grid from being painted while events are processed during loading. Updates
    // have to be switched on again on both ways out, hence the catch block.
    GRID1->setUpdatesEnabled(false);
    GRID1->clearCells(movements ? kMovementColumns : kStockColumns);
    try {
        runWithProgress(window(), waitText, [dataset] { dataset->openColumns(); });
        // Shared ownership: the grid's model holds the result from here on, so the rows stay when
        // the dataset is closed at the end.
        const std::shared_ptr<const ColumnarResult> data = dataset->columns();
        QList<ReportColumn> columns;
        switch (report) {
        case Report::StockByArticle:
            columns = stockByArticleColumns(*data);
            break;
        case Report::StockByShelf:
            columns = stockByShelfColumns(*data);
            break;
        // Both movement reports come here; they differ in their dataset, not in their columns.
        default:
            columns = movementColumns(*data);
            break;
        }
        GRID1->setReport(std::move(columns), data);
        // Widths come from the texts, so this follows setReport().
        sizegrid();
    } catch (...) {
        GRID1->setUpdatesEnabled(true);
        throw;
    }
    GRID1->setUpdatesEnabled(true);
    dataset->close();
}

void InfoView::sizegrid()
{
    GRID1->sizegrid();
}

// Rows 0 and 1 are the headings and the filter row. With 11 columns it is a movement report; the
// stock reports have 5 and ignore the click.
void InfoView::GRID1CellClick(int col, int row)
{
    // Only the movement reports have the columns acted on here.
    if (row < 2 || GRID1->columnCount() != kMovementColumns)
        return;
    if (col == kColLoeschen)
        deleteMovement(row);
    else if (col == kColMenge)
        changeQuantity(row);
}

// Takes the ID from the clicked row as it is shown, so sorting and filtering do not matter. A row
// without a whole number as ID is left alone, as is one the user does not confirm.
void InfoView::deleteMovement(int row)
{
    if (GRID1->cellText(row, kColLoeschen) != kLoeschen)
        return;
    const QString idText = GRID1->cellText(row, kColId);
    const std::optional<qint64> id = wholeNumber(idText);
    if (!id)
        return;
    if (!dialogs().askYesNo(
            QStringLiteral("Wollen Sie den Eintrag mit der ID %1 wirklich löschen?").arg(idText)))
        return;
    // Inserts the parsed number, not the cell's text.
    executeChange(QStringLiteral("DELETE FROM ArtikelRegalplatzbewegungen where ID=%1").arg(*id));
}

void InfoView::changeQuantity(int row)
{
    const QString current = GRID1->cellText(row, kColMenge);
    const std::optional<qint64> id = wholeNumber(GRID1->cellText(row, kColId));
    const QString kind = GRID1->cellText(row, kColArt);
    if (!id)
        return;

    // Emptied first, so a cancelled dialog cannot leave an earlier entry behind. The empty text
    // then fails the conversion below and nothing is changed.
    StrNeueMenge.clear();
    const std::optional<QString> entered =
        dialogs().inputQuery(QStringLiteral("Eingabe Menge"),
                             QStringLiteral("Bitte geben Sie die neue Menge ein"), current);
    if (entered)
        StrNeueMenge = *entered;

    bool ok = false;
    const int quantity = StrNeueMenge.toInt(&ok, 10);
    if (!ok) {
        dialogs().message(QStringLiteral("Die eingegebene Menge ist nicht gültig"));
        return;
    }
    // "AN" takes only positive quantities and "VON" only negative ones: 5 passes for "AN", -5 for
    // "VON", and 0 for neither. For another kind the sign is not checked.
    if ((kind == QLatin1String("AN") && quantity <= 0) ||
        (kind == QLatin1String("VON") && quantity >= 0)) {
        dialogs().message(QStringLiteral("Die Mengeneingabe ist unplausibel"));
        return;
    }
    executeChange(QStringLiteral("UPDATE ArtikelRegalplatzbewegungen SET Menge=%1 where ID=%2")
                      .arg(quantity)
                      .arg(*id));
}

// The common end of deletion and correction. If execute() raises an error, neither the log entry
// nor the reload happens, so the log holds only statements that went through.
void InfoView::executeChange(const QString& statement)
{
    RemoteDataset& change = m_dm->XDSLoeschung;
    change.close();
    change.setSql(statement);
    change.execute();
    // The statement as the dataset holds it, ending with its line break.
    if (m_log)
        m_log(change.sql() + QStringLiteral("\r\n"));
    rerunMovementReport();
}

// Goes through the button's own method, so the grid is loaded afresh and its filters and sorting
// are reset. With no movement report noted, nothing is reloaded.
void InfoView::rerunMovementReport()
{
    if (*m_activeMovementReport == QLatin1String("Button4"))
        Button4Click();
    else if (*m_activeMovementReport == QLatin1String("Button1"))
        Button1Click();
}
