/*
 * Builds the settings form and moves its values between the widgets, the local store and the
 * remote connection. showStoredSettings() fills the server and user fields from a row; the apply
 * button connects with the entered account and stores the values only once that, and the staff
 * check for automatic login, have succeeded. m_serverPrefix is the protocol in force: it goes into
 * both the address and the stored row, and without it makeserveruri() gives no address. The
 * default warehouse takes another path, from the closing list straight into the additional
 * settings of m_context.
 */
#include "config/settingsview.h"

#include "common/dialogs.h"
#include "common/errors.h"
#include "common/guarded.h"
#include "common/scaledlayout.h"
#include "common/text.h"
#include "config/localsettingsstore.h"
#include "config/serversettings.h"
#include "config/sonstigesettings.h"
#include "login/login.h"
#include "remote/tdm2.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QRegularExpressionValidator>

namespace {

// Positions and sizes are measured in the 823 by 600 design handed to ScaledLayout. A label ends
// at 16 + 140 = 156, four units before the fields begin.
constexpr int kLabelX = 16;
// Wide enough for "Host (IP oder Domain)" also where fonts are fully hinted (FreeType on
// Windows draws it about 4 % wider than fontconfig does on Linux).
constexpr int kLabelWidth = 140;
constexpr int kFieldX = 160;
// The check boxes reach further right than the fields, so that their long
// texts fit beside the box at every size of the window.
constexpr int kCheckWidth = 420;

// The object name equals the name of the member that holds the field, so findChild() and style
// sheets can address it.
QLineEdit* makeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

// The validator stops letters while typing and accepts an empty field; the hint merely asks an
// on-screen keyboard for digits. setText() is not checked by the validator, so a stored value is
// not filtered.
void makeDigitsOnly(QLineEdit* edit)
{
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
}

} // namespace

void PopupNotifyingComboBox::hidePopup()
{
    // Qt also calls this while hiding the widget; only a list that was open closes.
    const bool wasOpen = view() && view()->window()->isVisible();
    // This hides the list, so whether it was open had to be found out before.
    QComboBox::hidePopup();
    // A choice from the list closes it before the combo box takes the chosen
    // entry; tell of the close once the choice has been taken.
    if (wasOpen)
        QMetaObject::invokeMethod(this, &PopupNotifyingComboBox::popupClosed, Qt::QueuedConnection);
}

SettingsView::SettingsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    auto* layout = new ScaledLayout(this, QSize(823, 600));

    comboSSL = new QComboBox(this);
    comboSSL->setObjectName(QStringLiteral("comboSSL"));
    comboSSL->addItems({protocolPrefix(0), protocolPrefix(1)});
    comboSSL->setCurrentIndex(0);

    edtHost = makeEdit(this, "edtHost");
    edtPort = makeEdit(this, "edtPort");
    makeDigitsOnly(edtPort);
    edtPort->setMaxLength(6);
    edtMandant = makeEdit(this, "edtMandant");
    edtremotedbbenutzer = makeEdit(this, "edtremotedbbenutzer");
    edtremotedbpasswort = makeEdit(this, "edtremotedbpasswort");
    edtremotedbpasswort->setEchoMode(QLineEdit::Password);
    edtPersonalnummer = makeEdit(this, "edtPersonalnummer");
    makeDigitsOnly(edtPersonalnummer);
    edtbenutzer = makeEdit(this, "edtbenutzer");
    edtpasswort = makeEdit(this, "edtpasswort");
    edtpasswort->setEchoMode(QLineEdit::Password);
    checkautomatischanmelden =
        makeCheck(this, "checkautomatischanmelden",
                  QStringLiteral("Immer automatisch mit diesem Benutzer anmelden"));
    comboStandardLager = new PopupNotifyingComboBox(this);
    comboStandardLager->setObjectName(QStringLiteral("comboStandardLager"));
    // The only entry until fillStandardLager() clears the list and enters the warehouses.
    comboStandardLager->addItem(QStringLiteral("[-]"));
    comboStandardLager->setCurrentIndex(0);
    checkScanModEinstellungen =
        makeCheck(this, "checkScanModEinstellungen",
                  QStringLiteral("Im Scanmodus Funktion Einstellungen deaktivieren"));
    checkScanModAbmelden = makeCheck(this, "checkScanModAbmelden",
                                     QStringLiteral("Im Scanmodus Funktion Abmelden deaktivieren"));
    checkScanModLager = makeCheck(this, "checkScanModLager",
                                  QStringLiteral("Im Scanmodus Lagerauswahl überspringen"));
    btnUebernehmen = new QPushButton(QStringLiteral("Übernehmen"), this);
    btnUebernehmen->setObjectName(QStringLiteral("btnUebernehmen"));

    // One entry per control, from top to bottom. The order of the table is also the tab order, and
    // a null label leaves the left column empty.
    struct Row
    {
        const char* label;
        QWidget* control;
        int y;
        int width;
        int height;
    };
    const Row rows[] = {
        // Wide enough for "https://" beside the list's arrow at every size.
        {"Protokoll", comboSSL, 35, 90, 27},
        {"Host (IP oder Domain)", edtHost, 64, 297, 27},
        {"Port (normal leer)", edtPort, 93, 73, 27},
        {"Mandant (mandant01)", edtMandant, 123, 297, 27},
        {"RemoteDB-Benutzer", edtremotedbbenutzer, 154, 297, 27},
        {"RemoteDB-Passwort", edtremotedbpasswort, 183, 297, 27},
        {"Personalnummer", edtPersonalnummer, 212, 297, 27},
        {"Benutzername", edtbenutzer, 241, 297, 27},
        {"Passwort", edtpasswort, 270, 297, 27},
        {nullptr, checkautomatischanmelden, 307, kCheckWidth, 19},
        {"Standard-Lager", comboStandardLager, 361, 297, 27},
        {nullptr, checkScanModEinstellungen, 403, kCheckWidth, 19},
        {nullptr, checkScanModAbmelden, 427, kCheckWidth, 19},
        {nullptr, checkScanModLager, 451, kCheckWidth, 19},
        {nullptr, btnUebernehmen, 476, 297, 30},
    };
    QWidget* previous = nullptr;
    for (const Row& row : rows) {
        if (row.label) {
            auto* label = new QLabel(QString::fromUtf8(row.label), this);
            label->setBuddy(row.control);
            layout->addWidget(label, QRect(kLabelX, row.y, kLabelWidth, row.height));
        }
        layout->addWidget(row.control, QRect(kFieldX, row.y, row.width, row.height));
        if (previous)
            setTabOrder(previous, row.control);
        previous = row.control;
    }

    edtMandant->installEventFilter(this);
    connect(btnUebernehmen, &QPushButton::clicked, this,
            guarded([this] { btnUebernehmenClick(); }));
    connect(comboStandardLager, &PopupNotifyingComboBox::popupClosed, this,
            guarded([this] { comboStandardLagerClosePopup(); }));
}

