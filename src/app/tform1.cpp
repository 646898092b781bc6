#include "app/tform1.h"

#include "booking/bookingviews.h"
#include "booking/recentmovements.h"
#include "booking/richtextlist.h"
#include "common/dialogs.h"
#include "common/errors.h"
#include "common/guarded.h"
#include "common/scaledlayout.h"
#include "common/text.h"
#include "config/localsettingsstore.h"
#include "config/settingsview.h"
#include "info/infoviews.h"
#include "log/activitylog.h"
#include "login/loginview.h"
#include "remote/movementmanager.h"
#include "remote/tdm2.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTabBar>

namespace {

constexpr QSize kDesignSize(1000, 600);
constexpr int kMenuWidth = 177;
constexpr QSize kPageSize(kDesignSize.width() - kMenuWidth, kDesignSize.height());

const QString kNichtAngemeldet = QStringLiteral("nicht angemeldet");
const QString kRemotePath = QStringLiteral("/dizuzaveriz/remotedb");

QString makeFolder(const QString& parent, const QString& name)
{
    const QString path = QDir(parent).filePath(name);
    // A folder that cannot be made is not reported; later access in it fails.
    QDir().mkpath(path);
    return path;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // FormCreate: the line form of the additional settings uses "|".
    SONSTLIST.setNameValueSeparator(QLatin1Char('|'));

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("BreloLager Version 1.5.3.0"));
    // The design sizes of the views are laid out for a 12-pixel font.
    QFont baseFont = font();
    baseFont.setPixelSize(12);
    setFont(baseFont);
    resize(kDesignSize);

    buildMenuColumn();
    buildViews();

    auto* layout = new ScaledLayout(this, kDesignSize);
    layout->addWidget(Layout1, QRect(0, 0, kMenuWidth, kDesignSize.height()));
    layout->addWidget(TabControl1, QRect(QPoint(kMenuWidth, 0), kPageSize));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
}

TForm1::~TForm1()
{
    FormDestroy();
}

void TForm1::buildMenuColumn()
{
    Layout1 = new QWidget(this);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    auto* layout = new ScaledLayout(Layout1, QSize(kMenuWidth, kDesignSize.height()));

    Label2 = new QLabel(QStringLiteral("Menü"), Layout1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    QFont headingFont = Label2->font();
    headingFont.setPointSize(14);
    Label2->setFont(headingFont);
    layout->addWidget(Label2, QRect(0, 0, kMenuWidth, 30));

    constexpr int kMargin = 3;
    constexpr int kButtonHeight = 44;
    int y = 30;
    auto addButton = [&](const char* name, const QString& text, bool toggle) {
        auto* button = new QPushButton(text, Layout1);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(toggle);
        // Menu buttons are not in the tab order and never take the focus from a field.
        button->setFocusPolicy(Qt::NoFocus);
        y += kMargin;
        layout->addWidget(button, QRect(kMargin, y, kMenuWidth - 2 * kMargin, kButtonHeight));
        y += kButtonHeight;
        return button;
    };
    btnAnRegalplatz = addButton("btnAnRegalplatz", QStringLiteral("... an Regalplatz"), true);
    btnVonRegalplatz = addButton("btnVonRegalplatz", QStringLiteral("... von Regalplatz"), true);
    btnUmlagern = addButton("btnUmlagern", QStringLiteral("Umlagern"), true);
    btnRegalplatzBestand =
        addButton("btnRegalplatzBestand", QStringLiteral("Regalplatz-Bestand"), true);
    btnInfo = addButton("btnInfo", QStringLiteral("Infos abrufen"), true);
    btnEinstellungen = addButton("btnEinstellungen", QStringLiteral("Einstellungen"), true);
    btnAbmelden = addButton("btnAbmelden", QStringLiteral("Abmelden"), true);
    Button2 = addButton("Button2", QStringLiteral("Programm verlassen"), false);

    CheckScanmodus = new QCheckBox(QStringLiteral("Scan-Modus"), Layout1);
    CheckScanmodus->setObjectName(QStringLiteral("CheckScanmodus"));
    layout->addWidget(CheckScanmodus, QRect(kMargin, y + 20, kMenuWidth - 2 * kMargin, 20));

    labelangemeldet = new QLabel(QStringLiteral("labelangemeldet"), Layout1);
    labelangemeldet->setObjectName(QStringLiteral("labelangemeldet"));
    labelangemeldet->setWordWrap(true);
    layout->addWidget(labelangemeldet,
                      QRect(kMargin, kDesignSize.height() - 50, kMenuWidth - 2 * kMargin, 50));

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
    connect(CheckScanmodus, &QCheckBox::toggled, this, guarded([this] { CheckScanmodusChange(); }));
}

QWidget* TForm1::addPage(const char* objectName, const QString& title, QWidget* content)
{
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(objectName));
    auto* layout = new ScaledLayout(page, kPageSize);
    layout->addWidget(content, QRect(QPoint(0, 0), kPageSize));

    auto* heading = new QLabel(title, page);
    heading->setObjectName(QLatin1String(objectName) + QStringLiteral("Titel"));
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPointSize(16);
    heading->setFont(font);
    layout->addWidget(heading, QRect(0, 5, kPageSize.width(), 22));

    TabControl1->addTab(page, title);
    return page;
}

