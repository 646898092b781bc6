/*
 * Sets up two widgets: one that carries only its object name, and one with a labelled input and a
 * result label at fixed rectangles in a ScaledLayout of 823 by 600. An event filter on the input
 * empties it each time it gains the focus.
 */
#include "info/infoviews.h"

#include "common/scaledlayout.h"

#include <QEvent>

InfoView::InfoView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InfoView"));
}

ShelfStockView::ShelfStockView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShelfStockView"));
    auto* layout = new ScaledLayout(this, QSize(823, 600));

    auto* label = new QLabel(QStringLiteral("Regalplatz"), this);
    edtRegalplatzAnzeige = new QLineEdit(this);
    edtRegalplatzAnzeige->setObjectName(QStringLiteral("edtRegalplatzAnzeige"));
    label->setBuddy(edtRegalplatzAnzeige);
    labelergebnis = new QLabel(this);
    labelergebnis->setObjectName(QStringLiteral("labelergebnis"));

    layout->addWidget(label, QRect(16, 40, 129, 27));
    layout->addWidget(edtRegalplatzAnzeige, QRect(152, 40, 297, 27));
    layout->addWidget(labelergebnis, QRect(16, 75, 790, 27));

    edtRegalplatzAnzeige->installEventFilter(this);
}

bool ShelfStockView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed: the field is cleared first and then still handles its focus
    // change as usual.
    if (watched == edtRegalplatzAnzeige && event->type() == QEvent::FocusIn)
        edtRegalplatzAnzeige->clear();
    return QWidget::eventFilter(watched, event);
}
