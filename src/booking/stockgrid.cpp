/*
 * Copies a stock lookup into a sortable table and moves the lookup's cursor along with the
 * selected row. showRows() reads the dataset once into m_rows and the model; after that, texts and
 * rows come from these copies. Each cell carries the row's position in the lookup, which ties a
 * sorted grid row back to m_rows and to the dataset. The dataset is not owned and must outlive its
 * use here, until clearRows() or the next showRows().
 */
#include "booking/stockgrid.h"

#include "common/regional.h"
#include "common/scaledlayout.h"
#include "remote/remotedataset.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>

namespace {

// Cells sort by this value, not by their text: as numbers 5 comes before 12, as text "12" would
// come first.
constexpr int kSortRole = Qt::UserRole;
// The row's position in the lookup, which sorting does not change. With stocks 5, 12 and 3 sorted
// ascending, grid row 0 carries position 2.
constexpr int kRowRole = Qt::UserRole + 1;

QStandardItem* cell(const QString& text, const QVariant& sortValue, int row)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(sortValue, kSortRole);
    item->setData(row, kRowRole);
    return item;
}

} // namespace

StockGrid::StockGrid(QWidget* parent) : QTableView(parent), m_model(new QStandardItemModel(this))
{
    m_model->setSortRole(kSortRole);
    clearRows();
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Turning sorting on also turns the sort mark on, so the mark has to be hidden after this
    // call.
    setSortingEnabled(true);
    // Headings in plain type and without a sort mark: the room they would take would push the
    // stock out of sight on a small screen.
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit cellClicked();
    });
    // Has to come after setModel(), which gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { followSelection(); });
}

void StockGrid::followSelection()
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (m_dataset && !selected.isEmpty())
        m_dataset->moveTo(selected.first().data(kRowRole).toInt());
}

void StockGrid::clearRows()
{
    // Dropped first, so that followSelection() does nothing while the rows are emptied and
    // refilled.
    m_dataset = nullptr;
    m_rows.clear();
    // Removes the headings and columns along with the rows, so the labels are set again.
    m_model->clear();
    m_model->setHorizontalHeaderLabels({QStringLiteral("Artikelnummer"), QStringLiteral("Lager"),
                                        QStringLiteral("Regalplatz"), QStringLiteral("Bestand")});
}

void StockGrid::showRows(RemoteDataset& stock)
{
    setSortingEnabled(false);
    clearRows();
    // Section -1 means no sort column: turning sorting back on below then keeps the lookup's order
    // instead of the last clicked heading's.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    for (stock.first(); !stock.eof(); stock.next()) {
        StockRow row{stock.fieldText(QStringLiteral("Artikelnummer")),
                     stock.fieldText(QStringLiteral("Lager")),
                     stock.fieldText(QStringLiteral("Regalplatz")),
                     stock.fieldValue(QStringLiteral("Bestand")).toDouble()};
        const int index = int(m_rows.size());
        m_model->appendRow({cell(row.artikelnummer, row.artikelnummer, index),
                            cell(row.lager, row.lager, index),
                            cell(row.regalplatz, row.regalplatz, index),
                            cell(generalNumberText(row.bestand), row.bestand, index)});
        m_rows.append(row);
    }
    setSortingEnabled(true);
    horizontalHeader()->setSortIndicatorShown(false);
    for (int column = 0; column < 4; ++column)
        resizeColumnToContents(column);
    stock.first();
    // Set last, because a selection change during the loop would otherwise move the cursor it is
    // reading with.
    m_dataset = &stock;
}

int StockGrid::rowCount() const
{
    return m_model->rowCount();
}

StockRow StockGrid::rowAt(int gridRow) const
{
    // Pass a position below rowCount(): outside it the missing role reads as 0, the lookup's first
    // row. With no rows at all, value() gives a default StockRow.
    return m_rows.value(m_model->index(gridRow, 0).data(kRowRole).toInt());
}

std::optional<StockRow> StockGrid::currentStockRow() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty())
        return std::nullopt;
    return rowAt(selected.first().row());
}

QString StockGrid::cellText(int gridRow, int column) const
{
    return m_model->index(gridRow, column).data().toString();
}

void StockGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        fitToFont(*this);
    QTableView::changeEvent(event);
}

void StockGrid::showEvent(QShowEvent* event)
{
    fitToFont(*this);
    QTableView::showEvent(event);
}

void StockGrid::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        // Selecting comes before the signal, so receivers already find the row in
        // currentStockRow() and the dataset on it.
        selectRow(currentIndex().row());
        emit cellClicked();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
