#pragma once

#include <QList>
#include <QString>
#include <QTableView>

#include <optional>

class QStandardItemModel;
class RemoteDataset;

// One row of an article's stock by warehouse and shelf location.
struct StockRow
{
    QString artikelnummer;
    QString lager;
    QString regalplatz;
    double bestand = 0;
};

// The stock grid of the removal and relocation views: the rows of a stock
// lookup with the columns Artikelnummer, Lager, Regalplatz and Bestand, one
// whole row selected at a time; a click on a heading sorts by that column.
// Like a grid bound to its dataset, it keeps the lookup's current row on the
// row last selected: taking the selection away leaves the current row where it was.
class StockGrid : public QTableView
{
    Q_OBJECT
public:
    explicit StockGrid(QWidget* parent = nullptr);

    // Shows every row of an opened stock lookup and sizes the columns to their contents.
    // The lookup's first row is its current row until another row is selected.
    void showRows(RemoteDataset& stock);
    void clearRows();
    int rowCount() const;
    // The row shown at that position (after sorting).
    StockRow rowAt(int gridRow) const;
    // The selected row, if any.
    std::optional<StockRow> currentStockRow() const;
    // A cell's text as shown.
    QString cellText(int gridRow, int column) const;

signals:
    // A cell was clicked (or Return pressed on the selected row); it is now the selected row.
    void cellClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Rows and headings in the grid's font, which grows with the window (fitToFont).
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void followSelection();

    QStandardItemModel* m_model;
    QList<StockRow> m_rows;
    RemoteDataset* m_dataset = nullptr;
};
