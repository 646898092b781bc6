/*
 * Saves cell texts as an .xls file so that an existing file is replaced only by a complete new
 * one. The workbook is built first, then the target is checked, and QSaveFile writes to a
 * temporary file that commit puts in place. Failed saves are thrown as XlsExportError with the
 * full path and a reason for the user.
 */
#include "info/xlsexport.h"

#include "info/biff8writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Both texts are inserted in one call, so a "%2" within a file name stays as it is and is not
// replaced by the reason.
XlsExportError notSaved(const QString& path, const QString& reason)
{
    return XlsExportError(QStringLiteral("Die Datei „%1“ konnte nicht gespeichert werden: %2")
                              .arg(shownPath(path), reason));
}

} // namespace

// "Liste" and "Liste." both become "Liste.xls", while "Liste.csv" and an empty name stay
// unchanged. "Stand 1.2" counts as having the suffix "2" and gets none added.
QString withXlsExtension(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName +
           (fileName.endsWith(QLatin1Char('.')) ? QStringLiteral("xls") : QStringLiteral(".xls"));
}

void exportXlsFile(const QString& path, const CellTextSource& cells)
{
    // Everything is converted and checked before the file system is touched.
    const Biff8Workbook workbook(cells);

    const QFileInfo target(path);
    const QString folder = QDir::toNativeSeparators(target.absolutePath());
    if (!QFileInfo(target.absolutePath()).isDir())
        throw notSaved(path, QStringLiteral("Den Ordner „%1“ gibt es nicht.").arg(folder));
    if (target.isDir())
        throw notSaved(path, QStringLiteral("Unter diesem Namen gibt es bereits einen Ordner."));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (target.exists() && !target.isWritable()) {
            throw notSaved(path, QStringLiteral("Die vorhandene Datei ist schreibgeschützt (%1).")
                                     .arg(file.errorString()));
        }
        throw notSaved(path, QStringLiteral("Im Ordner „%1“ kann keine Datei angelegt werden, "
                                            "vermutlich fehlen die Schreibrechte (%2).")
                                 .arg(folder, file.errorString()));
    }
    if (!workbook.write(file)) {
        // Read before cancelling, so the message carries the error of the failed write. Cancelling
        // drops the temporary file and leaves an existing target as it was.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw notSaved(path, QStringLiteral("Sie konnte nicht vollständig geschrieben werden, "
                                            "vielleicht ist der Datenträger voll (%1).")
                                 .arg(reason));
    }
    if (!file.commit()) {
        // A rename error means the data was written but could not take the target's place; other
        // errors here come from writing the remaining data.
        if (file.error() == QFileDevice::RenameError) {
            throw notSaved(path, QStringLiteral("Die vorhandene Datei lässt sich nicht ersetzen, "
                                                "vielleicht ist sie in einem anderen Programm "
                                                "geöffnet (%1).")
                                     .arg(file.errorString()));
        }
        throw notSaved(path, QStringLiteral("Sie konnte nicht vollständig geschrieben werden, "
                                            "vielleicht ist der Datenträger voll (%1).")
                                 .arg(file.errorString()));
    }
}
