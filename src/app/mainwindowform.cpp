#include "app/mainwindowform.h"

#include "booking/bookingviews.h"
#include "common/scaledlayout.h"
#include "config/settingsview.h"
#include "info/infoviews.h"
#include "login/loginview.h"

#include <QShortcut>
#include <QTabBar>

#include <algorithm>

namespace {

constexpr QSize kDesignSize(1000, 600);
constexpr QSize kPortraitSize(1080, 1920);
constexpr int kMenuWidth = 177;
constexpr QSize kPageSize(kDesignSize.width() - kMenuWidth, kDesignSize.height());
constexpr QSize kPortraitPageSize(kPortraitSize.width() - kMenuWidth, 1900);
constexpr int kMenuMargin = 3;
constexpr int kMenuButtonHeight = 44;
// The design font: every caption and label of every view fits at the design size.
constexpr int kDesignFontPixels = 11;
// A view's title: high enough for its 16-point font with descenders.
constexpr int kHeadingHeight = 26;

} // namespace

void MainWindowForm::setupForm(QWidget* window)
{
    window->setObjectName(QStringLiteral("Form1"));
    window->setWindowTitle(QStringLiteral("BreloLager Version 1.5.3.0"));
    QFont baseFont = window->font();
    baseFont.setPixelSize(kDesignFontPixels);
    window->setFont(baseFont);
    window->resize(kDesignSize);

    buildMenuColumn(window);
    buildViews(window);

    m_layout = new ScaledLayout(window, kDesignSize);
    m_layout->addWidget(Layout1, QRect(0, 0, kMenuWidth, kDesignSize.height()));
    m_layout->addWidget(TabControl1, QRect(QPoint(kMenuWidth, 0), kPageSize));
    applyDeviceLayout(DeviceLayout::Master);
}

void MainWindowForm::buildMenuColumn(QWidget* window)
{
    Layout1 = new QWidget(window);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    auto* layout = new ScaledLayout(Layout1, QSize(kMenuWidth, kDesignSize.height()));
    m_menuLayout = layout;

    Label2 = new QLabel(QStringLiteral("Menü"), Layout1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    QFont headingFont = Label2->font();
    headingFont.setPointSize(14);
    Label2->setFont(headingFont);
    layout->addWidget(Label2, QRect(0, 0, kMenuWidth, 30));

    constexpr int kMargin = kMenuMargin;
    constexpr int kButtonHeight = kMenuButtonHeight;
    auto addButton = [&](const char* name, const QString& text, bool toggle) {
        // The text carries the mnemonic: Alt and the underlined letter.
        auto* button = new QPushButton(text, Layout1);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(toggle);
        // Menu buttons are not in the tab order and never take the focus from a field.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button, QRect());
        m_menuEntries.append(button);
        return button;
    };
    btnAnRegalplatz = addButton("btnAnRegalplatz", QStringLiteral("... &an Regalplatz"), true);
    btnVonRegalplatz = addButton("btnVonRegalplatz", QStringLiteral("... &von Regalplatz"), true);
    btnUmlagern = addButton("btnUmlagern", QStringLiteral("&Umlagern"), true);
    btnRegalplatzBestand =
        addButton("btnRegalplatzBestand", QStringLiteral("&Regalplatz-Bestand"), true);
    btnInfo = addButton("btnInfo", QStringLiteral("&Infos abrufen"), true);
    btnEinstellungen = addButton("btnEinstellungen", QStringLiteral("&Einstellungen"), true);
    btnAbmelden = addButton("btnAbmelden", QStringLiteral("A&bmelden"), true);
    Button2 = addButton("Button2", QStringLiteral("&Programm verlassen"), false);

    // Each entry is pressed at once by Alt and its underlined letter and, in
    // menu order, by F1 to F7, shown at the right edge of the entry; a key of
    // a disabled entry does nothing.
    auto addKey = [window](QPushButton* button, const QKeySequence& key) {
        auto* shortcut = new QShortcut(key, window);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    int functionKey = Qt::Key_F1;
    for (QPushButton* button :
         {btnAnRegalplatz, btnVonRegalplatz, btnUmlagern, btnRegalplatzBestand, btnInfo,
          btnEinstellungen, btnAbmelden, Button2}) {
        addKey(button, QKeySequence::mnemonic(button->text()));
        // The button's own mnemonic would press it only after a delay.
        button->setShortcut(QKeySequence());
        if (button == Button2)
            continue;
        const QKeySequence key(functionKey++);
        addKey(button, key);
        auto* hint = new QLabel(key.toString(QKeySequence::NativeText), button);
        hint->setObjectName(button->objectName() + QStringLiteral("Taste"));
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        hint->setEnabled(false);
        auto* hintLayout = new ScaledLayout(button, QSize(kMenuWidth - 2 * kMargin, kButtonHeight));
        hintLayout->addWidget(hint, QRect(0, 0, kMenuWidth - 2 * kMargin - 6, kButtonHeight));
    }

    CheckScanmodus = new QCheckBox(QStringLiteral("&Scan-Modus"), Layout1);
    CheckScanmodus->setObjectName(QStringLiteral("CheckScanmodus"));
    // A click toggles scan mode and leaves the focus in the field a worker is
    // scanning into; a blank in a scan cannot toggle it.
    CheckScanmodus->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(CheckScanmodus, QRect());

    labelangemeldet = new QLabel(QStringLiteral("labelangemeldet"), Layout1);
    labelangemeldet->setObjectName(QStringLiteral("labelangemeldet"));
    labelangemeldet->setWordWrap(true);
    layout->addWidget(labelangemeldet, QRect());
}

QWidget* MainWindowForm::addPage(const char* objectName, const QString& title, QWidget* content)
{
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(objectName));
    auto* layout = new ScaledLayout(page, kPageSize);
    layout->addWidget(content, QRect(QPoint(0, 0), kPageSize));
    m_pageLayouts.append({layout, content, nullptr});

    auto* heading = new QLabel(title, page);
    heading->setObjectName(QLatin1String(objectName) + QStringLiteral("Titel"));
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPointSize(16);
    heading->setFont(font);
    layout->addWidget(heading, QRect(0, 5, kPageSize.width(), kHeadingHeight));
    m_pageLayouts.last().heading = heading;

    TabControl1->addTab(page, title);
    return page;
}

void MainWindowForm::buildViews(QWidget* window)
{
    TabControl1 = new QTabWidget(window);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));

    infoView = new InfoView;
    putAwayView = new PutAwayView;
    removalView = new RemovalView;
    settingsView = new SettingsView;
    loginView = new LoginView;
    relocationView = new RelocationView;
    shelfStockView = new ShelfStockView;

    TabItemInfo = addPage("TabItemInfo", QStringLiteral("Informationsabruf"), infoView);
    TabItemAnRegalplatz =
        addPage("TabItemAnRegalplatz", QStringLiteral("Artikel an Regalplatz buchen"), putAwayView);
    TabItemVonRegalplatz = addPage("TabItemVonRegalplatz",
                                   QStringLiteral("Artikel von Regalplatz entnehmen"), removalView);
    TabItemEinstellungen =
        addPage("TabItemEinstellungen", QStringLiteral("Einstellungen"), settingsView);
    TabItemAnmeldung = addPage("TabItemAnmeldung", QStringLiteral("Benutzeranmeldung"), loginView);
    TabItemUmlagern =
        addPage("TabItemUmlagern", QStringLiteral("Artikel umlagern"), relocationView);
    TabItemRegalplatzBestand =
        addPage("TabItemRegalplatzBestand", QStringLiteral("Bestand auf Regalplatz anzeigen"),
                shelfStockView);
    TabControl1->setCurrentIndex(0);

    // Only the menu switches views: the tab widget and its hidden headers take
    // no focus, or Tab would stop on them.
    TabControl1->setFocusPolicy(Qt::NoFocus);
    TabControl1->tabBar()->setFocusPolicy(Qt::NoFocus);

    // Return or Enter on a focused push button presses it.
    for (QPushButton* button : TabControl1->findChildren<QPushButton*>()) {
        if (button->focusPolicy() & Qt::TabFocus)
            button->setAutoDefault(true);
    }
}

