/*
 * Checks login data in two ways and keeps the record of who is logged in. checkLogin hands name
 * and password to the server's statement and judges by the number of rows returned, while
 * checkStaffForAutoLogin reads the staff rows and compares them here. Both close the caller's
 * dataset before opening it, so that they work on fresh rows. The LoggedInUser that checkLogin
 * fills is what loggedInLabelText formats and logout partly empties.
 */
#include "login/login.h"

#include "common/text.h"
#include "remote/remotedataset.h"

bool checkLogin(RemoteDataset& check, const QString& benutzername, const QString& passwort,
                LoggedInUser& user)
{
    // Emptied before the first check, so a refused login leaves no values of an earlier user.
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

// Vorname "A", Nachname "B" and Schreibzeichen "C" give "A B (C)" on the second line.
QString loggedInLabelText(const LoggedInUser& user)
{
    return QStringLiteral("angemeldeter Benutzer: \r\n") + user.Vorname + QLatin1Char(' ') +
           user.Nachname + QStringLiteral(" (") + user.Schreibzeichen + QLatin1Char(')');
}

void logout(LoggedInUser& user)
{
    user.Personalnummer.clear();
    user.LoginName.clear();
    user.Schreibzeichen.clear();
}

QString checkStaffForAutoLogin(RemoteDataset& personal, const QString& personalnummer,
                               const QString& loginName, const QString& password)
{
    personal.close();
    personal.open();
    // Closes the dataset on every return below and when an exception passes through, but only
    // after the field comparisons have read the current row.
    struct CloseOnExit
    {
        RemoteDataset& dataset;
        ~CloseOnExit() { dataset.close(); }
    } closeOnExit{personal};

    bool isNumber = false;
    // Compared as a number, so "007" finds 7. Text that is no number gets the same message as an
    // unknown number.
    const qlonglong number = personalnummer.toLongLong(&isNumber);
    bool found = false;
    if (isNumber) {
        for (personal.first(); !personal.eof(); personal.next()) {
            const QVariant value = personal.fieldValue(QStringLiteral("Personalnummer"));
            // An invalid value would convert to 0 and match a typed "0", hence the check first.
            if (value.isValid() && value.toLongLong() == number) {
                found = true;
                // Stops with the cursor on the matching row; the two comparisons after the loop
                // read from it.
                break;
            }
        }
    }
    if (!found)
        return QStringLiteral("Die eingestellte Personalnummer konnte nicht gefunden werden");
    if (personal.fieldText(QStringLiteral("LoginName")) != trimBlanks(loginName))
        return QStringLiteral("Der Benutzername passt nicht zur Personalnummer");
    if (personal.fieldText(QStringLiteral("Password")) != trimBlanks(password))
        return QStringLiteral("Das Passwort ist falsch");
    return QString();
}
