#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>

// What the login view shares with the window, used at the moment of a login.
struct LoginContext
{
    // checkanmeldung: true when the member of staff was accepted and is now logged in.
    std::function<bool(const QString& benutzername, const QString& passwort)> checkanmeldung;
    // After an accepted login: the menu functions that need it are unlocked and
    // the information view is selected, unless a menu selection that left the
    // password field shows its own view.
    std::function<void()> loggedIn;
    // After a refused login: true while the view stays shown, with no menu
    // selection leaving it.
    std::function<bool()> staysShown;
};

// The login view: user name, hidden password and "Anmelden". A badge or a
// scanner sends name, Return, password, Return: Return in the name field moves
// on to the password field; Return in the password field takes the focus away
// from it, and leaving the password field logs in, as "Anmelden" does.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(QWidget* parent = nullptr);

    void setContext(LoginContext context) { m_context = std::move(context); }

    QLineEdit* edtBenutzername;
    QLineEdit* edtBenutzerpasswort;
    QPushButton* btnAnmelden1;

    // Focuses the user name field with its whole text selected, so that the
    // next scan replaces the name instead of being appended to it.
    void focusUserName();
    // Logout empties the password; the name stays for the next login.
    void clearPassword() { edtBenutzerpasswort->clear(); }
    void repaintUserName() { edtBenutzername->repaint(); }

    // The login with the two fields; a refusal shows its message and keeps both texts.
    void btnAnmelden1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Anmelden" or leaving the password field; never again while a login that
    // it started is still running.
    void requestLogin();

    LoginContext m_context;
    bool m_loginRunning = false;
};
