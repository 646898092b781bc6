#include "common/scaledlayout.h"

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

QSize ScaledLayout::sizeHint() const
{
    return m_designSize;
}

QSize ScaledLayout::minimumSize() const
{
    return QSize(0, 0);
}

void ScaledLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const double sx = double(rect.width()) / m_designSize.width();
    const double sy = double(rect.height()) / m_designSize.height();
    for (const Entry& entry : std::as_const(m_entries)) {
        const QRect& d = entry.designRect;
        const int left = rect.x() + int(std::lround(d.left() * sx));
        const int top = rect.y() + int(std::lround(d.top() * sy));
        const int right = rect.x() + int(std::lround((d.left() + d.width()) * sx));
        const int bottom = rect.y() + int(std::lround((d.top() + d.height()) * sy));
        entry.item->setGeometry(QRect(left, top, right - left, bottom - top));
    }
}
