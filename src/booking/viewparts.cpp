/*
 * Builds the widgets of the booking views at fixed design positions and holds the small steps a
 * view takes around a booking. The builders create a widget under the given parent, which owns it
 * through Qt, hand its rectangle to the layout and return a plain pointer. After a booking,
 * refreshAfterBooking() turns a failed reload into a text, which reportRefreshFailure() then
 * shows.
 */
#include "booking/viewparts.h"

#include "booking/bookingcontext.h"
#include "booking/richtextlist.h"
#include "booking/stockgrid.h"
#include "common/dialogs.h"
#include "common/errors.h"

#include <QLineEdit>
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
    font.setBold(true);
    label->setFont(font);
    setFontScale(label, 1.15);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label, QRect(kLabelX, y, kFullWidth, 58));
    return label;
}

RichTextList* addPanel(QWidget* parent, ScaledLayout* layout, const char* name, int top)
{
    auto* panel = new RichTextList(parent);
    panel->setObjectName(QLatin1String(name));
    layout->addWidget(panel, QRect(0, top, kViewSize.width(), kViewSize.height() - top));
    // The band covers exactly the panel's own rows, so extra height goes to the panel and not to
    // the controls above it.
    layout->addStretchBand(top, kViewSize.height());
    return panel;
}

StockGroup addStockGroup(QWidget* parent, ScaledLayout* layout,
                         const std::array<const char*, 6>& names)
{
    constexpr int kGridTop = 30;
    constexpr int kGridHeight = 112;
    // 30 + 112 + 6 = 148. The source fields end at 148 + 34 = 182, which leaves 6 before the
    // group's own rows at kStockGroupRow, 188.
    constexpr int kSourceRow = kGridTop + kGridHeight + 6;
    StockGroup parts;
    parts.group = new QWidget(parent);
    parts.group->setObjectName(QLatin1String(names[0]));
    // The group has a layout of its own, so positions inside it count from the group's top edge,
    // not the view's.
    parts.layout = new ScaledLayout(parts.group, QSize(kViewSize.width(), kStockGroupHeight));
    layout->addWidget(parts.group, QRect(0, kStockGroupTop, kViewSize.width(), kStockGroupHeight));
    parts.prompt =
        addCaption(parts.group, parts.layout, QStringLiteral("Wählen Sie bitte eine Zeile aus"),
                   QRect(kLabelX, 0, kFullWidth, 28));
    parts.prompt->setObjectName(QLatin1String(names[1]));
    parts.grid = new StockGrid(parts.group);
    parts.grid->setObjectName(QLatin1String(names[2]));
    parts.layout->addWidget(parts.grid, QRect(kLabelX, kGridTop, kFullWidth, kGridHeight));
    // Upright, the grid shows many rows: it and the group grow alike.
    parts.layout->addStretchBand(kGridTop, kGridTop + kGridHeight);
    // The same band in the view's coordinates, moved down by the group's top. Changing one band
    // without the other would let the group and its grid grow differently.
    layout->addStretchBand(kStockGroupTop + kGridTop, kStockGroupTop + kGridTop + kGridHeight);
    // Side by side with gaps of 6: 8 to 238, 244 to 444 and 450 to 592, which is also the right
    // edge of the fields from addField() (298 + 294).
    parts.lager = addSource<QLineEdit>(parts.group, parts.layout, names[3],
                                       QRect(kLabelX, kSourceRow, 230, kRowHeight));
    parts.regalplatz = addSource<QLineEdit>(parts.group, parts.layout, names[4],
                                            QRect(kLabelX + 236, kSourceRow, 200, kRowHeight));
    parts.bestand = addSource<QLineEdit>(parts.group, parts.layout, names[5],
                                         QRect(kLabelX + 442, kSourceRow, 142, kRowHeight));
    // An explicit hide() keeps the group hidden when the view itself is shown, until stockLookup()
    // calls show().
    parts.group->hide();
    return parts;
}

} // namespace viewparts

void focusField(QWidget* field)
{
    // isVisible() is also false when a parent is hidden, so a field in a hidden stock group is
    // passed over and the focus stays where it was.
    if (field && field->isEnabled() && field->isVisible())
        field->setFocus(Qt::OtherFocusReason);
}

QString refreshAfterBooking(const BookingContext& context, const QString& zielliste)
{
    try {
        context.holeletztebewegungen(zielliste);
    } catch (const BreloError& error) {
        // Only a BreloError becomes a text; other exceptions pass on to the caller. An empty
        // result means success.
        return error.message();
    }
    return QString();
}

void reportRefreshFailure(const QString& failure)
{
    if (failure.isEmpty())
        return;
    dialogs().error(QStringLiteral("Die Buchung ist gespeichert. Die letzten Bewegungen konnten "
                                   "nicht geladen werden:\n") +
                    failure);
}
