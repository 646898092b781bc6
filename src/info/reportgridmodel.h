#pragma once

#include "remote/columnarresult.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What one column of a report shows.
struct ReportColumn
{
    enum class Source
    {
        Field,    // a column of the result in its default text form
        Kind,     // "AN" for Eingang 1, "VON" for Eingang 2, else empty
        Constant, // the same text in every row
    };

    QString heading;
    Source source = Source::Field;
    int field = -1; // the result column (Field, Kind)
    QString constant;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The rows of a report, held as the result's typed columns and shown through a
// list of row numbers, so sorting and filtering a million rows moves numbers
// only. Texts are made when a cell is shown. The model's rows are the data rows;
// the heading and filter rows belong to the grid.
class ReportGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ReportGridModel(QObject* parent = nullptr);

    // A report of these columns with no rows yet (the headings still empty).
    void clear(int columns);
    void setReport(QList<ReportColumn> columns, std::shared_ptr<const ColumnarResult> data);

    const ReportColumn& reportColumn(int col) const { return m_columns.at(col); }
    qsizetype sourceRowCount() const { return m_data ? m_data->rowCount() : 0; }

    // The text of a shown data row (0 = first shown row).
    QString cellText(int row, int col) const;

    // Sorts the shown rows by one column: numbers as numbers, date-times as
    // date-times, texts by the locale's order; equal values keep their order.
    void sortRows(int col, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The column's distinct values in sorted order, each given by one result row
    // that holds it.
    std::vector<qint32> distinctValues(int col) const;
    QString valueText(int col, qint32 sourceRow) const;
    // Where sourceRow's value stands among distinctValues(col), or -1.
    qsizetype indexOfValue(int col, const std::vector<qint32>& distinct, qint32 sourceRow) const;
    // Shows only rows whose value in col equals that of sourceRow; nullopt shows
    // all again. Filters of several columns apply together.
    void setFilter(int col, std::optional<qint32> sourceRow);
    std::optional<qint32> filter(int col) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString sourceText(int col, qint32 row) const;
    std::vector<qint64> sortKeys(int col) const;
    void sortOrder(const std::vector<qint64>& keys);
    void ensureRanks(int col) const;
    void rebuildOrder();

    QList<ReportColumn> m_columns;
    std::shared_ptr<const ColumnarResult> m_data;
    // The result rows shown, in shown order.
    std::vector<qint32> m_order;
    std::vector<std::optional<qint32>> m_filters;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // Per text column: the locale order of each distinct text (made on first need).
    mutable std::vector<std::vector<qint32>> m_ranks;
};
