#pragma once

#include "info/reportgrid.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class TDM2;
class RemoteDataset;

// The information view: the four reports in the report grid, and the
// correction or deletion of a movement from a movement report.
class InfoView : public QWidget
{
    Q_OBJECT
public:
    explicit InfoView(QWidget* parent = nullptr);

    // What the view shares with the window: the query catalogue, where the
    // window keeps which movement report was shown last, and the activity log.
    void setDataModule(TDM2* dataModule) { m_dm = dataModule; }
    void setActiveMovementReport(QString* activeMovementReport)
    {
        m_activeMovementReport = activeMovementReport;
    }
    void setLogger(std::function<void(const QString&)> logger) { m_log = std::move(logger); }

    QPushButton* btnBestandNachArtikel;
    QPushButton* Button3;
    QPushButton* Button1;
    QPushButton* Button4;
    QPushButton* Button5;
    ReportGrid* GRID1;

    void btnBestandNachArtikelClick();
    void Button3Click();
    void Button1Click();
    void Button4Click();
    void Button5Click();
    void sizegrid();
    // A click on a data cell; col and row as the grid counts them.
    void GRID1CellClick(int col, int row);

    // The text of the last quantity entered (empty unless the dialog ended with OK).
    QString StrNeueMenge;

private:
    enum class Report
    {
        StockByArticle,
        StockByShelf,
        LatestMovements,
        AllMovements,
    };
    void runReport(Report report);
    void deleteMovement(int row);
    void changeQuantity(int row);
    void executeChange(const QString& statement);
    void rerunMovementReport();

    TDM2* m_dm = nullptr;
    QString m_ownActiveMovementReport;
    QString* m_activeMovementReport = &m_ownActiveMovementReport;
    std::function<void(const QString&)> m_log;
};

// Runs work that may take long (a remote call) while the window stays painted:
// after about half a second a progress indication shows with the window modal,
// and user input waits until the work is done. An error of the work is raised
// here, on the caller's thread.
void runWithProgress(QWidget* window, const QString& text, const std::function<void()>& work);