void MainWindowForm::applyDeviceLayout(DeviceLayout kind)
{
    m_deviceLayout = kind;
    const bool portrait = kind == DeviceLayout::Portrait;
    const QSize window = portrait ? kPortraitSize : kDesignSize;
    m_layout->setDesignSize(window);
    m_layout->setDesignRect(Layout1, QRect(0, 0, kMenuWidth, window.height()));
    m_layout->setDesignRect(TabControl1,
                            QRect(kMenuWidth, 0, window.width() - kMenuWidth, window.height()));

    // The desktop layout moves the menu entries a little apart.
    const int margin = kind == DeviceLayout::Desktop ? kMenuMargin + 2 : kMenuMargin;
    m_menuLayout->setDesignSize(QSize(kMenuWidth, window.height()));
    const int width = kMenuWidth - 2 * kMenuMargin;
    int y = 30;
    for (QPushButton* button : std::as_const(m_menuEntries)) {
        y += margin;
        m_menuLayout->setDesignRect(button, QRect(kMenuMargin, y, width, kMenuButtonHeight));
        y += kMenuButtonHeight;
    }
    m_menuLayout->setDesignRect(CheckScanmodus, QRect(kMenuMargin, y + 20, width, 20));
    m_menuLayout->setDesignRect(labelangemeldet,
                                QRect(kMenuMargin, window.height() - 50, width, 50));

    // Upright, each view keeps the proportions of its design at the top of
    // its taller page.
    const QSize page = portrait ? kPortraitPageSize : kPageSize;
    const QSize content =
        portrait ? QSize(page.width(), kPageSize.height() * page.width() / kPageSize.width())
                 : page;
    for (const PageLayout& entry : std::as_const(m_pageLayouts)) {
        entry.layout->setDesignSize(page);
        entry.layout->setDesignRect(entry.content, QRect(QPoint(0, 0), content));
        entry.layout->setDesignRect(entry.heading, QRect(0, 5, page.width(), kHeadingHeight));
    }
}

void MainWindowForm::fitToSize(QWidget* window, QSize size)
{
    // Upright windows take the portrait layout; windows wider than the design,
    // as on a desktop monitor, the desktop layout.
    DeviceLayout kind = DeviceLayout::Master;
    if (size.height() > size.width())
        kind = DeviceLayout::Portrait;
    else if (size.width() * kDesignSize.height() > size.height() * kDesignSize.width())
        kind = DeviceLayout::Desktop;
    if (kind != m_deviceLayout)
        applyDeviceLayout(kind);

    // The whole content scales, text included.
    const QSize design = kind == DeviceLayout::Portrait ? kPortraitSize : kDesignSize;
    const double factor =
        std::min(double(size.width()) / design.width(), double(size.height()) / design.height());
    if (factor > 0)
        scaleFonts(window, factor);
}
