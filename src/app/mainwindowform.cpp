#include "app/mainwindowform.h"

#include "booking/bookingviews.h"
#include "booking/richtextlist.h"
#include "common/scaledlayout.h"
#include "common/wrappingbutton.h"
#include "config/settingsview.h"
#include "info/infoviews.h"
#include "login/loginview.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>

#include <algorithm>

namespace {

// The window's design: the smallest window the views are laid out for with text readable at
// arm's length. Larger windows scale it, text included; upright ones give the views' grids and
// lists the height left over.
constexpr QSize kDesignSize(800, 600);
constexpr int kMenuWidth = 200;
constexpr QSize kPageSize(kDesignSize.width() - kMenuWidth, kDesignSize.height());
static_assert(kPageSize == kViewDesignSize, "a view fills the page beside the menu column");
constexpr int kMenuMargin = 3;
constexpr int kMenuTop = 34;
// Two lines of a caption, and a finger's width.
constexpr int kMenuButtonHeight = 52;
constexpr int kScanModeHeight = 38;
// The login line at the foot of the menu column: three lines ("angemeldeter Benutzer:" wraps).
constexpr int kLoggedInHeight = 76;
constexpr int kLoggedInTop = kDesignSize.height() - kLoggedInHeight;

} // namespace

void MainWindowForm::setupForm(QWidget* window)
{
    window->setObjectName(QStringLiteral("Form1"));
    window->setWindowTitle(QStringLiteral("BreloLager Version 1.5.3.0"));
    // The design's text is the smallest that is readable at arm's length.
    m_readablePixels = readableTextPixels(window);
    QFont baseFont = window->font();
    baseFont.setPixelSize(m_readablePixels);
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
    setFontScale(Label2, 1.15);
    layout->addWidget(Label2, QRect(0, 0, kMenuWidth, kMenuTop - 2));

    auto addButton = [&](const char* name, const QString& text, bool toggle) {
        // The text carries the mnemonic: Alt and the underlined letter. A long one takes two
        // lines.
        auto* button = new WrappingButton(text, Layout1);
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
        const int width = kMenuWidth - 2 * kMenuMargin;
        auto* hintLayout = new ScaledLayout(button, QSize(width, kMenuButtonHeight));
        hintLayout->addWidget(hint, QRect(0, 0, width - 6, kMenuButtonHeight));
        m_keyHints.append(hint);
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
    labelangemeldet->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    layout->addWidget(labelangemeldet, QRect(kMenuMargin, kLoggedInTop,
                                             kMenuWidth - 2 * kMenuMargin, kLoggedInHeight));
    // The login line stays at the foot of the column, however tall the window.
    layout->addStretchBand(kLoggedInTop - 2, kLoggedInTop);
}

QWidget* MainWindowForm::addPage(const char* objectName, const QString& title, QWidget* content)
{
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(objectName));
    auto* layout = new ScaledLayout(page, kPageSize);
    layout->addWidget(content, QRect(QPoint(0, 0), kPageSize));
    // The title keeps its height; the view below it takes the rest.
    layout->addStretchBand(kViewTitleHeight, kPageSize.height());

    auto* heading = new QLabel(title, page);
    heading->setObjectName(QLatin1String(objectName) + QStringLiteral("Titel"));
    heading->setAlignment(Qt::AlignCenter);
    setFontScale(heading, 1.25);
    layout->addWidget(heading, QRect(0, 2, kPageSize.width(), kViewTitleHeight - 4));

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
    // The desktop layout moves the menu entries a little apart.
    const int margin = kind == DeviceLayout::Desktop ? kMenuMargin + 1 : kMenuMargin;
    const int width = kMenuWidth - 2 * kMenuMargin;
    int y = kMenuTop;
    for (QPushButton* button : std::as_const(m_menuEntries)) {
        m_menuLayout->setDesignRect(button, QRect(kMenuMargin, y, width, kMenuButtonHeight));
        y += kMenuButtonHeight + margin;
    }
    m_menuLayout->setDesignRect(CheckScanmodus,
                                QRect(kMenuMargin + 4, y + 3, width - 4, kScanModeHeight));
}

void MainWindowForm::fitToSize(QWidget* window, QSize size)
{
    // Upright windows take the portrait layout; windows wider than 5 : 3, as on a desktop
    // monitor, the desktop layout.
    DeviceLayout kind = DeviceLayout::Master;
    if (size.height() > size.width())
        kind = DeviceLayout::Portrait;
    else if (size.width() * 3 > size.height() * 5)
        kind = DeviceLayout::Desktop;
    if (kind != m_deviceLayout)
        applyDeviceLayout(kind);

    // The whole content scales, text included, as the rows do; never below the readable size.
    const double factor = std::min(double(size.width()) / kDesignSize.width(),
                                   double(size.height()) / kDesignSize.height());
    if (factor <= 0)
        return;
    scaleFonts(window, factor, m_readablePixels);
    for (QLabel* hint : std::as_const(m_keyHints)) {
        if (auto* button = qobject_cast<WrappingButton*>(hint->parentWidget()))
            button->setCaptionRightInset(hint->fontMetrics().horizontalAdvance(hint->text()) + 8);
    }
    const double readablePoints = m_readablePixels * 72.0 / window->logicalDpiY();
    for (RichTextList* panel : window->findChildren<RichTextList*>())
        panel->setTextSizing(factor, readablePoints);
}

void MainWindowForm::fitIntoScreen(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    if (free.contains(frame))
        return;
    // What the frame adds to the window; nothing before the window manager has framed it.
    const QSize frameExtra = frame.size() - window->size();
    const QSize size = window->size().boundedTo(free.size() - frameExtra);
    const QSize framed = size + frameExtra;
    const int x = std::clamp(frame.x(), free.left(), free.left() + free.width() - framed.width());
    const int y = std::clamp(frame.y(), free.top(), free.top() + free.height() - framed.height());
    window->resize(size);
    window->move(x, y);
}
