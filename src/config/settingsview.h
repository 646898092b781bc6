#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

class RemoteConnection;
class RemoteDataset;
class TDM2;
struct LocalSysdatRow;
struct ServerUserEntries;
struct TSonstigeSettingsR;

// The drop-down list of the default warehouse; tells when its list closes.
class PopupNotifyingComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void hidePopup() override;

signals:
    void popupClosed();
};

// What the settings view shares with the window, read at the moment of use:
// the data module, the local settings store's file, the additional settings
// that take the default warehouse, and what follows a successful apply.
struct SettingsContext
{
    std::function<TDM2*()> dataModule;
    std::function<QString()> localDatabasePath;
    std::function<TSonstigeSettingsR&()> additionalSettings;
    // The values were tested and stored: movements must go to the server that
    // the views read from now on.
    std::function<void()> remakeSavingConnection;
    // After the message that they were taken: the view to work in is shown.
    std::function<void()> applied;
};

// The three options of scan mode, as their check boxes show them.
struct ScanModeOptions
{
    bool einstellungen = false; // checkScanModEinstellungen
    bool abmelden = false;      // checkScanModAbmelden
    bool lager = false;         // checkScanModLager
};

// The settings view: the server address and account, the tenant, the staff
// member for automatic login, the default warehouse and the scan-mode options.
// Its fields are the working copies of the stored values; "Übernehmen" tests
// the server and user values and stores them only when the test passes.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

    void setContext(SettingsContext context) { m_context = std::move(context); }

    // Shows the stored row but its additional settings: the fields, the prefix
    // in force and the automatic login flag.
    void showStoredSettings(const LocalSysdatRow& row);
    // Gives the connection the address and the trimmed account of the fields,
    // with the prefix chosen in the protocol list.
    void setServerAccount(RemoteConnection& remote);
    // The address from the fields; building it tidies the tenant field and
    // sets the tenant in force. Empty without prefix or host.
    QString makeserveruri();
    // A new saving connection, not yet opened, with the same address and
    // trimmed account that the views' connection was given.
    std::shared_ptr<RemoteConnection> makedbconnection();
    // Refills the default-warehouse list from XDSLager (closed afterwards) and
    // selects the first entry equal to the default ignoring case, if any.
    void fillStandardLager(RemoteDataset& lager, const QString& standardLager);

    // The login name and password for automatic login, as their fields hold them.
    QString autoLoginName() const { return edtbenutzer->text(); }
    QString autoLoginPassword() const { return edtpasswort->text(); }
    ScanModeOptions scanModeOptions() const;
    void setScanModeOptions(const ScanModeOptions& options);

    // The prefix in force: the stored one, until a connection is given the
    // account with the prefix of the protocol list.
    const QString& serverPrefix() const { return m_serverPrefix; }
    void setServerPrefix(const QString& prefix) { m_serverPrefix = prefix; }
    // The tenant of the address last built.
    const QString& mandant() const { return m_mandant; }
    // The stored AutomatischeAnmeldung, or the one last applied.
    const QString& autoLoginFlag() const { return m_autoLoginFlag; }

    QComboBox* comboSSL;
    QLineEdit* edtHost;
    QLineEdit* edtPort;
    QLineEdit* edtMandant;
    QLineEdit* edtremotedbbenutzer;
    QLineEdit* edtremotedbpasswort;
    QLineEdit* edtPersonalnummer;
    QLineEdit* edtbenutzer;
    QLineEdit* edtpasswort;
    QCheckBox* checkautomatischanmelden;
    PopupNotifyingComboBox* comboStandardLager;
    QCheckBox* checkScanModEinstellungen;
    QCheckBox* checkScanModAbmelden;
    QCheckBox* checkScanModLager;
    QPushButton* btnUebernehmen;

    // Apply and test; a failure shows its message and stores nothing.
    void btnUebernehmenClick();
    // Leaving the tenant field lowers A to Z and trims it.
    void edtMandantExit();
    // The list closed: a selected warehouse becomes the default at once.
    void comboStandardLagerClosePopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDM2& dm() const;
    ServerUserEntries entries() const;

    SettingsContext m_context;
    QString m_serverPrefix;
    QString m_mandant;
    QString m_autoLoginFlag;
};
