/*
 * Feeds a report grid to the workbook writer through an adapter that holds only a reference, so
 * the grid must outlive it.
 */
#include "info/reportexport.h"

#include "common/dialogs.h"
#include "info/reportgrid.h"
#include "info/xlsexport.h"

int ReportGridCells::rowCount() const
{
    return m_grid.rowCount();
}

int ReportGridCells::columnCount() const
{
    return m_grid.columnCount();
}

QString ReportGridCells::cellText(int row, int column) const
{
    return m_grid.cellText(row, column);
}

QString xlsFileFilter()
{
    return QStringLiteral("Excel-Dateien (*.xls)");
}

void exportReportGrid(const ReportGrid& grid)
{
    const QString chosen = dialogs().saveFileName(QString(), QString(), xlsFileFilter());
    if (chosen.isEmpty())
        return;
    const QString path = withXlsExtension(chosen);
    try {
        // Other exceptions than the limit error pass through to the caller, and the file is then
        // not opened.
        exportXlsFile(path, ReportGridCells(grid));
    } catch (const XlsLimitError& error) {
        dialogs().message(error.message());
        return;
    }
    dialogs().openWithShell(path);
}
