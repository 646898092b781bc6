/*
 * Shows a report as a table whose header carries two rows, the headings and the filter buttons. A
 * press and release in the header become a signal: on a heading it sorts the model, in the filter
 * row it opens a popup with the column's distinct values, and the value picked there goes back to
 * the model as a filter. Filter values travel as numbers of result rows, not as texts. The grid
 * counts its rows from the headings, so the model's row 0 is grid row 2. sizegrid() measures the
 * content and so belongs after setReport().
 */
#include "info/reportgrid.h"

#include "common/scaledlayout.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionHeader>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kFontSize = 10;
// Width fitting measures at most this many rows of a column.
constexpr qsizetype kWidthSample = 1000;
constexpr int kCellPadding = 12;

const QString kAll = QStringLiteral("(Alle)");

// The entries of a filter list, their texts made only as they are shown.
class FilterListModel : public QAbstractListModel
{
public:
    // Keeps a pointer to the values, not a copy, so the vector must keep its contents while the
    // list shows them. FilterPopup passes its own member, filled before this call.
    FilterListModel(const ReportGridModel* grid, int col, const std::vector<qint32>* values,
                    QObject* parent)
        : QAbstractListModel(parent), m_grid(grid), m_col(col), m_values(values)
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // One row more than there are values, for "(Alle)" on top: 3 values give rows 0 to 3. The
        // list is flat, hence 0 under a valid parent.
        return parent.isValid() ? 0 : int(m_values->size()) + 1;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        if (index.row() == 0)
            return kAll;
        return m_grid->valueText(m_col, (*m_values)[std::size_t(index.row() - 1)]);
    }

private:
    const ReportGridModel* m_grid;
    int m_col;
    const std::vector<qint32>* m_values;
};

} // namespace

FilterHeader::FilterHeader(ReportGrid* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Asks the base class by name: the overridden sizeHint() is twice as high and would leave no room
// for the filter row.
int FilterHeader::headingHeight() const
{
    return QHeaderView::sizeHint().height();
}

// Both parts get the same height: a base height of 24 gives a header of 48, headings at y 0 to 23
// and the filter row from 24.
QSize FilterHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(size.height() * 2);
    return size;
}

QRect FilterHeader::headingRect(int col) const
{
    return QRect(sectionViewportPosition(col), 0, sectionSize(col), headingHeight());
}

// A square of at most 20 pixels, 2 pixels off the section's right edge and centred in the filter
// row. A section at 100 with width 80, in a header 48 high with headings of 24, has it at x 158, y
// 26.
QRect FilterHeader::filterButtonRect(int col) const
{
    const int top = headingHeight();
    const int height = this->height() - top;
    const int side = std::min(height, 20);
    const int right = sectionViewportPosition(col) + sectionSize(col);
    return QRect(right - side - 2, top + (height - side) / 2, side, side);
}

void FilterHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const int top = headingHeight();
    const QRect headingPart(rect.left(), rect.top(), rect.width(), top);
    painter->save();
    // The base class gets only the upper part, so text and sort mark land there; save and restore
    // keep its painter changes away from the filter row.
    QHeaderView::paintSection(painter, headingPart, logicalIndex);
    painter->restore();

    // The filter row: an empty cell with the column's drop-down button, marked
    // while the column is filtered.
    const QRect filterPart(rect.left(), rect.top() + top, rect.width(), rect.height() - top);
    painter->save();
    // The button hangs from the right edge, so in a section narrower than itself it would
    // otherwise spill over the left neighbour.
    painter->setClipRect(rect);
    painter->fillRect(filterPart, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawRect(filterPart.adjusted(0, 0, -1, -1));
    const QRect button = filterButtonRect(logicalIndex);
    // Tests whether a filter is set, not its value: one given by result row 0 counts too.
    if (m_grid->reportModel()->filter(logicalIndex))
        painter->fillRect(button, palette().color(QPalette::Highlight));
    // The drop-down mark: a small triangle pointing down.
    const QPointF centre = QRectF(button).center();
    const qreal half = button.width() / 4.0;
    const QPointF mark[3] = {centre + QPointF(-half, -half / 2), centre + QPointF(half, -half / 2),
                             centre + QPointF(0, half / 2)};
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::ButtonText));
    painter->drawPolygon(mark, 3);
    painter->restore();
}

