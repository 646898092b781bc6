#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;
class RichTextList;
class ScaledLayout;

// Building blocks of the booking views, placed in design coordinates.
namespace viewparts {

constexpr QSize kViewSize(823, 600);
constexpr int kLabelX = 16;
constexpr int kLabelWidth = 200;
constexpr int kFieldX = 220;
constexpr int kFieldWidth = 297;
constexpr int kRowHeight = 27;

// A field with its caption to the left.
template <typename Edit>
Edit* addField(QWidget* parent, ScaledLayout* layout, const char* name, const QString& caption,
               int y);
// A disabled field filled only by the program, without caption.
template <typename Edit>
Edit* addSource(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect);

QLabel* addCaption(QWidget* parent, ScaledLayout* layout, const QString& text, const QRect& rect);
// The button "speichern"; Return on it presses it.
QPushButton* addButton(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect);
// The result line: initial text ".", font size 14.
QLabel* addResultLabel(QWidget* parent, ScaledLayout* layout, const char* name, int y);
RichTextList* addPanel(QWidget* parent, ScaledLayout* layout, const char* name, int top);
// A group shown only after a stock lookup found stock; hidden at first.
QWidget* addGroup(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect,
                  ScaledLayout** groupLayout);

} // namespace viewparts

#include "booking/viewparts_impl.h"
