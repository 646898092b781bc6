#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// The login view: user name, hidden password and "Anmelden". A badge or a
// scanner sends name, Return, password, Return: Return in the name field moves
// on to the password field; Return in the password field takes the focus away
// from it, and leaving the password field asks for a login, as "Anmelden" does.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(QWidget* parent = nullptr);

    QLineEdit* edtBenutzername;
    QLineEdit* edtBenutzerpasswort;
    QPushButton* btnAnmelden1;

    // Focuses the user name field with its whole text selected, so that the
    // next scan replaces the name instead of being appended to it.
    void focusUserName();

signals:
    // A login is asked for: "Anmelden" or leaving the password field. Never
    // raised again while a login that it started is still running.
    void loginRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requestLogin();

    bool m_loginRunning = false;
};
