#pragma once

#include <QString>

class RemoteDataset;

// The member of staff who is logged in; every value is empty when nobody is.
struct LoggedInUser
{
    QString Personalnummer;
    QString LoginName;
    QString Schreibzeichen;
    QString Nachname;
    QString Vorname;
};

// Checks a login name and password against the staff table through the login
// statement, both exactly as entered. Empties `user` first; fills it and
// returns true when exactly one member of staff matches. Nothing is asked of
// the server when either text is empty. Errors of the server are thrown.
bool checkLogin(RemoteDataset& xdsCheckAnmeldung, const QString& benutzername,
                const QString& passwort, LoggedInUser& user);

// The text of the logged-in line at the foot of the menu.
QString loggedInLabelText(const LoggedInUser& user);
