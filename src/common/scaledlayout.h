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
    // Another design: a new design size, and a new rectangle for a widget
    // already added. Used to switch between the window's device layouts.
    void setDesignSize(QSize designSize);
    void setDesignRect(QWidget* widget, const QRect& designRect);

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

// Scales the fonts of a window and of every widget in it that sets a font of
// its own by `factor`, relative to the sizes they had at the first call, so
// that text grows and shrinks with a scaled layout.
void scaleFonts(QWidget* window, double factor);
