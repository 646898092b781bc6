/*
 * Creates the labels, buttons, panels and groups of the booking views and places them through the
 * given ScaledLayout. The functions below the namespace serve the flow around a booking: moving
 * the focus, and reloading the last movements, whose failure is first returned as text and then
 * shown by a separate call.
 */
#include "booking/viewparts.h"

#include "booking/bookingcontext.h"
#include "booking/richtextlist.h"
#include "common/dialogs.h"
#include "common/errors.h"

#include <QPushButton>

namespace viewparts {

QLabel* addCaption(QWidget* parent, ScaledLayout* layout, const QString& text, const QRect& rect)
{
    auto* label = new QLabel(text, parent);
    layout->addWidget(label, rect);
    return label;
}

QPushButton* addButton(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect)
{
    auto* button = new QPushButton(QStringLiteral("speichern"), parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(true);
    layout->addWidget(button, rect);
    return button;
}

QLabel* addResultLabel(QWidget* parent, ScaledLayout* layout, const char* name, int y)
{
    auto* label = new QLabel(QStringLiteral("."), parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPointSize(14);
    label->setFont(font);
    layout->addWidget(label, QRect(kFieldX, y, 600, 30));
    return label;
}

RichTextList* addPanel(QWidget* parent, ScaledLayout* layout, const char* name, int top)
{
    auto* panel = new RichTextList(parent);
    panel->setObjectName(QLatin1String(name));
    // Takes the full width and reaches down to the view's bottom edge: a top of 400 leaves a
    // height of 200.
    layout->addWidget(panel, QRect(0, top, kViewSize.width(), kViewSize.height() - top));
    return panel;
}

QWidget* addGroup(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect,
                  ScaledLayout** groupLayout)
{
    auto* group = new QWidget(parent);
    group->setObjectName(QLatin1String(name));
    *groupLayout = new ScaledLayout(group, rect.size());
    layout->addWidget(group, rect);
    // Hidden explicitly, so showing the parent does not show the group; it needs its own show().
    group->hide();
    return group;
}

} // namespace viewparts

// Does nothing for a null, disabled or invisible field. A field whose parent is not shown yet
// counts as invisible.
void focusField(QWidget* field)
{
    if (field && field->isEnabled() && field->isVisible())
        field->setFocus(Qt::OtherFocusReason);
}

// Returns an empty text on success. Only BreloError becomes a text; other exceptions reach the
// caller.
QString refreshAfterBooking(const BookingContext& context, const QString& zielliste)
{
    try {
        context.holeletztebewegungen(zielliste);
    } catch (const BreloError& error) {
        return error.message();
    }
    return QString();
}

void reportRefreshFailure(const QString& failure)
{
    if (failure.isEmpty())
        return;
    // Says first that the booking is stored, because only the reload failed.
    dialogs().error(QStringLiteral("Die Buchung ist gespeichert. Die letzten Bewegungen konnten "
                                   "nicht geladen werden:\n") +
                    failure);
}
