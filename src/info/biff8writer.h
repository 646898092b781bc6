#pragma once

#include "common/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// The cell texts to export, read row by row and column by column.
class CellTextSource
{
public:
    virtual ~CellTextSource() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString cellText(int row, int column) const = 0;
};

// Rows of texts; rows may differ in length, missing cells are empty.
class TextRowsSource : public CellTextSource
{
public:
    explicit TextRowsSource(QList<QStringList> rows);
    int rowCount() const override;
    int columnCount() const override;
    QString cellText(int row, int column) const override;

private:
    QList<QStringList> m_rows;
    int m_columns = 0;
};

// A table of the given size whose texts come from a function of row and column.
class FunctionCellSource : public CellTextSource
{
public:
    FunctionCellSource(int rows, int columns, std::function<QString(int, int)> text);
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return m_columns; }
    QString cellText(int row, int column) const override { return m_text(row, column); }

private:
    int m_rows;
    int m_columns;
    std::function<QString(int, int)> m_text;
};

// The table does not fit an Excel 97-2003 sheet; the text names the limit.
class XlsLimitError : public BreloError
{
public:
    using BreloError::BreloError;
};

// What an Excel 97-2003 sheet holds at most.
inline constexpr int kXlsMaxRows = 65536;
inline constexpr int kXlsMaxColumns = 256;
inline constexpr int kXlsMaxCellChars = 32767;

// An Excel 97-2003 workbook (BIFF8 in a compound file) with one sheet that holds
// the cell texts from the first row and column on. Texts are limited to the
// characters of Windows-1252; empty cells are left out.
class Biff8Workbook
{
public:
    // Reads and encodes every cell. Throws XlsLimitError, before anything is
    // written anywhere, when the table exceeds the limits above.
    explicit Biff8Workbook(const CellTextSource& cells);

    // Writes the whole file. False when the device refused a write (its
    // errorString() says why).
    bool write(QIODevice& device) const;

    // Size of the file that write() produces.
    qint64 fileSize() const;

    static const QString& sheetName();

private:
    // The "Workbook" stream in pieces: workbook globals, then the sheet.
    QList<QByteArray> m_stream;
    qint64 m_streamSize = 0;
};
