/*
 * Draws a scrolling list whose rows are small rich-text documents, each made from one shared
 * template and the row's own named values. RichTextList owns the items; the model reports only the
 * row count and the plain text, and the delegate asks the list for heights and documents. A
 * document is built when first needed, kept in its item and dropped when a value, the template,
 * the font or the text sizing changes. The view is told of each change to the rows at once, unless
 * beginUpdate has opened a model reset, which the matching endUpdate closes.
 */
#include "booking/richtextlist.h"

#include <QAbstractListModel>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int headerHeight = 30;
constexpr int itemPaddingX = 8;
constexpr int itemPaddingY = 4;
const QColor headerFill(0xF9, 0xF9, 0xF9);
const QColor headerStroke(0xB2, 0xB2, 0xB2);
const QColor itemStroke(0xC8, 0xC7, 0xCC);
const QColor selectedFill(0xD9, 0xD9, 0xD9);

// Replaces only the family and keeps the rest of the base font, so a size set on the widget
// carries over to the rows.
QFont itemFont(const QFont& base)
{
    QFont font = base;
    // Where the font is missing (Linux) the font matcher picks a sans-serif.
    font.setFamilies({QStringLiteral("Segoe UI")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

class RichTextListHeader : public QWidget
{
public:
    explicit RichTextListHeader(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(headerHeight);
        setFocusPolicy(Qt::NoFocus);
        fitHeight();
        QFont headerFont = itemFont(font());
        headerFont.setPointSize(m_fontSize);
        setFont(headerFont);
    }

    QString text() const { return m_text; }
    void setText(const QString& text)
    {
        m_text = text;
        update();
    }
    int fontSize() const { return m_fontSize; }
    // The size is the design's; shown times `scale`, and never below `minimumPoints`.
    void setFontSize(int points, double scale = 1, double minimumPoints = 0)
    {
        // The unscaled size is kept, so repeated calls do not multiply up. With 12 points, a scale
        // of 1.5 gives 18; a scale of 0.5 with a minimum of 9 gives 9, not 6.
        m_fontSize = points;
        QFont headerFont = font();
        headerFont.setPointSizeF(std::max(points * scale, minimumPoints));
        setFont(headerFont);
        update();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // setFont leads here, so the height follows each change of size without the callers asking
        // for it.
        if (event->type() == QEvent::FontChange)
            fitHeight();
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), headerFill);
        painter.setPen(headerStroke);
        // A one-pixel pen draws the right and bottom edge one pixel beyond the rectangle, so it is
        // made smaller by one to stay inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(itemPaddingX, 0, -itemPaddingX, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

private:
    // As high as its text needs, and never lower than the design's 30.
    void fitHeight() { setFixedHeight(std::max(headerHeight, fontMetrics().height() + 8)); }

    QString m_text;
    int m_fontSize = 12;
};

// Rows only: everything an item draws comes from RichTextList::document.
class RichTextListModel : public QAbstractListModel
{
public:
    explicit RichTextListModel(RichTextList* list) : QAbstractListModel(list), m_list(list) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: a row has no children, so a valid parent gives 0.
        return parent.isValid() ? 0 : m_list->itemCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The delegate draws from the list directly, so the only role answered is the one screen
        // readers ask for.
        if (role == Qt::AccessibleTextRole && index.isValid() && index.row() < rowCount())
            return m_list->itemPlainText(index.row());
        return {};
    }

    using QAbstractListModel::beginInsertRows;
    using QAbstractListModel::beginResetModel;
    using QAbstractListModel::endInsertRows;
    using QAbstractListModel::endResetModel;

private:
    RichTextList* m_list;
};

class RichTextListDelegate : public QStyledItemDelegate
{
public:
    explicit RichTextListDelegate(RichTextList* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // textWidth already takes both paddings off the viewport, so adding them again gives the
        // full row width.
        const qreal width = m_list->textWidth();
        return {int(width) + 2 * itemPaddingX, m_list->heightFor(index.row(), width)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QRect area = option.rect;
        // The painter is shared by all rows, so the translation and the clip set below have to be
        // undone by restore.
        painter->save();
        painter->fillRect(area, selected ? selectedFill : option.palette.color(QPalette::Base));
        // A selected row's line has the colour of its fill and so disappears into it.
        painter->setPen(selected ? selectedFill : itemStroke);
        painter->drawLine(area.bottomLeft(), area.bottomRight());

        const qreal width = std::max<qreal>(1, area.width() - 2 * itemPaddingX);
        QTextDocument& document = m_list->document(index.row(), width);
        // Centres the text vertically: a document 32 high in a row of 40 starts 4 below the top.
        const qreal top = area.top() + (area.height() - document.size().height()) / 2;
        painter->translate(area.left() + itemPaddingX, top);
        painter->setClipRect(QRectF(0, 0, width, document.size().height()));
        QAbstractTextDocumentLayout::PaintContext context;
        // The palette colours only text without a colour of its own; colours set by the markup
        // stay, also in a selected row.
        context.palette = option.palette;
        context.palette.setColor(QPalette::Text, selected ? QColor(Qt::black)
                                                          : option.palette.color(QPalette::Text));
        document.documentLayout()->draw(painter, context);
        painter->restore();
    }

private:
    RichTextList* m_list;
};

RichTextListItem::RichTextListItem(RichTextList* list) : m_list(list) {}

RichTextListItem::~RichTextListItem() = default;

void RichTextListItem::setValue(const QString& name, const QString& value)
{
    bool found = false;
    for (auto& [key, current] : m_values) {
        // Names differing only in case are the same value, and the spelling stored first is kept.
        // A new name is appended.
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            current = value;
            found = true;
            break;
        }
    }
    if (!found)
        m_values.append({name, value});
    // Dropped before the list is told, because the new layout asks for the height and has to build
    // the document from the new value.
    m_document.reset();
    m_list->itemChanged(this);
}

RichTextList::RichTextList(QWidget* parent)
    : QWidget(parent), m_header(new RichTextListHeader(this)), m_view(new QListView(this)),
      m_model(new RichTextListModel(this))
{
    // The list, the view, its viewport and the scroll bar all refuse the focus, so a click or a
    // scroll here does not take it from an entry field.
    setFocusPolicy(Qt::NoFocus);

    m_view->setModel(m_model);
    m_view->setItemDelegate(new RichTextListDelegate(this));
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->viewport()->setFocusPolicy(Qt::NoFocus);
    m_view->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    // Always shown, so the text width does not change, and the rows do not wrap anew, when the
    // number of rows starts to need scrolling.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setUniformItemSizes(false);
    // Lays the rows out again on a resize, since a new width can change how many lines a row
    // takes.
    m_view->setResizeMode(QListView::Adjust);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFont(itemFont(font()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_view, 1);
}

RichTextList::~RichTextList() = default;

void RichTextList::beginUpdate()
{
    // Calls can nest and only the outermost opens the reset: two begins and two ends take the
    // depth through 1, 2, 1 and 0, and the last end closes it. Each begin needs its end, or the
    // list stays frozen.
    if (m_updateDepth++ == 0) {
        setUpdatesEnabled(false);
        m_model->beginResetModel();
    }
}

void RichTextList::endUpdate()
{
    // An end without a begin is ignored, so the depth cannot go below zero.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0) {
        m_model->endResetModel();
        setUpdatesEnabled(true);
    }
}

void RichTextList::setHeaderText(const QString& text)
{
    m_header->setText(text);
}

QString RichTextList::headerText() const
{
    return m_header->text();
}

void RichTextList::setHeaderFontSize(int points)
{
    m_header->setFontSize(points, m_textScale, m_minimumPoints);
}

int RichTextList::headerFontSize() const
{
    return m_header->fontSize();
}

void RichTextList::setTextSizing(double scale, double minimumPoints)
{
    // The header's font may have been scaled with the window's meanwhile: it is set each time.
    m_header->setFontSize(m_header->fontSize(), scale, minimumPoints);
    if (scale == m_textScale && minimumPoints == m_minimumPoints)
        return;
    m_textScale = scale;
    m_minimumPoints = minimumPoints;
    // The sizes are written into the finished documents, so they have to be built again from the
    // markup.
    dropDocuments();
    if (!isUpdating()) {
        // The rows stay the same and only their heights change, so a layout change is enough and,
        // unlike a reset, keeps the selection. During an update the pending reset brings the new
        // layout.
        emit m_model->layoutAboutToBeChanged();
        emit m_model->layoutChanged();
    }
}

void RichTextList::setItemTemplate(const QString& itemTemplate)
{
    if (itemTemplate == m_itemTemplate)
        return;
    m_itemTemplate = itemTemplate;
    dropDocuments();
    if (!isUpdating()) {
        emit m_model->layoutAboutToBeChanged();
        emit m_model->layoutChanged();
    }
}

void RichTextList::clearItems()
{
    // Inside an update the reset is already open and must not be opened a second time.
    if (!isUpdating())
        m_model->beginResetModel();
    m_items.clear();
    if (!isUpdating())
        m_model->endResetModel();
}

RichTextListItem& RichTextList::addItem()
{
    const int row = itemCount();
    // The new row's index is the old count, and the view has to be told before the list grows.
    if (!isUpdating())
        m_model->beginInsertRows({}, row, row);
    m_items.push_back(std::unique_ptr<RichTextListItem>(new RichTextListItem(this)));
    if (!isUpdating())
        m_model->endInsertRows();
    // The list holds pointers, so this reference stays valid while more items are added, until
    // clearItems. Outside an update each setValue lays out all rows again: 50 rows with 5 values
    // would make 250 layouts.
    return *m_items.back();
}

QString RichTextList::itemValue(int index, const QString& name) const
{
    return item(index).value(name);
}

QString RichTextList::itemMarkup(int index) const
{
    return fillTemplate(m_itemTemplate, item(index).values());
}

QString RichTextList::itemHtml(int index) const
{
    return miniHtmlToRichText(itemMarkup(index));
}

QString RichTextList::itemPlainText(int index) const
{
    // Taken from the finished document, so it is the displayed text without markup.
    return document(index, textWidth()).toPlainText();
}

int RichTextList::itemHeight(int index) const
{
    return heightFor(index, textWidth());
}

void RichTextList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // document() takes its default font from the view, so the view gets the new font and the
        // documents made with the old one are dropped.
        m_view->setFont(itemFont(font()));
        dropDocuments();
    }
    QWidget::changeEvent(event);
}