void TForm1::setDataModule(TDM2* dataModule)
{
    DM2 = dataModule;
    infoView->setDataModule(dataModule);
    shelfStockView->setDataModule(dataModule);
}

void TForm1::buildViews()
{
    TabControl1 = new QTabWidget(this);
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

    connect(TabControl1, &QTabWidget::currentChanged, this,
            guarded([this] { TabControl1Change(); }));

    // The booking views read what they share at the moment of use.
    BookingContext booking;
    booking.dataModule = [this] { return DM2; };
    booking.manager = [this] { return Manager.get(); };
    booking.schreibzeichen = [this] { return CurrentSchreibzeichen; };
    booking.scanMode = [this] { return CheckScanmodus->isChecked(); };
    booking.skipWarehouseInScanMode = [this] {
        return settingsView->checkScanModLager->isChecked();
    };
    booking.holeletztebewegungen = [this](const QString& zielliste) {
        holeletztebewegungen(zielliste);
    };
    putAwayView->setContext(booking);
    removalView->setContext(booking);
    relocationView->setContext(booking);
    infoView->setActiveMovementReport(&ActiveMovementReport);
    infoView->setLogger([this](const QString& entry) { writelogentry(entry); });
    connect(shelfStockView, &ShelfStockView::returnHandled, this, [this] { enableTimer1(); });
    connect(settingsView->btnUebernehmen, &QPushButton::clicked, this,
            guarded([this] { btnUebernehmenClick(); }));
    connect(settingsView->comboStandardLager, &PopupNotifyingComboBox::popupClosed, this,
            guarded([this] { comboStandardLagerClosePopup(); }));
    connect(loginView->btnAnmelden1, &QPushButton::clicked, this,
            guarded([this] { btnAnmelden1Click(); }));
    connect(loginView, &LoginView::passwordExited, this,
            guarded([this] { edtBenutzerpasswortExit(); }));
}

void TForm1::writelogentry(const QString& entryText)
{
    ::writelogentry(LogFolder, entryText);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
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

    writelogentry(QStringLiteral("Programmstart"));

    try {
        LocalSettingsStore store(LocalDatabasePath);
        if (!store.fileExists())
            store.create();
        if (!store.fileExists())
            return;

        SONSTleeren(SONST);
        SONSTLISTfromRECORD(SONST, SONSTLIST);
        store.ensureDefaultRow(SONSTLIST.text());

        TabControl1->tabBar()->hide();

        loadbasicsettings();
    } catch (const BreloError& e) {
        m_startupFailed = true;
        dialogs().error(e.message());
        return;
    }

    restoreGeometryAndScanMode();
}

