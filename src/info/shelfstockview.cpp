/*
 * Takes a shelf location from an input field, runs the stock query for it and copies the resulting
 * rows into a sortable grid. Return reaches edtRegalplatzAnzeigeKeyDown through the event filter;
 * that method hides the old rows, runs the query and, when there are records, calls
 * setAdapterActive, which rebuilds the headings and has fillGrid copy the rows. The grid shows
 * copies, so it follows the dataset only when setAdapterActive runs. setDataModule has to come
 * before the first search, because the query goes through m_dm.
 */
#include "info/shelfstockview.h"

#include "common/guarded.h"
#include "common/scaledlayout.h"
#include "common/text.h"
#include "remote/tdm2.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>

namespace {

// Typed values for sorting by a heading: numbers as numbers.
constexpr int kSortRole = Qt::UserRole + 1;
// Counted from 0, so this is the fifth field of the query.
constexpr int kColBestand = 4;

} // namespace

ShelfStockView::ShelfStockView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShelfStockView"));
    // The rectangles below are positions on this 823 x 600 area; the grid, for example, ends at 3
    // + 817 = 820 and 137 + 460 = 597.
    auto* layout = new ScaledLayout(this, QSize(823, 600));

    auto* label = new QLabel(QStringLiteral("Regalplatz"), this);
    edtRegalplatzAnzeige = new QLineEdit(this);
    edtRegalplatzAnzeige->setObjectName(QStringLiteral("edtRegalplatzAnzeige"));
    edtRegalplatzAnzeige->setPlaceholderText(
        QStringLiteral("Regalplatz scannen oder eingeben +<RETURN>"));
    label->setBuddy(edtRegalplatzAnzeige);
    labelergebnis = new QLabel(this);
    labelergebnis->setObjectName(QStringLiteral("labelergebnis"));

    m_model = new QStandardItemModel(this);
    m_model->setSortRole(kSortRole);
    GRID4 = new QTableView(this);
    GRID4->setObjectName(QStringLiteral("GRID4"));
    GRID4->setModel(m_model);
    GRID4->verticalHeader()->hide();
    GRID4->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GRID4->setSelectionBehavior(QAbstractItemView::SelectRows);
    GRID4->setSelectionMode(QAbstractItemView::SingleSelection);
    GRID4->horizontalHeader()->setHighlightSections(true);
    // Section -1 means no sort column. It is set before sorting is enabled, because enabling sorts
    // at once by the section the indicator names.
    GRID4->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    GRID4->setSortingEnabled(true);
    // Columns keep fitting their heading and cells, also while the grid is empty and when the
    // font grows with the window.
    GRID4->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    layout->addWidget(label, QRect(16, 44, 129, 32));
    layout->addWidget(edtRegalplatzAnzeige, QRect(152, 44, 305, 32));
    layout->addWidget(labelergebnis, QRect(16, 94, 790, 32));
    layout->addWidget(GRID4, QRect(3, 137, 817, 460));

    // Needs m_model and GRID4 to exist. m_dm is still null here, so the headings first appear with
    // setDataModule.
    setAdapterActive(false);
    edtRegalplatzAnzeige->installEventFilter(this);
}

void ShelfStockView::enterView()
{
    focusShelfField();
    labelergebnis->setText(QStringLiteral("Bitte Suchbegriff eintragen und <RETURN> oder Scannen"));
}

bool ShelfStockView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtRegalplatzAnzeige) {
        if (event->type() == QEvent::FocusIn) {
            edtRegalplatzAnzeige->clear();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // guarded returns a callable, which the last pair of parentheses runs at once.
                guarded([this] { edtRegalplatzAnzeigeKeyDown(); })();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShelfStockView::setAdapterActive(bool active)
{
    m_adapterActive = active;
    m_model->clear();
    // Drops the heading the user last sorted by, so that new rows appear in the order the query
    // delivers them.
    GRID4->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (!m_dm) {
        return;
    }
    RemoteDataset& stock = m_dm->XDSBestandRegal;
    QStringList headings;
    for (const FieldDef& field : stock.fields())
        headings << field.name;
    m_model->setHorizontalHeaderLabels(headings);
    if (active)
        fillGrid();
}

void ShelfStockView::fillGrid()
{
    RemoteDataset& stock = m_dm->XDSBestandRegal;
    const QList<FieldDef> fields = stock.fields();
    // Moves the dataset's own cursor and leaves it behind the last record.
    for (stock.first(); !stock.eof(); stock.next()) {
        QList<QStandardItem*> row;
        for (const FieldDef& field : fields) {
            auto* item = new QStandardItem(stock.fieldText(field.name));
            const QVariant value = stock.fieldValue(field.name);
            // Double fields sort by value, 9 before 10, where as text "10" would come before "9".
            // Other kinds sort by the text shown.
            item->setData(field.kind == FieldKind::Double ? QVariant(value.toDouble())
                                                          : QVariant(item->text()),
                          kSortRole);
            // The item is not yet in the row, so the row's size is the index of the column being
            // filled.
            if (row.size() == kColBestand)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row << item;
        }
        m_model->appendRow(row);
    }
}

void ShelfStockView::edtRegalplatzAnzeigeKeyDown()
{
    // Hidden before anything else, so that rows of the previous shelf never stand under the
    // message for an empty or unmatched input.
    setAdapterActive(false);
    const QString shelf = trimBlanks(edtRegalplatzAnzeige->text());
    // The field gives up the focus; the window's timer gives it back, emptied.
    edtRegalplatzAnzeige->clearFocus();
    if (shelf.isEmpty()) {
        labelergebnis->setText(QStringLiteral("Kein Suchbegriff eingegeben"));
    } else {
        labelergebnis->setText(QStringLiteral("Ergebnis für Suchbegriff: ") + shelf);
        RemoteDataset& stock = m_dm->XDSBestandRegal;
        // The parameter is set between close and open, so that the rows read belong to the new
        // shelf.
        stock.close();
        stock.setParam(QStringLiteral("PRegalplatz"), shelf);
        stock.open();
        if (stock.recordCount() > 0) {
            setAdapterActive(true);
        } else {
            labelergebnis->setText(QStringLiteral("Keine Bestände auf diesem Regalplatz: ") +
                                   shelf);
        }
    }
    // Empty input, a match and no match all end here, since each of them has given up the focus.
    emit returnHandled();
}
