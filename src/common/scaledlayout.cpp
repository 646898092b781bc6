/*
 * Lays widgets out by scaling their design rectangles to the size given, and scales fonts
 * separately. setGeometry works out the factors and the height left over; placedY turns a design
 * row into a position, sharing that height among the bands. The layout does not touch fonts: the
 * caller runs scaleFonts with a factor of its own, which reads sizes and multiples kept as dynamic
 * properties on the widgets. setFontScale only stores such a multiple, so it takes effect at the
 * next scaleFonts call.
 */
#include "common/scaledlayout.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QTableView>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

ScaledLayout::ScaledLayout(QWidget* parent, QSize designSize)
    : QLayout(parent), m_designSize(designSize)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

ScaledLayout::~ScaledLayout()
{
    // The layout owns its items but not the widgets in them: deleting a QWidgetItem leaves its
    // widget alive.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ScaledLayout::addWidget(QWidget* widget, const QRect& designRect)
{
    addChildWidget(widget);
    m_entries.append({new QWidgetItem(widget), designRect});
    invalidate();
}

void ScaledLayout::addStretchBand(int top, int bottom)
{
    m_bands.append({top, bottom});
    invalidate();
}

void ScaledLayout::addItem(QLayoutItem* item)
{
    // An item that comes without a rectangle covers the whole design.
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
    return QSize(0, 0);
}

double ScaledLayout::placedY(int designY, double scale, double extra) const
{
    const QList<Band> bands = m_bands.isEmpty() ? QList<Band>{{0, m_designSize.height()}} : m_bands;
    double bandRows = 0;
    for (const Band& band : bands)
        bandRows += band.bottom - band.top;
    double y = designY * scale;
    if (bandRows <= 0)
        return y;
    for (const Band& band : bands) {
        const double height = band.bottom - band.top;
        const double within = std::clamp(double(designY - band.top), 0.0, height);
        // A row above a band gains nothing from it, a row below gains the band's whole share. With
        // scale 1, extra 300 and one band from 100 to 400, row 50 stays, row 250 moves to 400 and
        // row 500 to 800.
        y += extra * (height / bandRows) * (within / height);
    }
    return y;
}

void ScaledLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const double sx = double(rect.width()) / m_designSize.width();
    const double sy = double(rect.height()) / m_designSize.height();
    // Taking the smaller factor keeps extra from being negative: a 600 x 600 design in 600 x 900
    // gets scale 1 and extra 300, in 1200 x 900 scale 1.5 and extra 0.
    const double scale = std::min(sx, sy);
    const double extra = rect.height() - m_designSize.height() * scale;
    for (const Entry& entry : std::as_const(m_entries)) {
        const QRect& d = entry.designRect;
        // Edges are rounded and the size is taken from them, so rectangles that touch in the
        // design still touch once scaled, without a gap or overlap.
        const int left = rect.x() + int(std::lround(d.left() * sx));
        const int top = rect.y() + int(std::lround(placedY(d.top(), scale, extra)));
        const int right = rect.x() + int(std::lround((d.left() + d.width()) * sx));
        const int bottom = rect.y() + int(std::lround(placedY(d.top() + d.height(), scale, extra)));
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
const char* const kFontScale = "fontScale";

void setFontPixels(QWidget* widget, double pixels)
{
    QFont font = widget->font();
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    if (font != widget->font())
        widget->setFont(font);
}

void scaleFont(QWidget* widget, double factor, double windowPixels, int minimumPixels)
{
    const QVariant scale = widget->property(kFontScale);
    if (scale.isValid()) {
        setFontPixels(widget, std::max(windowPixels * scale.toDouble(), double(minimumPixels)));
        return;
    }
    QVariant design = widget->property(kDesignFontSize);
    // Recorded once, before the first scaling: later calls find a font already scaled, and using
    // that as the base would compound the factors.
    if (!design.isValid()) {
        const QFont font = widget->font();
        double points = font.pointSizeF();
        // A font set in pixels reports no point size, so it is converted: 16 pixels at 96 dpi are
        // 12 points.
        if (points <= 0)
            points = font.pixelSize() * 72.0 / widget->logicalDpiY();
        design = points;
        widget->setProperty(kDesignFontSize, design);
    }
    const double pixels = design.toDouble() * factor * widget->logicalDpiY() / 72.0;
    setFontPixels(widget, std::max(pixels, double(minimumPixels)));
}

} // namespace

void scaleFonts(QWidget* window, double factor, int minimumPixels)
{
    // The window goes first, because children with a multiple are sized from the pixels it ends up
    // with.
    scaleFont(window, factor, 0, minimumPixels);
    const double windowPixels = window->font().pixelSize() > 0
                                    ? window->font().pixelSize()
                                    : window->font().pointSizeF() * window->logicalDpiY() / 72.0;
    // Widgets without a font of their own take the window's.
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->testAttribute(Qt::WA_SetFont) || child->property(kDesignFontSize).isValid() ||
            child->property(kFontScale).isValid())
            scaleFont(child, factor, windowPixels, minimumPixels);
    }
}

void setFontScale(QWidget* widget, double scale)
{
    widget->setProperty(kFontScale, scale);
}

int readableTextPixels(const QWidget* widget)
{
    // 4 mm; "about": hinting rounds the capital height to whole pixels.
    const double capital = 4.0 / 25.4 * widget->logicalDpiY() - 0.5;
    QFont font = widget->font();
    // Takes the first size whose capitals reach the target, about 14.6 pixels at 96 dpi; if none
    // below 200 does, the answer is 200.
    for (int pixels = 6; pixels < 200; ++pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).capHeight() >= capital)
            return pixels;
    }
    return 200;
}

int touchTargetPixels(const QWidget* widget)
{
    // Rounded down: 34 pixels at 96 dpi.
    return int(std::floor(9.0 / 25.4 * widget->logicalDpiY()));
}

void fitToFont(QTableView& table)
{
    for (QHeaderView* header : {table.horizontalHeader(), table.verticalHeader()}) {
        if (header->font() != table.font())
            header->setFont(table.font());
    }
    table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + 8);
}