void TForm1::restoreGeometryAndScanMode()
{
    try {
        move(x(), SONST.FensterTop);
        move(SONST.FensterLeft, y());
        resize(width(), SONST.FensterHeight);
        resize(SONST.FensterWidth, height());

        CheckScanmodus->setChecked(SONST.Scanmodus == "1");
        settingsView->checkScanModEinstellungen->setChecked(SONST.ScanmodEinstellungen == "1");
        settingsView->checkScanModAbmelden->setChecked(SONST.ScanmodAbmelden == "1");
        settingsView->checkScanModLager->setChecked(SONST.ScanmodLager == "1");
        clearbuttons();
    } catch (const BreloError&) {
        // The window keeps what was already applied.
    }
}

void TForm1::loadLocalSettings()
{
    LocalSettingsStore store(LocalDatabasePath);
    const LocalSysdatRow row = store.load();

    ServerPrefix = row.HostPrefix;
    if (row.HostPrefix == QLatin1String("http://"))
        settingsView->comboSSL->setCurrentIndex(0);
    else if (row.HostPrefix == QLatin1String("https://"))
        settingsView->comboSSL->setCurrentIndex(1);
    settingsView->edtHost->setText(row.Host);
    settingsView->edtPort->setText(row.HostPort);
    const QString mandant = row.InstanzID.value_or(QString());
    settingsView->edtMandant->setText(
        mandant.isEmpty() || mandant.startsWith(QLatin1Char('m')) ? mandant : QString());
    settingsView->edtremotedbbenutzer->setText(row.RemoteDbUser);
    settingsView->edtremotedbpasswort->setText(row.RemoteDbPassword);
    settingsView->edtPersonalnummer->setText(row.Personalnummer);
    settingsView->edtbenutzer->setText(row.LoginName);
    settingsView->edtpasswort->setText(row.LoginPassword);
    AutoLoginFlag = row.AutomatischeAnmeldung;
    if (AutoLoginFlag == QLatin1String("0"))
        settingsView->checkautomatischanmelden->setChecked(false);
    else if (AutoLoginFlag == QLatin1String("1"))
        settingsView->checkautomatischanmelden->setChecked(true);

    SONSTLIST.setText(row.SonstigeSettings);
    try {
        SONSTLISTtoRECORD(SONSTLIST, SONST);
    } catch (const ConversionError& e) {
        throw StoreError(
            QStringLiteral("Die Zusatzeinstellungen in der lokalen Einstellungsdatenbank %1 "
                           "sind beschädigt: %2")
                .arg(QDir::toNativeSeparators(LocalDatabasePath), e.message()));
    }
}

QString TForm1::makeserveruri()
{
    if (ServerPrefix.isEmpty())
        return QString();
    if (settingsView->edtHost->text().isEmpty())
        return QString();

    QString address = ServerPrefix + trimBlanks(settingsView->edtHost->text());
    const QString port = trimBlanks(settingsView->edtPort->text());
    if (!port.isEmpty())
        address += QLatin1Char(':') + port;

    QLineEdit* edtMandant = settingsView->edtMandant;
    edtMandant->setText(trimBlanks(lowerAsciiLetters(edtMandant->text())));
    const QString tenant = trimBlanks(edtMandant->text());
    if (!tenant.isEmpty() && !tenant.startsWith(QLatin1Char('m')))
        edtMandant->clear();
    Mandant = edtMandant->text();

    if (!Mandant.isEmpty())
        address += QLatin1Char('/') + Mandant;
    return address + kRemotePath;
}

void TForm1::setServerAccount(RemoteConnection& remote)
{
    if (settingsView->comboSSL->currentIndex() == 0)
        ServerPrefix = QStringLiteral("http://");
    else if (settingsView->comboSSL->currentIndex() == 1)
        ServerPrefix = QStringLiteral("https://");
    remote.setServerAddress(makeserveruri());
    remote.setUserName(trimBlanks(settingsView->edtremotedbbenutzer->text()));
    remote.setPassword(trimBlanks(settingsView->edtremotedbpasswort->text()));
}

std::shared_ptr<RemoteConnection> TForm1::makedbconnection()
{
    auto connection = std::make_shared<RemoteConnection>();
    connection->setServerAddress(makeserveruri());
    connection->setPassword(settingsView->edtremotedbpasswort->text());
    connection->setUserName(settingsView->edtremotedbbenutzer->text());
    return connection;
}