// Remembers the column and the part pressed for the release to compare. A press in the filter row
// is kept from the base class, so no resizing starts there.
void FilterHeader::mousePressEvent(QMouseEvent* event)
{
    m_pressedColumn = logicalIndexAt(event->position().toPoint());
    m_pressedFilter = event->position().y() >= headingHeight();
    // Resizing by the section edges stays the header's own work.
    if (!m_pressedFilter)
        QHeaderView::mousePressEvent(event);
}

void FilterHeader::mouseReleaseEvent(QMouseEvent* event)
{
    const int col = logicalIndexAt(event->position().toPoint());
    const bool filter = event->position().y() >= headingHeight();
    if (!m_pressedFilter)
        QHeaderView::mouseReleaseEvent(event);
    // A click needs press and release in the same column and the same part. Beside the sections
    // logicalIndexAt() gives -1, the same as m_pressedColumn at rest, hence the test for col >= 0.
    // The split cursor belongs to a section edge, where the mouse resizes.
    if (event->button() == Qt::LeftButton && col >= 0 && col == m_pressedColumn &&
        filter == m_pressedFilter && cursor().shape() != Qt::SplitHCursor) {
        if (filter)
            emit filterClicked(col);
        else
            emit headingClicked(col);
    }
    m_pressedColumn = -1;
}

// Qt sends this event in place of the second press. If it were not passed on, the second release
// would find m_pressedColumn at -1 and the click would be lost.
void FilterHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a second click, not an edit.
    mousePressEvent(event);
}

FilterPopup::FilterPopup(ReportGrid* grid, int col)
    : QFrame(grid, Qt::Popup), m_grid(grid), m_col(col)
{
    setObjectName(QStringLiteral("FilterPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    m_values = grid->reportModel()->distinctValues(col);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("FilterList"));
    // With equal sizes the view need not fetch the text of each entry to measure it, which matters
    // for long lists.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(new FilterListModel(grid->reportModel(), col, &m_values, m_list));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_list);
    resize(ReportGrid::kFilterListWidth, ReportGrid::kFilterListHeight);

    // Preselects the active filter. Entry 0 is "(Alle)", so the value at index 4 is entry 5;
    // without a filter, or if its value is not found (-1), the list starts on "(Alle)".
    int current = 0;
    if (const auto filter = grid->reportModel()->filter(col)) {
        const qsizetype index = grid->reportModel()->indexOfValue(col, m_values, *filter);
        if (index >= 0)
            current = int(index) + 1;
    }
    m_list->setCurrentIndex(m_list->model()->index(current, 0));
    connect(m_list, &QListView::clicked, this, &FilterPopup::choose);
    m_list->installEventFilter(this);
}

// The list has the focus, so its Return and Enter are caught here before it handles them; its
// other keys go on to it.
bool FilterPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose(m_list->currentIndex());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Entry 0 leaves the value empty, which lifts the filter; entry n passes the result row at n - 1.
// An invalid index leaves the popup open.
void FilterPopup::choose(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    std::optional<qint32> value;
    if (index.row() > 0)
        value = m_values[std::size_t(index.row() - 1)];
    // Copied first because closing makes the popup delete itself (WA_DeleteOnClose); nothing after
    // close() uses a member.
    ReportGrid* grid = m_grid;
    const int col = m_col;
    close();
    grid->reportModel()->setFilter(col, value);
    // The header shows which columns are filtered, so it needs a repaint of its own.
    grid->filterHeader()->viewport()->update();
}

ReportGrid::ReportGrid(QWidget* parent)
    : QTableView(parent), m_model(new ReportGridModel(this)), m_header(new FilterHeader(this))
{
    setObjectName(QStringLiteral("GRID1"));
    setModel(m_model);
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setAlternatingRowColors(true);
    QPalette bands = palette();
    bands.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5, 0xFF));
    setPalette(bands);

    connect(m_header, &FilterHeader::headingClicked, this, &ReportGrid::headingClicked);
    connect(m_header, &FilterHeader::filterClicked, this, [this](int col) { openFilter(col); });
    // The view counts data rows from 0; adding 2 gives the row number that cellText() takes back.
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit cellClicked(index.column(), index.row() + 2);
    });
}

int ReportGrid::rowCount() const
{
    return m_model->rowCount() + 2;
}

int ReportGrid::columnCount() const
{
    return m_model->columnCount();
}

QString ReportGrid::cellText(int row, int col) const
{
    if (col < 0 || col >= columnCount())
        return QString();
    if (row == 0)
        return m_model->reportColumn(col).heading;
    if (row == 1)
        return QString();
    return m_model->cellText(row - 2, col);
}

