/*
 * Creates input fields of whatever widget type the caller names, as templates whose type needs
 * only a constructor taking the parent and the usual QWidget calls.
 */
#pragma once

#include "common/scaledlayout.h"

#include <QLabel>

namespace viewparts {

template <typename Edit>
Edit* addField(QWidget* parent, ScaledLayout* layout, const char* name, const QString& caption,
               int y, int width)
{
    auto* edit = new Edit(parent);
    edit->setObjectName(QLatin1String(name));
    QLabel* label = addCaption(parent, layout, caption, QRect(kLabelX, y, kLabelWidth, kRowHeight));
    // With a buddy set, an ampersand in the caption marks a shortcut to the field.
    label->setBuddy(edit);
    layout->addWidget(edit, QRect(kFieldX, y, width, kRowHeight));
    return edit;
}

template <typename Edit>
Edit* addSource(QWidget* parent, ScaledLayout* layout, const char* name, const QRect& rect)
{
    auto* edit = new Edit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEnabled(false);
    layout->addWidget(edit, rect);
    return edit;
}

} // namespace viewparts
