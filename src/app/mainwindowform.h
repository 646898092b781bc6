#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QSize>
#include <QTabWidget>
#include <QWidget>

class InfoView;
class LoginView;
class PutAwayView;
class RelocationView;
class RemovalView;
class ScaledLayout;
class SettingsView;
class ShelfStockView;

// The controls of the main window and how they are laid out, apart from what
// the window does with them: the menu column with its keys, TabControl1 with
// the seven views, and the device layouts that scale the whole content with
// the window. The window builds its form once and wires the controls.
class MainWindowForm
{
public:
    // The layouts of the window's content, chosen by the window's aspect.
    enum class DeviceLayout
    {
        Master,
        Portrait,
        Desktop
    };
    DeviceLayout deviceLayout() const { return m_deviceLayout; }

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

protected:
    // Builds every control of the window in the master layout.
    void setupForm(QWidget* window);
    // Takes the layout that fits the window's new size and scales the content
    // to it, text included.
    void fitToSize(QWidget* window, QSize size);

private:
    void buildMenuColumn(QWidget* window);
    void buildViews(QWidget* window);
    QWidget* addPage(const char* objectName, const QString& title, QWidget* content);
    void applyDeviceLayout(DeviceLayout kind);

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