// Needs a context whose data module is already set.
TDM2& SettingsView::dm() const
{
    return *m_context.dataModule();
}

void SettingsView::showStoredSettings(const LocalSysdatRow& row)
{
    // The stored prefix is kept even when the list has no entry for it. The list then keeps its
    // selection, and the stored prefix stays in force until setServerAccount() takes the one
    // selected.
    m_serverPrefix = row.HostPrefix;
    if (const std::optional<int> entry = protocolEntry(row.HostPrefix))
        comboSSL->setCurrentIndex(*entry);
    edtHost->setText(row.Host);
    edtPort->setText(row.HostPort);
    // A tenant that does not begin with "m" is shown as an empty field, and so is NULL.
    edtMandant->setText(validTenant(row.InstanzID.value_or(QString())));
    edtremotedbbenutzer->setText(row.RemoteDbUser);
    edtremotedbpasswort->setText(row.RemoteDbPassword);
    edtPersonalnummer->setText(row.Personalnummer);
    edtbenutzer->setText(row.LoginName);
    edtpasswort->setText(row.LoginPassword);
    // Kept as the stored text, because a flag other than "1" or "0" leaves the box as it is and
    // could not be read back from it.
    m_autoLoginFlag = row.AutomatischeAnmeldung;
    if (const std::optional<bool> ticked = automaticLoginTicked(m_autoLoginFlag))
        checkautomatischanmelden->setChecked(*ticked);
}

QString SettingsView::makeserveruri()
{
    // Without an address the tenant field stays as it is.
    if (m_serverPrefix.isEmpty() || edtHost->text().isEmpty())
        return QString();
    // Writes the result back, so that the field, m_mandant and the address agree: " M01 " becomes
    // "m01", while "lager" leaves the field empty and the address without a tenant.
    edtMandant->setText(validTenant(tidiedTenant(edtMandant->text())));
    m_mandant = edtMandant->text();
    return serverAddress({.prefix = m_serverPrefix,
                          .host = edtHost->text(),
                          .port = edtPort->text(),
                          .tenant = m_mandant});
}

void SettingsView::setServerAccount(RemoteConnection& remote)
{
    // Has to come before makeserveruri(), which builds the address from m_serverPrefix. With
    // nothing selected the index is -1, protocolPrefix() gives an empty text and the earlier
    // prefix stays in force.
    const QString prefix = protocolPrefix(comboSSL->currentIndex());
    if (!prefix.isEmpty())
        m_serverPrefix = prefix;
    remote.setServerAddress(makeserveruri());
    remote.setUserName(trimBlanks(edtremotedbbenutzer->text()));
    remote.setPassword(trimBlanks(edtremotedbpasswort->text()));
}

// Makes a separate connection from the current fields and leaves connecting to the caller. Unlike
// setServerAccount() it does not look at the protocol list but uses the prefix in force. Calling
// it may change the tenant field, since makeserveruri() tidies it.
std::shared_ptr<RemoteConnection> SettingsView::makedbconnection()
{
    auto connection = std::make_shared<RemoteConnection>();
    connection->setServerAddress(makeserveruri());
    connection->setPassword(trimBlanks(edtremotedbpasswort->text()));
    connection->setUserName(trimBlanks(edtremotedbbenutzer->text()));
    return connection;
}

