/*
 * Keeps each item with its rectangle in design coordinates and, on every resize, multiplies the
 * rectangles by the ratio of actual to design size. Changes to the design only mark the layout as
 * outdated; positions follow in setGeometry. Font scaling is separate: scaleFonts must be called
 * with a factor, and it remembers the starting sizes on the widgets themselves.
 */
#include "common/scaledlayout.h"

#include <QVariant>
#include <QWidget>

#include <cmath>

ScaledLayout::ScaledLayout(QWidget* parent, QSize designSize)
    : QLayout(parent), m_designSize(designSize)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

ScaledLayout::~ScaledLayout()
{
    // The layout owns its items, so they are deleted here; the widgets belong to their parent and
    // stay.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ScaledLayout::addWidget(QWidget* widget, const QRect& designRect)
{
    addChildWidget(widget);
    m_entries.append({new QWidgetItem(widget), designRect});
    invalidate();
}

void ScaledLayout::addItem(QLayoutItem* item)
{
    // An item added without a rectangle covers the whole design area.
    m_entries.append({item, QRect(QPoint(0, 0), m_designSize)});
}

int ScaledLayout::count() const
{
    return static_cast<int>(m_entries.size());
}

QLayoutItem* ScaledLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem* ScaledLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    // Ownership of the item passes to the caller.
    return m_entries.takeAt(index).item;
}

void ScaledLayout::setDesignSize(QSize designSize)
{
    m_designSize = designSize;
    invalidate();
}

void ScaledLayout::setDesignRect(QWidget* widget, const QRect& designRect)
{
    for (Entry& entry : m_entries) {
        if (entry.item->widget() == widget)
            entry.designRect = designRect;
    }
    invalidate();
}

QSize ScaledLayout::sizeHint() const
{
    return m_designSize;
}

QSize ScaledLayout::minimumSize() const
{
    // Zero lets the window shrink below its design size.
    return QSize(0, 0);
}

void ScaledLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // Needs a design size whose width and height are not zero.
    const double sx = double(rect.width()) / m_designSize.width();
    const double sy = double(rect.height()) / m_designSize.height();
    for (const Entry& entry : std::as_const(m_entries)) {
        const QRect& d = entry.designRect;
        const int left = rect.x() + int(std::lround(d.left() * sx));
        const int top = rect.y() + int(std::lround(d.top() * sy));
        // Edges are rounded, not widths, so neighbours meet without gap or overlap. At factor 1.5,
        // a control at 1 with width 1 runs from 2 to 3, and its neighbour at 2 starts at 3.
        const int right = rect.x() + int(std::lround((d.left() + d.width()) * sx));
        const int bottom = rect.y() + int(std::lround((d.top() + d.height()) * sy));
        const QRect placed(left, top, right - left, bottom - top);
        // A widget takes its whole rectangle, whatever its size policy says:
        // a button 44 high stays 44 high, scaled.
        if (QWidget* widget = entry.item->widget())
            widget->setGeometry(placed);
        else
            entry.item->setGeometry(placed);
    }
}

namespace {

const char* const kDesignFontSize = "designFontPointSize";

void scaleFont(QWidget* widget, double factor)
{
    // The starting size is stored once, so factors do not pile up: 12 points become 18 at 1.5 and
    // return to 12 at 1.0.
    QVariant design = widget->property(kDesignFontSize);
    if (!design.isValid()) {
        const QFont font = widget->font();
        double points = font.pointSizeF();
        // A font set in pixels reports no point size; 16 pixels at 96 dpi give 12 points.
        if (points <= 0)
            points = font.pixelSize() * 72.0 / widget->logicalDpiY();
        design = points;
        widget->setProperty(kDesignFontSize, design);
    }
    QFont font = widget->font();
    font.setPointSizeF(design.toDouble() * factor);
    // Skips setting an equal font, which would only cause needless updates.
    if (font != widget->font())
        widget->setFont(font);
}

} // namespace

void scaleFonts(QWidget* window, double factor)
{
    scaleFont(window, factor);
    // Widgets without a font of their own take the window's.
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->testAttribute(Qt::WA_SetFont) || child->property(kDesignFontSize).isValid())
            scaleFont(child, factor);
    }
}
