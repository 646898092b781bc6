#pragma once

#include "common/errors.h"

#include <QString>

class CellTextSource;

// The export file could not be written; the text names the file. A file of
// that name that existed before is unchanged.
class XlsExportError : public BreloError
{
public:
    using BreloError::BreloError;
};

// The name with ".xls" added when it has no extension.
QString withXlsExtension(const QString& fileName);

// Writes the cells as an Excel 97-2003 workbook to path: first as a whole to a
// temporary file in the same folder, which then replaces path. Throws
// XlsLimitError when the cells do not fit the format and XlsExportError when
// the file cannot be written; either way path is left as it was and no
// temporary file remains.
void exportXlsFile(const QString& path, const CellTextSource& cells);
