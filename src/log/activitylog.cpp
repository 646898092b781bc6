#include "log/activitylog.h"

#include "common/ansi.h"
#include "common/clock.h"
#include "common/regional.h"

#include <QDir>
#include <QFile>
#include <QLocale>

void writelogentry(const QString& logFolder, const QString& entryText)
{
    try {
        const QDateTime now = Clock::now();
        // The file name must not follow the regional settings.
        const QString fileName =
            QLocale::c().toString(now.date(), QStringLiteral("yyyy_MM_dd")) + QLatin1String(".txt");
        // No Text mode: the line ends in CR LF on every platform.
        QFile file(QDir(logFolder).filePath(fileName));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(toAnsi(regionalDateTimeText(now) + QLatin1Char(' ') + entryText +
                          QLatin1String("\r\n")));
        file.close();
    } catch (...) {
        // The log never disturbs its caller.
    }
}
