/*
 * Runs the main window from first show to close: it prepares folders and local settings, connects
 * to the server, logs the user in, switches the views and stores the settings at the end. The
 * constructor only builds and wires; the first showing starts the sequence, so setDataModule must
 * have run before it. Views reach shared state through callbacks that read the members at the
 * moment of use. SONST holds the additional settings as a record and SONSTLIST the same as text
 * lines; they are filled from the local database at start and written back at close. A page change
 * by menu or by code arrives in TabControl1Change, which enters the new view.
 */
#include "app/tform1.h"

#include "app/serverwaitoverlay.h"
#include "booking/bookingviews.h"
#include "booking/recentmovements.h"
#include "booking/richtextlist.h"
#include "common/dialogs.h"
#include "common/errors.h"
#include "common/guarded.h"
#include "config/localsettingsstore.h"
#include "config/settingsview.h"
#include "info/infoviews.h"
#include "log/activitylog.h"
#include "login/loginview.h"
#include "remote/movementmanager.h"
#include "remote/tdm2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTabBar>
#include <QThread>
#include <QWindow>

namespace {

const QString kNichtAngemeldet = QStringLiteral("nicht angemeldet");

QString makeFolder(const QString& parent, const QString& name)
{
    const QString path = QDir(parent).filePath(name);
    // A folder that cannot be made is not reported; later access in it fails.
    QDir().mkpath(path);
    // Returned even when the folder could not be made, so calls can be nested: the result for
    // "BreloLager" is the parent for "log".
    return path;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // FormCreate: the line form of the additional settings uses "|".
    SONSTLIST.setNameValueSeparator(QLatin1Char('|'));

    // Must come first: it creates the controls whose pointers the two wiring steps use.
    setupForm(this);
    wireMenu();
    wireViews();

    m_serverWait = std::make_unique<ServerWaitOverlay>(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One shot, half a second after it is started; each further refocus needs a new enableTimer1.
    Timer1->setInterval(500);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
}

TForm1::~TForm1()
{
    // Runs while the members and the child widgets still exist; they are destroyed only after this
    // body.
    FormDestroy();
}

void TForm1::wireMenu()
{
    connect(btnAnRegalplatz, &QPushButton::clicked, this,
            guarded([this] { menuButtonClick(btnAnRegalplatz, TabItemAnRegalplatz); }));
    connect(btnVonRegalplatz, &QPushButton::clicked, this,
            guarded([this] { menuButtonClick(btnVonRegalplatz, TabItemVonRegalplatz); }));
    connect(btnUmlagern, &QPushButton::clicked, this,
            guarded([this] { menuButtonClick(btnUmlagern, TabItemUmlagern); }));
    connect(btnRegalplatzBestand, &QPushButton::clicked, this,
            guarded([this] { menuButtonClick(btnRegalplatzBestand, TabItemRegalplatzBestand); }));
    connect(btnInfo, &QPushButton::clicked, this,
            guarded([this] { menuButtonClick(btnInfo, TabItemInfo); }));
    connect(btnEinstellungen, &QPushButton::clicked, this,
            guarded([this] { menuButtonClick(btnEinstellungen, TabItemEinstellungen); }));
    connect(btnAbmelden, &QPushButton::clicked, this, guarded([this] { btnAbmeldenClick(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
    // Also raised when code changes the box, so restoreScanMode reaches clearbuttons through here
    // before it has set the stored options.
    connect(CheckScanmodus, &QCheckBox::toggled, this, guarded([this] { CheckScanmodusChange(); }));
    // Raised for page changes by code as well as by click. The handler uses Timer1 and DM2, so no
    // page may change before both are set.
    connect(TabControl1, &QTabWidget::currentChanged, this,
            guarded([this] { TabControl1Change(); }));
}

void TForm1::wireViews()
{
    // The views read what they share at the moment of use.
    BookingContext booking;
    // DM2 is still null while the constructor runs, hence a function instead of the pointer
    // itself.
    booking.dataModule = [this] { return DM2; };
    // May be null when the server could not be reached. remakeSavingConnection destroys the object
    // and makes another, so a view must ask again for each use and not keep the pointer.
    booking.manager = [this] { return Manager.get(); };
    booking.schreibzeichen = [this] { return m_user.Schreibzeichen; };
    booking.scanMode = [this] { return CheckScanmodus->isChecked(); };
    booking.skipWarehouseInScanMode = [this] { return settingsView->scanModeOptions().lager; };
    booking.holeletztebewegungen = [this](const QString& zielliste) {
        holeletztebewegungen(zielliste);
    };
    putAwayView->setContext(booking);
    removalView->setContext(booking);
    relocationView->setContext(booking);

    SettingsContext settings;
    settings.dataModule = [this] { return DM2; };
    settings.localDatabasePath = [this] { return LocalDatabasePath; };
    // Hands out a reference, so a change made through it lands in SONST itself and is part of what
    // FormCloseQuery stores.
    settings.additionalSettings = [this]() -> TSonstigeSettingsR& { return SONST; };
    settings.remakeSavingConnection = [this] { remakeSavingConnection(); };
    // Nobody logged in: the login view, not an information view that cannot be used.
    settings.applied = [this] { selectPage(loggedIn() ? TabItemInfo : TabItemAnmeldung); };
    settingsView->setContext(settings);

    LoginContext login;
    login.checkanmeldung = [this](const QString& benutzername, const QString& passwort) {
        return checkanmeldung(benutzername, passwort);
    };
    login.loggedIn = [this] {
        setbuttons(false);
        // A menu selection that left the password field shows its own view.
        if (!m_menuSelecting)
            menuButtonClick(btnInfo, TabItemInfo);
    };
    // During a menu selection the login page is still the current one, because the page changes
    // only after the focus has left. The flag makes the answer false already then.
    login.staysShown = [this] {
        return !m_menuSelecting && TabControl1->currentWidget() == TabItemAnmeldung;
    };
    loginView->setContext(login);

    // The view gets the address of the member, so both work on one string, the one
    // activeMovementReport() returns.
    infoView->setActiveMovementReport(&ActiveMovementReport);
    infoView->setLogger([this](const QString& entry) { writelogentry(entry); });
    // The focus goes back to the shelf field after the delay of Timer1, not at once.
    connect(shelfStockView, &ShelfStockView::returnHandled, this, [this] { enableTimer1(); });
}

void TForm1::setDataModule(TDM2* dataModule)
{
    // The pointer is kept but not owned; the data module must outlive its use here and in the
    // views.
    DM2 = dataModule;
    infoView->setDataModule(dataModule);
    shelfStockView->setDataModule(dataModule);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToSize(this, event->size());
}

void TForm1::writelogentry(const QString& entryText)
{
    ::writelogentry(LogFolder, entryText);
}

void TForm1::setVisible(bool visible)
{
    // Hiding the window before its first showing does not use up the start-up sequence. After the
    // first showing this is plain QWidget behaviour.
    if (!visible || m_shown) {
        QWidget::setVisible(visible);
        return;
    }
    // Showing the window at start runs the start-up sequence, which shows it.
    m_shown = true;
    // The flag is set before this call because start-up processes events: a second request to show
    // then only shows the window and does not start the sequence again. If start-up returns early,
    // the window stays hidden.
    FormShow();
}

void TForm1::FormShow()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    LogFolder =
        makeFolder(makeFolder(documents, QStringLiteral("BreloLager")), QStringLiteral("log"));
    LocalDatabasePath = QDir(makeFolder(makeFolder(documents, QStringLiteral("BreloLager")),
                                        QStringLiteral("Database")))
                            .filePath(QStringLiteral("brelolager.db"));

    // Needs LogFolder, so the folders are made first.
    writelogentry(QStringLiteral("Programmstart"));

    try {
        LocalSettingsStore store(LocalDatabasePath);
        if (!store.fileExists())
            store.create();
        if (!store.fileExists())
            return;

        SONSTleeren(SONST);
        // Gives the emptied record its line form for the store. loadLocalBasicSettings then
        // replaces both SONST and SONSTLIST with what the store holds, so it has to come after.
        SONSTLISTfromRECORD(SONST, SONSTLIST);
        store.ensureDefaultRow(SONSTLIST.text());

        TabControl1->tabBar()->hide();

        loadLocalBasicSettings();
    } catch (const BreloError& e) {
        // Tells closeEvent not to save: the settings in memory were not read completely and must
        // not replace the stored ones.
        m_startupFailed = true;
        dialogs().error(e.message());
        return;
    }

    // The window is placed as stored and painted before the server is asked,
    // so a slow server leaves a window on the screen, not a program that
    // seems not to start.
    restoreGeometry();
    showAndPaint();
    connectServer();
    // connectServer handles a RemoteError itself, so scan mode is restored with or without a
    // server.
    restoreScanMode();
}

void TForm1::restoreGeometry()
{
    // Before the window exists on the screen a position is that of its frame,
    // as the one stored at close: a start and close without a change store
    // exactly what they read.
    try {
        // Each call changes one value and keeps the other. From position 0,0 with top 40 and left
        // 100 stored, the window goes to 0,40 and then to 100,40. A value that throws leaves the
        // earlier ones in force.
        move(x(), SONST.FensterTop);
        move(SONST.FensterLeft, y());
        resize(width(), SONST.FensterHeight);
        resize(SONST.FensterWidth, height());
    } catch (const BreloError&) {
        // The window keeps what was already applied.
    }
}

void TForm1::showAndPaint()
{
    // Calls the base class directly, since the override belongs to the start-up sequence that is
    // running now.
    QWidget::setVisible(true);
    // Wait for the window system to put the window on the screen, a second
    // at most; input stays queued meanwhile.
    QElapsedTimer waited;
    waited.start();
    // Ends as soon as the window is exposed or 1000 ms have passed, and is skipped when there is
    // no native window. The short sleep keeps the wait from using a full processor core.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Paints immediately, where update() would only queue the painting until after the server
    // calls.
    repaint();
}

void TForm1::restoreScanMode()
{
    try {
        // Only "1" switches on; an empty or other value counts as off. The same holds for the
        // three options below.
        CheckScanmodus->setChecked(SONST.Scanmodus == "1");
        settingsView->setScanModeOptions({.einstellungen = SONST.ScanmodEinstellungen == "1",
                                          .abmelden = SONST.ScanmodAbmelden == "1",
                                          .lager = SONST.ScanmodLager == "1"});
        // Needed again although the toggle above may have called it: only now are the stored
        // options in place that decide which buttons are locked.
        clearbuttons();
    } catch (const BreloError&) {
        // The window keeps what was already applied.
    }
}

void TForm1::loadLocalBasicSettings()
{
    DM2->RemoteDBDatabase1.setConnected(false);
    // Nobody is logged in yet, so the views that need a user are locked until a login succeeds.
    setbuttons(true);
    loadLocalSettings();
}

void TForm1::loadLocalSettings()
{
    const LocalSysdatRow row = LocalSettingsStore(LocalDatabasePath).load();
    settingsView->showStoredSettings(row);
    // The text is split with the separator set in the constructor, so a line has the form
    // name|value.
    SONSTLIST.setText(row.SonstigeSettings);
    try {
        SONSTLISTtoRECORD(SONSTLIST, SONST);
    } catch (const ConversionError& e) {
        // Turned into a store error that names the database file, so the message shown at start
        // tells where the damaged text lies.
        throw StoreError(
            QStringLiteral("Die Zusatzeinstellungen in der lokalen Einstellungsdatenbank %1 "
                           "sind beschädigt: %2")
                .arg(QDir::toNativeSeparators(LocalDatabasePath), e.message()));
    }
}

void TForm1::connectServer()
{
    RemoteConnection& remote = DM2->RemoteDBDatabase1;
    // The connection is closed before the account is changed, and opened again with the new one.
    remote.setConnected(false);
    settingsView->setServerAccount(remote);

    try {
        remote.setConnected(true);
        settingsView->fillStandardLager(DM2->XDSLager, settingsText(SONST.StandardLager));
        // Stays inside the try block: the login asks the server too, and a failure there leads to
        // the settings view as well.
        autoLogin();
        FConnection = settingsView->makedbconnection();
        Manager = std::make_unique<MovementManager>(FConnection);
    } catch (const RemoteError&) {
        // Shows the view where the server account can be changed. Manager is assigned in the last
        // step above, so after a failure manager() returns null.
        selectPage(TabItemEinstellungen);
    }
}

void TForm1::autoLogin()
{
    // "0" shows the login view and "1" tries the stored name and password; with another value the
    // current page stays.
    const QString& flag = settingsView->autoLoginFlag();
    if (flag == QLatin1String("0")) {
        selectPage(TabItemAnmeldung);
    } else if (flag == QLatin1String("1")) {
        if (checkanmeldung(settingsView->autoLoginName(), settingsView->autoLoginPassword())) {
            // checkanmeldung is called directly, without the login view, so its loggedIn callback
            // does not run and the buttons and the page are set here.
            setbuttons(false);
            selectPage(TabItemInfo);
        } else {
            selectPage(TabItemAnmeldung);
            // Set explicitly, because selectPage raises no view entry when the login page is
            // already the current one.
            loginView->focusUserName();
        }
    }
}

void TForm1::remakeSavingConnection()
{
    // The manager was built on the old connection and goes first. If makedbconnection throws,
    // there is no manager until a later call succeeds.
    Manager.reset();
    FConnection = settingsView->makedbconnection();
    Manager = std::make_unique<MovementManager>(FConnection);
}

void TForm1::selectPage(QWidget* page)
{
    // A change of the active page raises the view entry; the same page raises nothing.
    TabControl1->setCurrentWidget(page);
}

void TForm1::setbuttons(bool abmelden)
{
    // The argument means logged out: true disables these four, false enables them. Shelf stock,
    // settings and logout are not touched.
    for (QPushButton* button : {btnUmlagern, btnAnRegalplatz, btnVonRegalplatz, btnInfo})
        button->setEnabled(!abmelden);
}

void TForm1::clearbuttons()
{
    for (QPushButton* button : {btnUmlagern, btnAnRegalplatz, btnVonRegalplatz,
                                btnRegalplatzBestand, btnInfo, btnEinstellungen, btnAbmelden})
        button->setChecked(false);
    // Both are enabled first, so a lock from an earlier state does not remain. With scan mode on
    // and only the logout option set, settings stays enabled and logout is disabled; with scan
    // mode off both are enabled.
    btnEinstellungen->setEnabled(true);
    btnAbmelden->setEnabled(true);
    if (CheckScanmodus->isChecked()) {
        const ScanModeOptions options = settingsView->scanModeOptions();
        if (options.einstellungen)
            btnEinstellungen->setEnabled(false);
        if (options.abmelden)
            btnAbmelden->setEnabled(false);
    }
}

void TForm1::menuButtonClick(QPushButton* button, QWidget* page)
{
    // The field that has the focus is left before the page changes, as a
    // click elsewhere leaves it: what leaving it runs (the login of the
    // password field) ends before the page changes, and leads to no page
    // change of its own.
    if (page != TabControl1->currentWidget()) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && TabControl1->isAncestorOf(focused)) {
            m_menuSelecting = true;
            // The destructor resets the flag at the end of this block, also when an exception
            // passes through. A flag left at true would keep later logins from opening the
            // information view.
            struct Reset
            {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{m_menuSelecting};
            // Delivers the focus-out before it returns, so a login started by it has finished by
            // the next line and has already enabled the buttons.
            focused->clearFocus();
        }
    }
    clearbuttons();
    // clearbuttons has released every menu button, the clicked one included, so it is pressed
    // again here. A second click on the active entry therefore leaves it pressed.
    button->setChecked(true);
    selectPage(page);
}

void TForm1::CheckScanmodusChange()
{
    clearbuttons();
}

void TForm1::Button2Click()
{
    // Goes through closeEvent, so the settings are saved as with the window's own close button.
    close();
}

void TForm1::TabControl1Change()
{
    // The refocus after a scan belongs to the shelf stock view: leaving it ends its wait.
    Timer1->stop();
    // The three datasets are shared by the views; closing them here keeps the next view from
    // starting on rows left by the previous one.
    DM2->XDSLager.close();
    DM2->XDSRegalplaetze.close();
    DM2->XDSLetzteBewegungen.close();

    QWidget* page = TabControl1->currentWidget();
    // The information and settings pages have no entry step and match none of the branches.
    if (page == TabItemAnRegalplatz) {
        putAwayView->enterView(SONST.StandardLager.isEmpty() ? QString()
                                                             : settingsText(SONST.StandardLager));
    } else if (page == TabItemVonRegalplatz) {
        removalView->enterView();
    } else if (page == TabItemUmlagern) {
        relocationView->enterView();
    } else if (page == TabItemAnmeldung) {
        labelangemeldet->setText(kNichtAngemeldet);
        loginView->focusUserName();
    } else if (page == TabItemRegalplatzBestand) {
        shelfStockView->enterView();
    }

    // Paint the new view before returning; keys typed meanwhile stay queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::enableTimer1()
{
    // If a second return is handled 300 ms after the first, the focus still moves 500 ms after the
    // first, not after 800 ms.
    if (!Timer1->isActive())
        Timer1->start();
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    // A hidden field would take the next scan and start a query nobody sees.
    if (TabControl1->currentWidget() == TabItemRegalplatzBestand)
        shelfStockView->focusShelfField();
}

RichTextList* TForm1::recentMovementsPanel(const QString& name) const
{
    if (name == QLatin1String("BewList1"))
        return putAwayView->BewList1;
    if (name == QLatin1String("BewList2"))
        return removalView->BewList2;
    if (name == QLatin1String("BewList3"))
        return relocationView->BewList3;
    // An unknown name gives null; holeletztebewegungen then reopens the dataset but fills no
    // panel.
    return nullptr;
}

void TForm1::holeletztebewegungen(const QString& zielliste)
{
    RemoteDataset& movements = DM2->XDSLetzteBewegungen;
    // Closed before it is opened, so bookings made since the last call can appear.
    movements.close();
    movements.open();
    if (RichTextList* panel = recentMovementsPanel(zielliste))
        fillRecentMovementsPanel(*panel, movements);
}

bool TForm1::checkanmeldung(const QString& benutzername, const QString& passwort)
{
    LoggedInUser user;
    const bool accepted = checkLogin(DM2->xdsCheckAnmeldung, benutzername, passwort, user);
    // Taken over for a refused login too, so a failed attempt replaces the user logged in before.
    // If checkLogin throws, the earlier user stays.
    m_user = user;
    if (!accepted)
        return false;

    setSettingsText(SONST.SPersonalnummer, m_user.Personalnummer, 10);
    setSettingsText(SONST.SBenutzer, m_user.LoginName, 50);
    setSettingsText(SONST.SSchreibzeichen, m_user.Schreibzeichen, 10);
    labelangemeldet->setText(loggedInLabelText(m_user));
    return true;
}

bool TForm1::loggedIn() const
{
    // The login name alone decides; an empty one means nobody is logged in.
    return !m_user.LoginName.isEmpty();
}

void TForm1::btnAbmeldenClick()
{
    btnAbmelden->setChecked(true);
    logout(m_user);
    loginView->clearPassword();
    setbuttons(true);
    selectPage(TabItemAnmeldung);
    // selectPage raises no view entry when the login page is already showing. The direct call
    // resets the label and the focus in that case as well.
    TabControl1Change();
    loginView->repaintUserName();
}

bool TForm1::FormCloseQuery()
{
    LocalSettingsStore store(LocalDatabasePath);
    // Position with the frame, size without it: the same measures that move() and resize() take in
    // restoreGeometry.
    SONST.FensterTop = y();
    SONST.FensterLeft = x();
    SONST.FensterHeight = height();
    SONST.FensterWidth = width();
    // Writes the form that restoreScanMode compares with.
    auto flag = [](bool checked) { return checked ? QByteArray("1") : QByteArray("0"); };
    const ScanModeOptions options = settingsView->scanModeOptions();
    SONST.Scanmodus = flag(CheckScanmodus->isChecked());
    SONST.ScanmodEinstellungen = flag(options.einstellungen);
    SONST.ScanmodAbmelden = flag(options.abmelden);
    SONST.ScanmodLager = flag(options.lager);
    SONSTLISTfromRECORD(SONST, SONSTLIST);
    // A failure leaves by exception, not by return value, and closeEvent then refuses the close.
    // The log entry below comes after it, so a refused close does not record the end of the
    // program.
    store.saveAdditional(SONSTLIST.text());
    writelogentry(QStringLiteral("Programmende"));
    return true;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_startupFailed) {
        event->accept();
        return;
    }
    try {
        FormCloseQuery();
        event->accept();
    } catch (const BreloError& e) {
        dialogs().error(e.message());
        // The window stays open, so the user can try to close it again.
        event->ignore();
    }
}

void TForm1::FormDestroy()
{
    // Released before the connection it was built on. The next line gives up only this window's
    // share of the connection.
    Manager.reset();
    FConnection.reset();
}