void TForm1::loadbasicsettings()
{
    RemoteConnection& remote = DM2->RemoteDBDatabase1;
    remote.setConnected(false);
    setbuttons(true);

    loadLocalSettings();

    remote.setConnected(false);
    setServerAccount(remote);

    try {
        remote.setConnected(true);

        RemoteDataset& lager = DM2->XDSLager;
        lager.close();
        lager.open();
        QComboBox* combo = settingsView->comboStandardLager;
        combo->clear();
        for (lager.first(); !lager.eof(); lager.next())
            combo->addItem(lager.fieldText(QStringLiteral("Lager")));
        lager.close();

        const QString standardLager = settingsText(SONST.StandardLager);
        int selected = -1;
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).compare(standardLager, Qt::CaseInsensitive) == 0) {
                selected = i;
                break;
            }
        }
        combo->setCurrentIndex(selected);

        autoLogin();

        FConnection = makedbconnection();
        Manager = std::make_unique<MovementManager>(FConnection);
    } catch (const RemoteError&) {
        selectPage(TabItemEinstellungen);
    }
}

void TForm1::autoLogin()
{
    if (AutoLoginFlag == QLatin1String("0")) {
        selectPage(TabItemAnmeldung);
    } else if (AutoLoginFlag == QLatin1String("1")) {
        if (checkanmeldung(settingsView->edtbenutzer->text(), settingsView->edtpasswort->text())) {
            setbuttons(false);
            selectPage(TabItemInfo);
        } else {
            selectPage(TabItemAnmeldung);
            loginView->edtBenutzername->setFocus();
        }
    }
}

void TForm1::selectPage(QWidget* page)
{
    // A change of the active page raises the view entry; the same page raises nothing.
    TabControl1->setCurrentWidget(page);
}

void TForm1::setbuttons(bool abmelden)
{
    for (QPushButton* button : {btnUmlagern, btnAnRegalplatz, btnVonRegalplatz, btnInfo})
        button->setEnabled(!abmelden);
}

void TForm1::clearbuttons()
{
    for (QPushButton* button : {btnUmlagern, btnAnRegalplatz, btnVonRegalplatz,
                                btnRegalplatzBestand, btnInfo, btnEinstellungen, btnAbmelden})
        button->setChecked(false);
    btnEinstellungen->setEnabled(true);
    btnAbmelden->setEnabled(true);
    if (CheckScanmodus->isChecked()) {
        if (settingsView->checkScanModEinstellungen->isChecked())
            btnEinstellungen->setEnabled(false);
        if (settingsView->checkScanModAbmelden->isChecked())
            btnAbmelden->setEnabled(false);
    }
}

void TForm1::menuButtonClick(QPushButton* button, QWidget* page)
{
    clearbuttons();
    button->setChecked(true);
    selectPage(page);
}

void TForm1::CheckScanmodusChange()
{
    clearbuttons();
}

void TForm1::Button2Click()
{
    close();
}

