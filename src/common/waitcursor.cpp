#include "common/waitcursor.h"

#include <QCursor>
#include <QGuiApplication>

void WaitCursorDisplay::callStarted()
{
    // Without a window (a program of Qt Core alone) there is no cursor to show.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++m_shown;
}

void WaitCursorDisplay::callEnded()
{
    if (m_shown == 0)
        return;
    --m_shown;
    QGuiApplication::restoreOverrideCursor();
}

void WaitCursorDisplay::waiting(const QString& /*address*/, int /*elapsedMs*/) {}

void WaitCursorDisplay::resending(const QString& /*address*/) {}

void WaitCursorDisplay::finished() {}
