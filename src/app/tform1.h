#pragma once

#include "config/sonstigesettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <memory>

class TDM2;
class RemoteConnection;
class MovementManager;
class SettingsView;
class LoginView;
class PutAwayView;
class RemovalView;
class RelocationView;
class InfoView;
class ShelfStockView;
class RichTextList;
class ServerWaitOverlay;
class ScaledLayout;

// The main window: the menu column, the seven views, the start-up and
// shutdown sequences, navigation and scan mode. Logic lives in the folders;
// the window reads its controls, calls it and writes the outcome back.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void setDataModule(TDM2* dataModule);
    // True when the local settings store failed at start; the program ends.
    bool startupFailed() const { return m_startupFailed; }

    // Menu column.
    QWidget* Layout1;
    QLabel* Label2;
    QPushButton* btnAnRegalplatz;
    QPushButton* btnVonRegalplatz;
    QPushButton* btnUmlagern;
    QPushButton* btnRegalplatzBestand;
    QPushButton* btnInfo;
    QPushButton* btnEinstellungen;
    QPushButton* btnAbmelden;
    QPushButton* Button2;
    QCheckBox* CheckScanmodus;
    QLabel* labelangemeldet;

    // Views.
    QTabWidget* TabControl1;
    QWidget* TabItemInfo;
    QWidget* TabItemAnRegalplatz;
    QWidget* TabItemVonRegalplatz;
    QWidget* TabItemEinstellungen;
    QWidget* TabItemAnmeldung;
    QWidget* TabItemUmlagern;
    QWidget* TabItemRegalplatzBestand;

    SettingsView* settingsView;
    LoginView* loginView;
    PutAwayView* putAwayView;
    RemovalView* removalView;
    RelocationView* relocationView;
    InfoView* infoView;
    ShelfStockView* shelfStockView;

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

    // The layouts of the window's content, chosen by the window's aspect.
    enum class DeviceLayout
    {
        Master,
        Portrait,
        Desktop
    };
    DeviceLayout deviceLayout() const { return m_deviceLayout; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenuColumn();
    void applyDeviceLayout(DeviceLayout kind);
    void buildViews();
    QWidget* addPage(const char* objectName, const QString& title, QWidget* content);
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

    struct PageLayout
    {
        ScaledLayout* layout;
        QWidget* content;
        QWidget* heading;
    };
    ScaledLayout* m_layout = nullptr;
    ScaledLayout* m_menuLayout = nullptr;
    QList<QPushButton*> m_menuEntries;
    QList<PageLayout> m_pageLayouts;
    DeviceLayout m_deviceLayout = DeviceLayout::Master;
};