void TForm1::TabControl1Change()
{
    DM2->XDSLager.close();
    DM2->XDSRegalplaetze.close();
    DM2->XDSLetzteBewegungen.close();

    QWidget* page = TabControl1->currentWidget();
    if (page == TabItemAnRegalplatz) {
        putAwayView->enterView(SONST.StandardLager.isEmpty() ? QString()
                                                             : settingsText(SONST.StandardLager));
    } else if (page == TabItemVonRegalplatz) {
        removalView->enterView();
    } else if (page == TabItemUmlagern) {
        relocationView->enterView();
    } else if (page == TabItemAnmeldung) {
        labelangemeldet->setText(kNichtAngemeldet);
        loginView->edtBenutzername->setFocus();
    } else if (page == TabItemRegalplatzBestand) {
        shelfStockView->edtRegalplatzAnzeige->setFocus();
        shelfStockView->labelergebnis->setText(
            QStringLiteral("Bitte Suchbegriff eintragen und <RETURN> oder Scannen"));
    }

    // Paint the new view before returning; keys typed meanwhile stay queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::enableTimer1()
{
    if (!Timer1->isActive())
        Timer1->start();
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    shelfStockView->edtRegalplatzAnzeige->setFocus();
}

RichTextList* TForm1::recentMovementsPanel(const QString& name) const
{
    if (name == QLatin1String("BewList1"))
        return putAwayView->BewList1;
    if (name == QLatin1String("BewList2"))
        return removalView->BewList2;
    if (name == QLatin1String("BewList3"))
        return relocationView->BewList3;
    return nullptr;
}

void TForm1::holeletztebewegungen(const QString& zielliste)
{
    RemoteDataset& movements = DM2->XDSLetzteBewegungen;
    movements.close();
    movements.open();
    if (RichTextList* panel = recentMovementsPanel(zielliste))
        fillRecentMovementsPanel(*panel, movements);
}

bool TForm1::checkanmeldung(const QString& benutzername, const QString& passwort)
{
    CurrentPersonalnummer.clear();
    CurrentLoginName.clear();
    CurrentSchreibzeichen.clear();
    CurrentNachname.clear();
    CurrentVorname.clear();

    if (benutzername.isEmpty() || passwort.isEmpty())
        return false;

    RemoteDataset& check = DM2->xdsCheckAnmeldung;
    check.close();
    check.setParam(QStringLiteral("PLoginName"), benutzername);
    check.setParam(QStringLiteral("PPassword"), passwort);
    check.open();
    if (check.recordCount() == 0) {
        check.close();
        return false;
    }
    if (check.recordCount() > 1)
        return false;

    CurrentPersonalnummer = check.fieldText(QStringLiteral("Personalnummer"));
    CurrentLoginName = check.fieldText(QStringLiteral("LoginName"));
    CurrentSchreibzeichen = check.fieldText(QStringLiteral("Schreibzeichen"));
    CurrentNachname = check.fieldText(QStringLiteral("Nachname"));
    CurrentVorname = check.fieldText(QStringLiteral("Vorname"));

    setSettingsText(SONST.SPersonalnummer, CurrentPersonalnummer, 10);
    setSettingsText(SONST.SBenutzer, CurrentLoginName, 50);
    setSettingsText(SONST.SSchreibzeichen, CurrentSchreibzeichen, 10);

    check.close();

    labelangemeldet->setText(QStringLiteral("angemeldeter Benutzer: \r\n") + CurrentVorname +
                             QLatin1Char(' ') + CurrentNachname + QStringLiteral(" (") +
                             CurrentSchreibzeichen + QLatin1Char(')'));
    return true;
}

void TForm1::btnAnmelden1Click()
{
    m_loginRunning = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_loginRunning};

    const QString passwort = loginView->edtBenutzerpasswort->text();
    const QString benutzername = loginView->edtBenutzername->text();
    if (checkanmeldung(benutzername, passwort)) {
        setbuttons(false);
        menuButtonClick(btnInfo, TabItemInfo);
    } else {
        dialogs().message(
            QStringLiteral("Anmeldung fehlgeschlagen, bitte prüfen Sie Ihre Eingaben"));
    }
}

void TForm1::edtBenutzerpasswortExit()
{
    // A successful login leaves the login view, which takes the focus from
    // this field; that is no exit that logs in a second time.
    if (!m_loginRunning)
        btnAnmelden1Click();
}

void TForm1::btnAbmeldenClick()
{
    btnAbmelden->setChecked(true);
    CurrentPersonalnummer.clear();
    CurrentLoginName.clear();
    CurrentSchreibzeichen.clear();
    loginView->edtBenutzerpasswort->clear();
    setbuttons(true);
    selectPage(TabItemAnmeldung);
    TabControl1Change();
    loginView->edtBenutzername->repaint();
}

