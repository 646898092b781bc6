#pragma once

#include <QApplication>
#include <QTranslator>

// The application object. The window's handlers are wrapped by guarded();
// the event boundary here catches whatever else escapes an event, so an
// error never ends the program: it is shown as one error box. Qt's own texts
// (standard buttons, the file dialog) are German, as the program is.
class BreloApplication : public QApplication
{
public:
    BreloApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Whether Qt's German translations were found (see the constructor).
    bool qtTranslated() const { return m_qtTranslated; }

private:
    QTranslator m_qtTranslator;
    bool m_qtTranslated = false;
};
