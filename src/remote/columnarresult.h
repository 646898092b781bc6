#pragma once

#include "remote/columnsdecoder.h"
#include "remote/resultset.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <string>
#include <vector>

// The answer of every query, whatever form it travelled in: the whole result held as one typed
// array per column, so a large result (a million movements) stays small: numbers in plain arrays,
// texts as codes into the column's list of distinct texts, date-times as sortable whole numbers.
class ColumnarResult
{
public:
    struct Column
    {
        ResultColumn info;
        // Int16, Int32, Identity, Boolean (0/1) and DateTime (see dateTimeKey).
        std::vector<qint64> ints;
        std::vector<double> doubles;
        // Text and Memo: index into texts, -1 for null.
        std::vector<qint32> codes;
        QStringList texts;
        // Null flags of the number and date-time columns; empty while no value is null.
        std::vector<bool> nulls;
    };

    qsizetype rowCount() const { return m_rowCount; }
    int columnCount() const { return int(m_columns.size()); }
    const Column& column(int index) const { return m_columns.at(std::size_t(index)); }
    QList<ResultColumn> columnInfos() const;
    // The column of that name ignoring letter case, or -1.
    int columnIndex(const QString& name) const;

    bool isNull(int col, qsizetype row) const;
    // The value types of ResultSet.
    QVariant value(int col, qsizetype row) const;
    // The default text form: whole numbers, general number format, regional
    // date and time, texts as stored, "" for null.
    QString text(int col, qsizetype row) const;
    qint64 integer(int col, qsizetype row) const;
    double number(int col, qsizetype row) const;
    // Every value, row by row.
    ResultSet toRows() const;

    // A date-time as a whole number that sorts as the date-time does:
    // yyyyMMddhhmmsszzz. dateTimeFromKey is its inverse.
    static qint64 dateTimeKey(int year, int month, int day, int hour, int minute, int second,
                              int msec);
    static QDateTime dateTimeFromKey(qint64 key);

    // Built by the decoders only.
    std::vector<Column>& columnsForBuilding() { return m_columns; }
    void setRowCount(qsizetype rows) { m_rowCount = rows; }

    // Decodes a query answer in the JSON form ({"columns": [...], "rows": [[...], ...]}) straight
    // into the columns, without building the answer as a tree first (jsonanswer.cpp). Throws
    // RemoteError.
    static ColumnarResult fromAnswer(const std::string& answer);
    // The same from the server's columns form (docs/protocol.md), which holds the same values
    // column by column (columnsdecoder.cpp). Throws RemoteError.
    static ColumnarResult fromColumns(const std::string& answer);

private:
    std::vector<Column> m_columns;
    qsizetype m_rowCount = 0;
};
