// brelo-xls-bench: the spreadsheet export of the largest movement report a sheet holds
// (65,534 movements under the two fixed rows), written through the export function to a
// temporary file. Prints the median time and the file size.
#include "info/biff8writer.h"
#include "info/xlsexport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each field is derived from `id` alone, so repeated runs export the same cells. The time of day
// counts `id` as seconds and wraps after 24 hours: 3661 gives 01:01:01. An `id` divisible by 3
// gives a "VON" row with a quantity from -5 to -1, any other an "AN" row with 1 to 20; id 3 gives
// -4.
QStringList movementRow(int id)
{
    return {QString::number(id),
            QStringLiteral("14.12.2026 %1:%2:%3")
                .arg(id / 3600 % 24, 2, 10, QLatin1Char('0'))
                .arg(id / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(id % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("A-%1").arg(10000 + id % 10000),
            QStringLiteral("Artikel %1 Überschrift für das Lager").arg(10000 + id % 10000),
            id % 2 == 0 ? QStringLiteral("Hauptlager") : QStringLiteral("Außenlager"),
            QStringLiteral("R%1-%2").arg(id % 20, 2, 10, QLatin1Char('0')).arg(id % 10),
            QString::number(id % 3 == 0 ? -(id % 5 + 1) : id % 20 + 1),
            QStringLiteral("WE-%1").arg(id % 300),
            QStringLiteral("MM"),
            id % 3 == 0 ? QStringLiteral("VON") : QStringLiteral("AN"),
            QStringLiteral("löschen")};
}

} // namespace

int main()
{
    const int rows = kXlsMaxRows;
    QList<QStringList> grid{{"ID", "DatumUhrzeit", "Artikel-Nr", "Artikelueberschrift", "Lager",
                             "Regalplatz", "Menge", "Referenz", "Benutzer", "Art", "Löschen"},
                            {}};
    // The title row and the empty row already take two of `rows`, so the ids run from rows - 2
    // down to 1 and the grid ends with exactly `rows` rows.
    for (int id = rows - 2; id >= 1; --id)
        grid.append(movementRow(id));
    const TextRowsSource report(grid);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bewegungen.xls"));
    std::vector<double> times, encoding;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        // All runs write to the same path, so the size printed at the end is that of the file the
        // last run left.
        exportXlsFile(path, report);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // The workbook is built once more and timed on its own; this is a separate measurement,
        // not a part cut out of the export time above.
        timer.start();
        const Biff8Workbook workbook(report);
        encoding.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // Sorting puts the median of the five runs at index 2 and the extremes at the ends.
    std::sort(times.begin(), times.end());
    std::sort(encoding.begin(), encoding.end());
    std::printf("export of %d rows x 11 columns: median %.0f ms (min %.0f, max %.0f), of which "
                "reading and encoding the cells %.0f ms; file %.1f MB\n",
                rows, times[times.size() / 2], times.front(), times.back(),
                encoding[encoding.size() / 2], static_cast<double>(QFileInfo(path).size()) / 1e6);
    return 0;
}
