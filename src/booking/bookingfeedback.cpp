#include "booking/bookingfeedback.h"

#include "booking/bookingcontext.h"
#include "common/dialogs.h"

#include <QLabel>
#include <QLineEdit>

namespace {

const QColor kSavedColour(0x1b, 0x7a, 0x1b);
const QColor kRefusedColour(0xc0, 0x00, 0x00);

} // namespace

void BookingFeedback::clear()
{
    m_clearOnNextKey = false;
    show(QString(), QColor());
}

void BookingFeedback::saved()
{
    m_clearOnNextKey = false;
    show(savedText(), kSavedColour);
}

void BookingFeedback::refused(const QString& text, QWidget* field)
{
    m_clearOnNextKey = false;
    show(text, kRefusedColour);
    dialogs().refusal(text);
    focusField(field);
    // The window may take the keyboard back only a moment after the box closed; the field
    // is already the one that gets it then.
    if (auto* edit = qobject_cast<QLineEdit*>(field); edit && edit->window()->focusWidget() == edit)
        edit->selectAll();
}

void BookingFeedback::keyInArticleField()
{
    if (m_clearOnNextKey)
        clear();
}

void BookingFeedback::show(const QString& text, const QColor& colour)
{
    QPalette palette = m_label->palette();
    palette.setColor(
        QPalette::WindowText,
        colour.isValid() ? colour : m_label->parentWidget()->palette().color(QPalette::WindowText));
    m_label->setPalette(palette);
    m_label->setText(text);
}
