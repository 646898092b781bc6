#pragma once

#include "info/biff8writer.h"

class ReportGrid;

// The report grid's texts as the export reads them: from the first row and
// column, the headings, the empty filter row, then the rows as shown.
class ReportGridCells : public CellTextSource
{
public:
    explicit ReportGridCells(const ReportGrid& grid) : m_grid(grid) {}

    int rowCount() const override;
    int columnCount() const override;
    QString cellText(int row, int column) const override;

private:
    const ReportGrid& m_grid;
};

// The filter of the save dialog.
QString xlsFileFilter();

// Asks where to save the grid, writes it there as an Excel 97-2003 workbook,
// replacing an existing file, and opens it with the associated program.
// Cancelling writes nothing. A report the format cannot hold is refused with
// a message; a file that cannot be written raises XlsExportError.
void exportReportGrid(const ReportGrid& grid);
