#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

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

// The settings view: the server address and account, the tenant, the staff
// member for automatic login, the default warehouse and the scan-mode options.
// The window fills it from the local settings store and wires its handlers.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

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

    // Leaving the tenant field lowers A to Z and trims it.
    void edtMandantExit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