void TForm1::btnUebernehmenClick()
{
    SettingsView* view = settingsView;
    RemoteConnection& remote = DM2->RemoteDBDatabase1;
    remote.setConnected(false);
    setServerAccount(remote);

    bool applied = false;
    try {
        remote.setConnected(true);
        if (!view->checkautomatischanmelden->isChecked() || checkStaffForAutoLogin()) {
            LocalSysdatRow row;
            row.HostPrefix = ServerPrefix;
            row.Host = trimBlanks(view->edtHost->text());
            row.HostPort = trimBlanks(view->edtPort->text());
            row.RemoteDbUser = trimBlanks(view->edtremotedbbenutzer->text());
            row.RemoteDbPassword = trimBlanks(view->edtremotedbpasswort->text());
            row.Personalnummer = trimBlanks(view->edtPersonalnummer->text());
            row.LoginName = trimBlanks(view->edtbenutzer->text());
            row.LoginPassword = trimBlanks(view->edtpasswort->text());
            row.InstanzID = trimBlanks(view->edtMandant->text());
            row.AutomatischeAnmeldung = view->checkautomatischanmelden->isChecked()
                                            ? QStringLiteral("1")
                                            : QStringLiteral("0");
            LocalSettingsStore(LocalDatabasePath).saveServerAndUser(row);
            AutoLoginFlag = row.AutomatischeAnmeldung;

            // Movements must go to the server that the views read.
            remakeSavingConnection();

            dialogs().message(QStringLiteral("Die Einstellungen wurden getestet und übernommen"));
            selectPage(TabItemInfo);
            applied = true;
        }
    } catch (const BreloError&) {
        // Any failure of the connection, the server or the store ends the test.
    }
    if (!applied)
        dialogs().message(QStringLiteral(
            "Verbindung mit diesen Daten nicht möglich, Daten werden nicht übernommen"));
}

bool TForm1::checkStaffForAutoLogin()
{
    SettingsView* view = settingsView;
    RemoteDataset& personal = DM2->XDSPersonal;
    personal.close();
    personal.open();
    struct CloseOnExit
    {
        RemoteDataset& dataset;
        ~CloseOnExit() { dataset.close(); }
    } closeOnExit{personal};

    bool isNumber = false;
    const qlonglong number = view->edtPersonalnummer->text().toLongLong(&isNumber);
    bool found = false;
    if (isNumber) {
        for (personal.first(); !personal.eof(); personal.next()) {
            const QVariant value = personal.fieldValue(QStringLiteral("Personalnummer"));
            if (value.isValid() && value.toLongLong() == number) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        dialogs().message(
            QStringLiteral("Die eingestellte Personalnummer konnte nicht gefunden werden"));
        return false;
    }
    if (personal.fieldText(QStringLiteral("LoginName")) != trimBlanks(view->edtbenutzer->text())) {
        dialogs().message(QStringLiteral("Der Benutzername passt nicht zur Personalnummer"));
        return false;
    }
    if (personal.fieldText(QStringLiteral("Password")) != trimBlanks(view->edtpasswort->text())) {
        dialogs().message(QStringLiteral("Das Passwort ist falsch"));
        return false;
    }
    return true;
}

void TForm1::remakeSavingConnection()
{
    Manager.reset();
    FConnection = makedbconnection();
    Manager = std::make_unique<MovementManager>(FConnection);
}

void TForm1::comboStandardLagerClosePopup()
{
    QComboBox* combo = settingsView->comboStandardLager;
    if (combo->currentIndex() < 0)
        return;
    setSettingsText(SONST.StandardLager, combo->currentText(), 50);
    dialogs().message(settingsText(SONST.StandardLager));
}

bool TForm1::FormCloseQuery()
{
    LocalSettingsStore store(LocalDatabasePath);
    SONST.FensterTop = y();
    SONST.FensterLeft = x();
    SONST.FensterHeight = height();
    SONST.FensterWidth = width();
    auto flag = [](bool checked) { return checked ? QByteArray("1") : QByteArray("0"); };
    SONST.Scanmodus = flag(CheckScanmodus->isChecked());
    SONST.ScanmodEinstellungen = flag(settingsView->checkScanModEinstellungen->isChecked());
    SONST.ScanmodAbmelden = flag(settingsView->checkScanModAbmelden->isChecked());
    SONST.ScanmodLager = flag(settingsView->checkScanModLager->isChecked());
    SONSTLISTfromRECORD(SONST, SONSTLIST);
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
        event->ignore();
    }
}

void TForm1::FormDestroy()
{
    Manager.reset();
    FConnection.reset();
}
