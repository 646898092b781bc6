#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

// Places every item at its rectangle of a fixed design size, stretched to the
// size the layout actually gets, so every control grows and shrinks with the
// window. Layouts nest: a child widget may carry a ScaledLayout of its own.
class ScaledLayout : public QLayout
{
public:
    ScaledLayout(QWidget* parent, QSize designSize);
    ~ScaledLayout() override;

    // Adds a widget at a rectangle in design coordinates.
    void addWidget(QWidget* widget, const QRect& designRect);

    QSize designSize() const { return m_designSize; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry
    {
        QLayoutItem* item;
        QRect designRect;
    };
    QSize m_designSize;
    QList<Entry> m_entries;
};