void RichTextList::itemChanged(const RichTextListItem* changed)
{
    Q_UNUSED(changed);
    // A new value can change the item's height, so the rows are laid out again.
    if (!isUpdating()) {
        emit m_model->layoutAboutToBeChanged();
        emit m_model->layoutChanged();
    }
}

void RichTextList::dropDocuments()
{
    for (auto& listItem : m_items)
        listItem->m_document.reset();
}

QTextDocument& RichTextList::document(int index, qreal width) const
{
    const RichTextListItem& listItem = item(index);
    if (!listItem.m_document) {
        auto document = std::make_unique<QTextDocument>();
        // The delegate adds the padding, so the document brings no margin of its own.
        document->setDocumentMargin(0);
        document->setDefaultFont(m_view->font());
        document->setHtml(itemHtml(index));
        applyTextSizing(*document);
        listItem.m_document = std::move(document);
    }
    // A new width only wraps the kept document again. The returned reference is valid until the
    // item's document is dropped.
    if (listItem.m_document->textWidth() != width)
        listItem.m_document->setTextWidth(width);
    return *listItem.m_document;
}

void RichTextList::applyTextSizing(QTextDocument& document) const
{
    if (m_textScale == 1 && m_minimumPoints <= 0)
        return;
    struct Run
    {
        int position;
        int length;
        double points;
    };
    // QFontInfo gives a size in points even for a font set in pixels, where the font itself would
    // report -1.
    const double defaultPoints = QFontInfo(document.defaultFont()).pointSizeF();
    // The runs are gathered first and changed afterwards, because changing formats while walking
    // the fragments would disturb the iteration. Their positions stay right, since the text itself
    // does not change.
    QList<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Text without a size of its own is in the list's font, which the window scales.
            const double points = format.hasProperty(QTextFormat::FontPointSize)
                                      ? format.fontPointSize() * m_textScale
                                      : defaultPoints;
            // With a scale of 1.5 and a minimum of 9, a run of 10 points becomes 15 and one of 4
            // points becomes 9 instead of 6.
            runs.append(
                {fragment.position(), fragment.length(), std::max(points, m_minimumPoints)});
        }
    }
    QTextCursor cursor(&document);
    for (const Run& run : std::as_const(runs)) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        QTextCharFormat size;
        size.setFontPointSize(run.points);
        // Merging a format that holds only the size leaves the run's colour and weight as they
        // are.
        cursor.mergeCharFormat(size);
    }
}

qreal RichTextList::textWidth() const
{
    // At least 1, because a negative width would tell QTextDocument not to wrap at all.
    return std::max(1, m_view->viewport()->width() - 2 * itemPaddingX);
}

int RichTextList::heightFor(int index, qreal width) const
{
    // Rounded up so the last line is not cut: a text 40.2 high gives 41, and with the padding a
    // row of 49.
    return int(std::ceil(document(index, width).size().height())) + 2 * itemPaddingY;
}