void SettingsView::fillStandardLager(RemoteDataset& lager, const QString& standardLager)
{
    // Closes a dataset that may still be open, so that the names come from a new open().
    lager.close();
    lager.open();
    comboStandardLager->clear();
    for (lager.first(); !lager.eof(); lager.next())
        comboStandardLager->addItem(lager.fieldText(QStringLiteral("Lager")));
    lager.close();

    // The first entry that matches apart from case wins. Qt selects the first entry added to an
    // empty list by itself, so the index is set without a match too: -1 then shows that the stored
    // warehouse is not in the list.
    int selected = -1;
    for (int i = 0; i < comboStandardLager->count(); ++i) {
        if (comboStandardLager->itemText(i).compare(standardLager, Qt::CaseInsensitive) == 0) {
            selected = i;
            break;
        }
    }
    comboStandardLager->setCurrentIndex(selected);
}

ScanModeOptions SettingsView::scanModeOptions() const
{
    // Filled by position, so the order has to follow the fields of ScanModeOptions: einstellungen,
    // abmelden, lager.
    return {checkScanModEinstellungen->isChecked(), checkScanModAbmelden->isChecked(),
            checkScanModLager->isChecked()};
}

void SettingsView::setScanModeOptions(const ScanModeOptions& options)
{
    checkScanModEinstellungen->setChecked(options.einstellungen);
    checkScanModAbmelden->setChecked(options.abmelden);
    checkScanModLager->setChecked(options.lager);
}

// Gives the texts as typed; serverAndUserRow() does the trimming.
ServerUserEntries SettingsView::entries() const
{
    return {.host = edtHost->text(),
            .port = edtPort->text(),
            .tenant = edtMandant->text(),
            .remoteDbUser = edtremotedbbenutzer->text(),
            .remoteDbPassword = edtremotedbpasswort->text(),
            .personalnummer = edtPersonalnummer->text(),
            .loginName = edtbenutzer->text(),
            .loginPassword = edtpasswort->text(),
            .automatischAnmelden = checkautomatischanmelden->isChecked()};
}

void SettingsView::btnUebernehmenClick()
{
    RemoteConnection& remote = dm().RemoteDBDatabase1;
    // The account is exchanged while the connection is down, so that connecting again below tests
    // the new values.
    remote.setConnected(false);
    setServerAccount(remote);

    bool applied = false;
    try {
        remote.setConnected(true);
        QString refusal;
        // The staff data are checked only when they are to be used for automatic login; with the
        // box unticked they are stored without this check. An empty refusal lets the apply go on.
        if (checkautomatischanmelden->isChecked())
            refusal = checkStaffForAutoLogin(dm().XDSPersonal, edtPersonalnummer->text(),
                                             edtbenutzer->text(), edtpasswort->text());
        if (!refusal.isEmpty()) {
            // applied stays false on this path, so the general message at the end follows the
            // refusal.
            dialogs().message(refusal);
        } else {
            // Relies on setServerAccount() having run: it has put the selected protocol into
            // m_serverPrefix and, where an address could be made, the tidied tenant into its
            // field.
            const LocalSysdatRow row = serverAndUserRow(m_serverPrefix, entries());
            // Stored before anything else is told of the new values: when this throws, the flag
            // and the saving connection stay as they were.
            LocalSettingsStore(m_context.localDatabasePath()).saveServerAndUser(row);
            m_autoLoginFlag = row.AutomatischeAnmeldung;
            m_context.remakeSavingConnection();
            dialogs().message(QStringLiteral("Die Einstellungen wurden getestet und übernommen"));
            m_context.applied();
            applied = true;
        }
    } catch (const BreloError&) {
        // Any failure of the connection, the server or the store ends the test.
    }
    if (!applied)
        dialogs().message(QStringLiteral(
            "Verbindung mit diesen Daten nicht möglich, Daten werden nicht übernommen"));
}

void SettingsView::edtMandantExit()
{
    // Tidies only. A tenant that does not begin with "m" stays visible until makeserveruri()
    // empties the field.
    edtMandant->setText(tidiedTenant(edtMandant->text()));
}

void SettingsView::comboStandardLagerClosePopup()
{
    // Nothing is selected when the stored warehouse was not found and none was picked; the setting
    // is then left alone.
    if (comboStandardLager->currentIndex() < 0)
        return;
    // A reference into the additional settings, so the next line changes them in place. This
    // method does not write them to the local store.
    QByteArray& standardLager = m_context.additionalSettings().StandardLager;
    setSettingsText(standardLager, comboStandardLager->currentText(), 50);
    // Shows the text read back from the settings rather than the list's entry, so the user sees
    // what was taken over.
    dialogs().message(settingsText(standardLager));
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // Tidies the tenant when its field loses the focus. The event is not consumed but goes on to
    // the base class, so the line edit still handles it.
    if (watched == edtMandant && event->type() == QEvent::FocusOut)
        edtMandantExit();
    return QWidget::eventFilter(watched, event);
}
