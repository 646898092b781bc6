#include "login/loginview.h"

#include "common/dialogs.h"
#include "common/guarded.h"
#include "common/scaledlayout.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>

LoginView::LoginView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoginView"));
    auto* layout = new ScaledLayout(this, QSize(823, 600));

    auto* labelName = new QLabel(QStringLiteral("Benutzername"), this);
    edtBenutzername = new QLineEdit(this);
    edtBenutzername->setObjectName(QStringLiteral("edtBenutzername"));
    labelName->setBuddy(edtBenutzername);

    auto* labelPassword = new QLabel(QStringLiteral("Passwort"), this);
    edtBenutzerpasswort = new QLineEdit(this);
    edtBenutzerpasswort->setObjectName(QStringLiteral("edtBenutzerpasswort"));
    edtBenutzerpasswort->setEchoMode(QLineEdit::Password);
    labelPassword->setBuddy(edtBenutzerpasswort);

    btnAnmelden1 = new QPushButton(QStringLiteral("Anmelden"), this);
    btnAnmelden1->setObjectName(QStringLiteral("btnAnmelden1"));
    // Reached with Tab and pressed with Return, but a click must not take the
    // focus from the password field first: that would log in once on leaving
    // the field and once more on the click.
    btnAnmelden1->setFocusPolicy(Qt::TabFocus);
    btnAnmelden1->setAutoDefault(true);

    layout->addWidget(labelName, QRect(16, 60, 129, 27));
    layout->addWidget(edtBenutzername, QRect(152, 60, 297, 27));
    layout->addWidget(labelPassword, QRect(16, 95, 129, 27));
    layout->addWidget(edtBenutzerpasswort, QRect(152, 95, 297, 27));
    layout->addWidget(btnAnmelden1, QRect(152, 135, 297, 30));
    setTabOrder(edtBenutzername, edtBenutzerpasswort);
    setTabOrder(edtBenutzerpasswort, btnAnmelden1);

    connect(btnAnmelden1, &QPushButton::clicked, this, &LoginView::requestLogin);
    edtBenutzername->installEventFilter(this);
    edtBenutzerpasswort->installEventFilter(this);
}

void LoginView::focusUserName()
{
    edtBenutzername->setFocus();
    edtBenutzername->selectAll();
}

void LoginView::requestLogin()
{
    // A successful login leaves the login view, which takes the focus from the
    // password field; that is no exit that logs in a second time.
    if (m_loginRunning)
        return;
    m_loginRunning = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_loginRunning};
    guarded([this] { btnAnmelden1Click(); })();
}

void LoginView::btnAnmelden1Click()
{
    const QString passwort = edtBenutzerpasswort->text();
    const QString benutzername = edtBenutzername->text();
    if (m_context.checkanmeldung(benutzername, passwort)) {
        m_context.loggedIn();
    } else {
        dialogs().message(
            QStringLiteral("Anmeldung fehlgeschlagen, bitte prüfen Sie Ihre Eingaben"));
        // The next try, typed or scanned, starts at the name again.
        if (m_context.staysShown())
            focusUserName();
    }
}

bool LoginView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == edtBenutzername)
                edtBenutzerpasswort->setFocus(Qt::TabFocusReason);
            else
                edtBenutzerpasswort->clearFocus();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == edtBenutzerpasswort) {
        // Another window or a dialog taking the focus is no exit of the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            requestLogin();
    }
    return QWidget::eventFilter(watched, event);
}
