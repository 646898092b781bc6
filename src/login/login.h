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

// Logout empties what identifies the member of staff; first and last name stay.
void logout(LoggedInUser& user);

// The member of staff for automatic login, checked against the staff rows that
// xdsPersonal reads afresh: the staff number (as typed) must name a row whose
// login name and password equal the given ones once these are trimmed, letter
// case included. Returns the message of the first check that fails, empty when
// all pass. The dataset is closed afterwards; errors of the server are thrown.
QString checkStaffForAutoLogin(RemoteDataset& xdsPersonal, const QString& personalnummer,
                               const QString& loginName, const QString& password);
