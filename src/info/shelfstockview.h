#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

class TDM2;

// The shelf stock view: a scanned shelf location and its stock. Entering the
// shelf location field empties it for the next scan; after each Return the view
// asks the window (returnHandled) to focus the field again half a second later.
class ShelfStockView : public QWidget
{
    Q_OBJECT
public:
    explicit ShelfStockView(QWidget* parent = nullptr);

    void setDataModule(TDM2* dataModule)
    {
        m_dm = dataModule;
        setAdapterActive(false);
    }

    QLineEdit* edtRegalplatzAnzeige;
    QLabel* labelergebnis;
    QTableView* GRID4;

    // Entering the view: the shelf location field gets the focus, and the hint
    // asks for a scan.
    void enterView();
    // The focus goes back to the shelf location field, which empties it.
    void focusShelfField() { edtRegalplatzAnzeige->setFocus(); }

    // Return in the shelf location field; other keys stay the field's.
    void edtRegalplatzAnzeigeKeyDown();
    // Shows or hides the rows of the last query (the grid's data binding).
    void setAdapterActive(bool active);
    bool adapterActive() const { return m_adapterActive; }

signals:
    // Return was handled; the window starts its refocus timer.
    void returnHandled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid();

    TDM2* m_dm = nullptr;
    QStandardItemModel* m_model;
    bool m_adapterActive = false;
};
