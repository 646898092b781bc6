#pragma once

#include <QApplication>

// The application object. Its event boundary is the default error handler:
// an error that a handler does not catch ends that handler and is shown as
// one error box; the program goes on.
class BreloApplication : public QApplication
{
public:
    BreloApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
