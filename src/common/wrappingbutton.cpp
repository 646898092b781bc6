/*
 * Draws a push button in two passes: the style paints the button with the caption taken out, then
 * the caption is painted over it, wrapped inside captionRect(). The inset lives in a dynamic
 * property that captionRect() reads back on each call.
 */
#include "common/wrappingbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVariant>

namespace {

// Read by the tests that check that every caption fits its control.
const char* const kRightInset = "captionRightInset";

} // namespace

WrappingButton::WrappingButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setProperty("wrapsCaption", true);
}

void WrappingButton::setCaptionRightInset(int pixels)
{
    setProperty(kRightInset, pixels);
    update();
}

QRect WrappingButton::captionRect() const
{
    // An inset that was never set reads as 0. With an inset of 20, a button 100 wide leaves 100 -
    // 3 - 23 = 74 pixels.
    return rect().adjusted(3, 1, -3 - property(kRightInset).toInt(), -1);
}

void WrappingButton::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(captionRect(), Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                     text());
}
