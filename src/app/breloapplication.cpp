/*
 * Wraps Qt's event delivery so that a BreloError or standard exception thrown by a handler becomes
 * an error box instead of leaving the event loop; the event then counts as not handled.
 */
#include "app/breloapplication.h"

#include "common/dialogs.h"
#include "common/errors.h"

#include <exception>

BreloApplication::BreloApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // No display name: the window system would append it to the caption.
    setApplicationName(QStringLiteral("BreloLager"));
    setApplicationVersion(QStringLiteral("1.5.3.0"));
}

bool BreloApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const BreloError& e) {
        dialogs().error(e.message());
    } catch (const std::exception& e) {
        dialogs().error(QString::fromLocal8Bit(e.what()));
    }
    return false;
}
