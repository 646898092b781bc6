#include "app/breloapplication.h"

#include "common/dialogs.h"
#include "common/errors.h"

#include <QDir>
#include <QLibraryInfo>

#include <exception>

BreloApplication::BreloApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // No display name: the window system would append it to the caption.
    setApplicationName(QStringLiteral("BreloLager"));
    setApplicationVersion(QStringLiteral("1.5.3.0"));

    // The installed program carries Qt's German texts in its folder "translations"; a build
    // takes those of the Qt it runs on.
    for (const QString& folder :
         {QDir(applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (m_qtTranslator.load(QStringLiteral("qtbase_de"), folder)) {
            m_qtTranslated = installTranslator(&m_qtTranslator);
            break;
        }
    }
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
