#pragma once

#include "common/scaledlayout.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class RichTextList;
class ScaledLayout;
class StockGrid;

// Building blocks of the booking views, placed in design coordinates: a caption column wide
// enough for the longest caption, fields beside it, rows kRowPitch apart.
namespace viewparts {

constexpr QSize kViewSize = kViewDesignSize;
constexpr int kLabelX = 8;
constexpr int kLabelWidth = 286;
constexpr int kFieldX = 298;
constexpr int kFieldWidth = 294;
constexpr int kRowHeight = 34;
constexpr int kRowPitch = 40;
constexpr int kFirstRow = kViewTitleHeight + 6;
constexpr int kFullWidth = kViewSize.width() - 2 * kLabelX;

// A field with its caption to the left.
template <typename Edit>
Edit* addField(QWidget* parent, ScaledLayout* layout, const char* name, const QString& caption,
               int y, int width = kFieldWidth);
// A disabled field filled only by the program, without caption.
template <typename Edit>
Edit* addSource(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect);

QLabel* addCaption(QWidget* parent, ScaledLayout* layout, const QString& text, const QRect& rect);
// The button "speichern"; Return on it presses it.
QPushButton* addButton(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect);
// The result line across the view: initial text ".", larger and bold, two lines for a long
// message.
QLabel* addResultLabel(QWidget* parent, ScaledLayout* layout, const char* name, int y);
// The recent movements panel from `top` to the bottom of the view, which takes the height
// left over.
RichTextList* addPanel(QWidget* parent, ScaledLayout* layout, const char* name, int top);
// The group of the removal and relocation views that a stock lookup shows, hidden at first:
// the prompt, the stock grid, which takes the height left over, and the three source fields
// below it; the group's own fields follow at its rows kStockGroupRow and kStockGroupRow +
// kRowPitch. The names are the controls' object names, in that order.
struct StockGroup
{
    QWidget* group;
    ScaledLayout* layout;
    QLabel* prompt;
    StockGrid* grid;
    QLineEdit* lager;
    QLineEdit* regalplatz;
    QLineEdit* bestand;
};
constexpr int kStockGroupTop = kFirstRow + kRowPitch;
constexpr int kStockGroupRow = 188;
constexpr int kStockGroupHeight = kStockGroupRow + 2 * kRowPitch - 2;
StockGroup addStockGroup(QWidget* parent, ScaledLayout* layout,
                         const std::array<const char*, 6>& names);
// Below the stock group: the result line, and the panel to the bottom.
constexpr int kBelowStockGroup = kStockGroupTop + kStockGroupHeight + 4;

} // namespace viewparts

#include "booking/viewparts_impl.h"
