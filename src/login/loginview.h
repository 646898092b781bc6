#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// The login view: user name, hidden password and "Anmelden". Return in
// either field takes the focus away from it; leaving the password field is
// reported, since it logs in.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(QWidget* parent = nullptr);

    QLineEdit* edtBenutzername;
    QLineEdit* edtBenutzerpasswort;
    QPushButton* btnAnmelden1;

signals:
    void passwordExited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
