#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

// The information view; its reports are added to it as they are built.
class InfoView : public QWidget
{
    Q_OBJECT
public:
    explicit InfoView(QWidget* parent = nullptr);
};

// The shelf stock view: a scanned shelf location and its stock. Entering the
// shelf location field empties it for the next scan.
class ShelfStockView : public QWidget
{
    Q_OBJECT
public:
    explicit ShelfStockView(QWidget* parent = nullptr);

    QLineEdit* edtRegalplatzAnzeige;
    QLabel* labelergebnis;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
