#pragma once

#include "app/mainwindowform.h"
#include "config/sonstigesettings.h"
#include "login/login.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class TDM2;
class RemoteConnection;
class MovementManager;
class RichTextList;
class ServerWaitOverlay;

// The main window: builds its form, runs the start-up and shutdown sequences,
// switches the views from the menu with scan mode, and hands each view what it
// shares with the others. The views hold their own handlers.
class TForm1 : public QWidget, public MainWindowForm
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void setDataModule(TDM2* dataModule);
    // True when the local settings store failed at start; the program ends.
    bool startupFailed() const { return m_startupFailed; }

    QTimer* Timer1;

    // Operations used across the program.
    void writelogentry(const QString& entryText);
    void setbuttons(bool abmelden);
    void clearbuttons();
    void holeletztebewegungen(const QString& zielliste);
    // Enabling the timer while it runs does not restart it.
    void enableTimer1();

    // What the run holds.
    const TSonstigeSettingsR& additionalSettings() const { return SONST; }
    const LoggedInUser& loggedInUser() const { return m_user; }
    // None when the start-up connection failed.
    MovementManager* manager() const { return Manager.get(); }
    RemoteConnection* savingConnection() const { return FConnection.get(); }
    const QString& logFolder() const { return LogFolder; }
    const QString& activeMovementReport() const { return ActiveMovementReport; }

    // Showing the window the first time runs the start-up sequence.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void wireMenu();
    void wireViews();

    // Start-up and shutdown.
    void FormShow();
    // Returns false when the close is refused because saving failed.
    bool FormCloseQuery();
    void FormDestroy();
    void loadLocalBasicSettings();
    void loadLocalSettings();
    void connectServer();
    void autoLogin();
    void restoreGeometry();
    void showAndPaint();
    void restoreScanMode();
    void remakeSavingConnection();

    // Navigation and login.
    void selectPage(QWidget* page);
    void menuButtonClick(QPushButton* button, QWidget* page);
    void TabControl1Change();
    void Timer1Timer();
    void CheckScanmodusChange();
    void Button2Click();
    void btnAbmeldenClick();
    bool checkanmeldung(const QString& benutzername, const QString& passwort);
    bool loggedIn() const;
    RichTextList* recentMovementsPanel(const QString& name) const;

    // State of the run.
    SettingsLines SONSTLIST;
    TSonstigeSettingsR SONST;
    std::shared_ptr<RemoteConnection> FConnection;
    std::unique_ptr<MovementManager> Manager;
    TDM2* DM2 = nullptr;
    LoggedInUser m_user;

    QString LocalDatabasePath;
    QString LogFolder;
    QString ActiveMovementReport;

    bool m_shown = false;
    bool m_startupFailed = false;
    bool m_menuSelecting = false;
    std::unique_ptr<ServerWaitOverlay> m_serverWait;
};