void ReportGrid::clearCells(int columns)
{
    m_model->clear(columns);
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
}

void ReportGrid::setReport(QList<ReportColumn> columns, std::shared_ptr<const ColumnarResult> data)
{
    m_model->setReport(std::move(columns), std::move(data));
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
}

// The first click on a column sorts ascending, the next descending, a third ascending again;
// changing to another column starts ascending.
void ReportGrid::headingClicked(int col)
{
    Qt::SortOrder order = Qt::AscendingOrder;
    if (m_model->sortColumn() == col && m_model->sortOrder() == Qt::AscendingOrder)
        order = Qt::DescendingOrder;
    m_model->sortRows(col, order);
    m_header->setSortIndicator(col, order);
}

void ReportGrid::sizegrid()
{
    // Size 10, or what the window scaled it to, and never too small to read at arm's length
    // on this screen.
    const auto readable = [this](QFont font) {
        QFont ten = font;
        ten.setPointSize(kFontSize);
        // Takes the largest of the font's own size, that of 10 points and the readable minimum:
        // 13, 13 and 16 pixels give 16. A font already larger is not shrunk.
        font.setPixelSize(std::max(
            {QFontInfo(font).pixelSize(), QFontInfo(ten).pixelSize(), readableTextPixels(this)}));
        return font;
    };
    const QFont cellFont = readable(font());
    setFont(cellFont);
    const QFont headingFont = readable(m_header->font());
    // Must be set before the widths are computed, as sectionSizeHint() measures with the header's
    // font.
    m_header->setFont(headingFont);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(cellFont).height() + 6);

    const QFontMetrics cells(cellFont);
    const QFontMetrics headings(headingFont);
    const int rows = m_model->rowCount();
    // A million rows are not measured: the first and last rows and an even spread between.
    std::vector<int> sample;
    if (rows <= kWidthSample) {
        for (int row = 0; row < rows; ++row)
            sample.push_back(row);
    } else {
        for (int row = 0; row < 200; ++row) {
            sample.push_back(row);
            sample.push_back(rows - 1 - row);
        }
        // The 400 rows above leave 600 for the middle. With 1,000,000 rows the step is 1666: rows
        // 200, 1866 and so on up to 998134, short of the last 200. The product is formed in 64
        // bits so that large row counts cannot overflow it.
        const qsizetype spread = kWidthSample - 400;
        for (qsizetype i = 0; i < spread; ++i)
            sample.push_back(int(200 + (qint64(rows) - 400) * i / spread));
    }
    // The widest need wins: a heading of 60 pixels asks for 84, a cell of 100 raises that to 112,
    // and no column gets less than 36.
    for (int col = 0; col < m_model->columnCount(); ++col) {
        // The heading leaves room for the sort mark.
        int width =
            headings.horizontalAdvance(m_model->reportColumn(col).heading) + 2 * kCellPadding;
        for (const int row : sample)
            width = std::max(width,
                             cells.horizontalAdvance(m_model->cellText(row, col)) + kCellPadding);
        // The style adds its margins and the sort mark to a heading.
        width = std::max({width, 24 + kCellPadding, m_header->sectionSizeHint(col)});
        setColumnWidth(col, width);
    }
}

FilterPopup* ReportGrid::openFilter(int col)
{
    if (col < 0 || col >= columnCount())
        return nullptr;
    // One list at a time. m_popup is a QPointer and turns null when a closed popup is deleted, so
    // it cannot dangle here.
    if (m_popup)
        m_popup->close();
    m_popup = new FilterPopup(this, col);
    const QRect button = m_header->filterButtonRect(col);
    QPoint at =
        m_header->mapToGlobal(QPoint(m_header->sectionViewportPosition(col), button.bottom() + 2));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen from x 0 to 1919 the list starts at 1669 at the latest. The inner std::max
        // keeps the upper bound from dropping below the lower one on a screen smaller than the
        // list, as std::clamp requires.
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() - kFilterListWidth)));
        at.setY(std::clamp(at.y(), area.top(),
                           std::max(area.top(), area.bottom() - kFilterListHeight)));
    }
    m_popup->move(at);
    m_popup->show();
    // Puts the keyboard in the list, so that Return and Enter reach eventFilter().
    m_popup->list()->setFocus();
    return m_popup;
}
