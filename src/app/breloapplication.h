#pragma once

#include <QApplication>

// The application object. The window's handlers are wrapped by guarded();
// the event boundary here catches whatever else escapes an event, so an
// error never ends the program: it is shown as one error box.
class BreloApplication : public QApplication
{
public:
    BreloApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
