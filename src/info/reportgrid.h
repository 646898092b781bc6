#pragma once

#include "info/reportgridmodel.h"

#include <QFrame>
#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QTableView>

class ReportGrid;

// The grid's two fixed rows drawn as one header: the headings on top (a click
// sorts by that column) and below each heading the button of its filter list.
class FilterHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit FilterHeader(ReportGrid* grid);

    // The rectangle of a column's filter button, in header coordinates.
    QRect filterButtonRect(int col) const;
    // The rectangle of a column's heading, in header coordinates.
    QRect headingRect(int col) const;

signals:
    void headingClicked(int col);
    void filterClicked(int col);

protected:
    QSize sizeHint() const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int headingHeight() const;
    ReportGrid* m_grid;
    int m_pressedColumn = -1;
    bool m_pressedFilter = false;
};

// The drop-down list of a column's filter: "(Alle)" and the column's distinct values.
class FilterPopup : public QFrame
{
    Q_OBJECT
public:
    FilterPopup(ReportGrid* grid, int col);
    QListView* list() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QModelIndex& index);

    ReportGrid* m_grid;
    int m_col;
    std::vector<qint32> m_values;
    QListView* m_list;
};

// The report grid: a heading row (row 0), a filter row (row 1) and the data
// rows from row 2. Not editable; clicks are reported for data rows only, with
// the grid's own row numbers.
class ReportGrid : public QTableView
{
    Q_OBJECT
public:
    // The filter list's size.
    static constexpr int kFilterListWidth = 250;
    static constexpr int kFilterListHeight = 280;

    explicit ReportGrid(QWidget* parent = nullptr);

    ReportGridModel* reportModel() const { return m_model; }
    FilterHeader* filterHeader() const { return m_header; }

    // The grid as a table of texts in its own row numbering: row 0 the headings,
    // row 1 the (empty) filter row, data from row 2; what an export writes.
    int rowCount() const;
    int columnCount() const;
    QString cellText(int row, int col) const;

    // Empties every cell and sets the column count; no headings, no rows.
    void clearCells(int columns);
    // Fills the grid with a report; filters and sorting start afresh.
    void setReport(QList<ReportColumn> columns, std::shared_ptr<const ColumnarResult> data);

    // Cell and heading font size 10, widths fitted to the content (a sample of
    // the rows where there are many), bands #F5F5F5.
    void sizegrid();

    // Opens the filter list of a column below its button.
    FilterPopup* openFilter(int col);
    // The filter list while it is open.
    FilterPopup* filterPopup() const { return m_popup && m_popup->isVisible() ? m_popup : nullptr; }

signals:
    // A click on a data cell: the column and the grid's row (2 = first data row).
    void cellClicked(int col, int row);

private:
    void headingClicked(int col);

    ReportGridModel* m_model;
    FilterHeader* m_header;
    QPointer<FilterPopup> m_popup;
};
