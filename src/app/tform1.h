#pragma once

#include "app/mainwindowform.h"
#include "config/sonstigesettings.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class TDM2;
class RemoteConnection;
class MovementManager;
class RichTextList;
class ServerWaitOverlay;

// The main window: builds its form (the menu column and the seven views), runs
// the start-up and shutdown sequences, navigation and scan mode. Logic lives in
// the folders; the window reads its controls, calls it and writes the outcome back.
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

    // State of the run.
    SettingsLines SONSTLIST;
    TSonstigeSettingsR SONST;
    std::shared_ptr<RemoteConnection> FConnection;
    std::unique_ptr<MovementManager> Manager;

    QString LocalDatabasePath;
    QString LogFolder;
    QString ServerPrefix;
    QString Mandant;
    QString AutoLoginFlag;
    QString ActiveMovementReport;

    QString CurrentPersonalnummer;
    QString CurrentLoginName;
    QString CurrentSchreibzeichen;
    QString CurrentNachname;
    QString CurrentVorname;

    TDM2* DM2 = nullptr;

    // Operations used across the program.
    void writelogentry(const QString& entryText);
    QString makeserveruri();
    std::shared_ptr<RemoteConnection> makedbconnection();
    void loadbasicsettings();
    void setbuttons(bool abmelden);
    void clearbuttons();
    bool checkanmeldung(const QString& benutzername, const QString& passwort);
    void holeletztebewegungen(const QString& zielliste);
    RichTextList* recentMovementsPanel(const QString& name) const;

    // Handlers.
    void FormShow();
    // Returns false when the close is refused because saving failed.
    bool FormCloseQuery();
    void FormDestroy();
    void TabControl1Change();
    void Timer1Timer();
    // Enabling the timer while it runs does not restart it.
    void enableTimer1();
    void menuButtonClick(QPushButton* button, QWidget* page);
    void btnAbmeldenClick();
    void Button2Click();
    void CheckScanmodusChange();
    void btnUebernehmenClick();
    void comboStandardLagerClosePopup();
    void btnAnmelden1Click();

    // Showing the window the first time runs the start-up sequence.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void wireMenu();
    void wireViews();
    void loadLocalSettings();
    void loadLocalBasicSettings();
    void connectServer();
    void restoreGeometry();
    void showAndPaint();
    void restoreScanMode();
    bool loggedIn() const;
    void autoLogin();
    void selectPage(QWidget* page);
    // The prefix chosen in the settings view, the address and the trimmed account.
    void setServerAccount(RemoteConnection& remote);
    void remakeSavingConnection();
    bool checkStaffForAutoLogin();

    bool m_shown = false;
    bool m_startupFailed = false;
    bool m_menuSelecting = false;
    std::unique_ptr<ServerWaitOverlay> m_serverWait;
};
