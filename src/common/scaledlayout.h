#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

// Places every item at its rectangle of a fixed design size, scaled to the size the layout
// actually gets, so every control grows and shrinks with the window. Across, every rectangle
// stretches with the width. Down, rows keep their proportions: they scale as the text does,
// by the smaller of the two factors, and what height is left over goes to the layout's
// stretching bands (the rows of its grids and lists), which grow and move what lies below them
// down; a layout without bands stretches all its rows alike. So a view held upright lays its
// fields out as designed and gives its grids and lists the whole height. Layouts nest: a child
// widget may carry a ScaledLayout of its own, which a band of its parent stretches.
class ScaledLayout : public QLayout
{
public:
    ScaledLayout(QWidget* parent, QSize designSize);
    ~ScaledLayout() override;

    // Adds a widget at a rectangle in design coordinates.
    void addWidget(QWidget* widget, const QRect& designRect);
    // Lets the design's rows from top to bottom grow with the height left over, shared among
    // the bands by their design heights.
    void addStretchBand(int top, int bottom);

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
    struct Band
    {
        int top;
        int bottom;
    };
    // Where a design row lies in a layout of the given height.
    double placedY(int designY, double scale, double extra) const;

    QSize m_designSize;
    QList<Entry> m_entries;
    QList<Band> m_bands;
};

// The design of every view: the page of the window's design (800 x 600) beside its menu
// column, with room for text of the readable size below at 800 x 600. A view's title stands
// at its top, kViewTitleHeight high; its controls begin below it.
constexpr QSize kViewDesignSize(600, 600);
constexpr int kViewTitleHeight = 36;

// Scales the fonts of a window and of every widget in it that sets a font of its own by
// `factor`, relative to the sizes they had at the first call, so that text grows and shrinks
// with a scaled layout; no text gets smaller than `minimumPixels`. A widget given a font scale
// (setFontScale) takes that many times the window's font instead.
void scaleFonts(QWidget* window, double factor, int minimumPixels = 0);
// A widget's text as a multiple of the window's (a heading, a result line).
void setFontScale(QWidget* widget, double scale);

// The smallest pixel size of the widget's font whose capital letters stand about 4 mm high at
// the screen's logical resolution: text a worker reads at arm's length on a 10" tablet.
int readableTextPixels(const QWidget* widget);
// About 9 mm at the screen's logical resolution: what a finger hits surely.
int touchTargetPixels(const QWidget* widget);

class QTableView;
// Gives a table's headings its font, which the style would otherwise keep at the default size,
// and rows as high as that font: call it when the table's font changes and when it is shown.
void fitToFont(QTableView& table);
