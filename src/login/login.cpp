/*
 * Runs the login statement with the two entered texts as its parameters and copies the staff row
 * into the user only when it is the single match; the label text is built from such a user.
 */
#include "login/login.h"

#include "remote/remotedataset.h"

bool checkLogin(RemoteDataset& check, const QString& benutzername, const QString& passwort,
                LoggedInUser& user)
{
    // Emptied before the first check, so that a failed attempt cannot leave the values of the
    // previous user behind.
    user = LoggedInUser();
    if (benutzername.isEmpty() || passwort.isEmpty())
        return false;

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

    user.Personalnummer = check.fieldText(QStringLiteral("Personalnummer"));
    user.LoginName = check.fieldText(QStringLiteral("LoginName"));
    user.Schreibzeichen = check.fieldText(QStringLiteral("Schreibzeichen"));
    user.Nachname = check.fieldText(QStringLiteral("Nachname"));
    user.Vorname = check.fieldText(QStringLiteral("Vorname"));
    check.close();
    return true;
}

QString loggedInLabelText(const LoggedInUser& user)
{
    return QStringLiteral("angemeldeter Benutzer: \r\n") + user.Vorname + QLatin1Char(' ') +
           user.Nachname + QStringLiteral(" (") + user.Schreibzeichen + QLatin1Char(')');
}
