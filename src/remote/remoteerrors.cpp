/*
 * Turns the ways a call can fail into German texts and error objects: a broken transport, a
 * refusal, an unusable answer or an unconfirmed save. The functions return a text or an error for
 * the caller to throw, except throwRefusal, which throws on every path. That one reads the
 * answer's body first, then handles the statuses that need their own advice, and otherwise joins a
 * lead-in chosen by status with the server's reason.
 */
#include "remote/remoteerrors.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

// throwRefusal deals with 401 and everything below 400 before it asks here, and a 404 arrives only
// together with a server text.
QString refusalText(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("Der Server hat die Anfrage nicht verstanden");
    case 403:
        return QStringLiteral("Der Datenbankbenutzer darf nicht schreiben");
    case 404:
        return QStringLiteral("Mandant oder Adresse auf dem Server unbekannt");
    case 413:
        return QStringLiteral("Die Anfrage oder das Ergebnis ist zu groß");
    case 422:
        return QStringLiteral("Der Server hat die Anweisung abgelehnt");
    case 503:
        return QStringLiteral("Die Datenbank ist belegt oder die Anweisung lief zu lange");
    default:
        // Statuses without their own text split here: 502 is reported as a server error, 409
        // without the stock marker as a refused request.
        if (status >= 500)
            return QStringLiteral("Der Server meldet einen Fehler (HTTP %1)").arg(status);
        return QStringLiteral("Der Server hat die Anfrage abgelehnt (HTTP %1)").arg(status);
    }
}

QString fromUtf8(const std::string& text)
{
    // The length is passed along, so a zero byte inside the text does not cut it short.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

RemoteError unexpectedAnswer(const QString& detail)
{
    return RemoteError(QStringLiteral("Unerwartete Antwort des Servers: %1").arg(detail));
}

RemoteError valueMismatch(const ResultColumn& column)
{
    return unexpectedAnswer(QStringLiteral("Wert der Spalte „%1“ passt nicht zur Art „%2“")
                                .arg(column.name, kindName(column.kind)));
}

QString transportErrorText(httplib::Error error, const QString& address)
{
    QString text;
    switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
        text = QStringLiteral("Der Server ist nicht erreichbar. Bitte Adresse und Netzwerk prüfen "
                              "und erneut versuchen.");
        break;
    case httplib::Error::ConnectionTimeout:
    // Read covers a connection that broke while the answer was awaited as well as a silent server,
    // so both get the same advice.
    case httplib::Error::Read:
        text = QStringLiteral("Der Server antwortet nicht. Bitte Netzwerk prüfen und erneut "
                              "versuchen.");
        break;
    case httplib::Error::Write:
        text = QStringLiteral("Die Anfrage konnte nicht an den Server gesendet werden. Bitte "
                              "Netzwerk prüfen und erneut versuchen.");
        break;
    case httplib::Error::SSLConnection:
        text = QStringLiteral("Die sichere Verbindung zum Server ist fehlgeschlagen. Bitte "
                              "Protokoll und Adresse in den Einstellungen prüfen.");
        break;
    case httplib::Error::SSLLoadingCerts:
        // Returns at once without the address line, because loading the system's certificates
        // fails on the client and checking the address would not help.
        return QStringLiteral(
            "Die vertrauenswürdigen Zertifikate des Systems konnten nicht geladen werden");
    case httplib::Error::SSLServerVerification:
        text = QStringLiteral("Das Zertifikat des Servers ist nicht vertrauenswürdig. Bitte "
                              "die Adresse prüfen oder den Administrator fragen.");
        break;
    default:
        text = QStringLiteral("Fehler bei der Verbindung zum Server (%1). Bitte erneut versuchen.")
                   .arg(QString::fromStdString(httplib::to_string(error)));
        break;
    }
    return text + QLatin1Char('\n') + address;
}

// The promise of no double booking rests on the repeat carrying the same booking key, which the
// server writes once.
QString unconfirmedText(const QString& address)
{
    return QStringLiteral("Die Buchung ist nicht bestätigt. Der Server hat auf das Speichern "
                          "nicht geantwortet. Bitte Netzwerk prüfen und mit unveränderten "
                          "Eingaben erneut „speichern“ drücken – eine schon gespeicherte Buchung "
                          "wird dabei nicht doppelt gebucht.\n") +
           address;
}

void throwRefusal(int status, const std::string& answer, const QString& address)
{
    QString serverText;
    QString code;
    // With false as the third argument a body that is not JSON, such as a proxy's HTML page, gives
    // a discarded value instead of an exception. Both texts then stay empty and the status alone
    // decides.
    const nlohmann::json body = nlohmann::json::parse(answer, nullptr, false);
    if (!body.is_discarded() && body.is_object()) {
        const auto error = body.find("error");
        // The type is checked first because get would throw the JSON library's own exception on a
        // number or an object.
        if (error != body.end() && error->is_string())
            serverText = fromUtf8(error->get<std::string>()).trimmed();
        const auto marker = body.find("code");
        if (marker != body.end() && marker->is_string())
            code = fromUtf8(marker->get<std::string>());
    }
    // Status and code must both match. A 409 with another code falls through to the general
    // refusal at the end.
    if (status == 409 && code == QLatin1String("insufficientStock"))
        throw InsufficientStockError(
            QStringLiteral("Sie versuchen mehr als den Bestand zu entnehmen"));
    if (status == 401)
        throw RemoteError(QStringLiteral("Der Server hat die Anmeldung abgelehnt. Bitte "
                                         "RemoteDB-Benutzer und RemoteDB-Passwort in den "
                                         "Einstellungen prüfen.\n") +
                          address);
    // A 404 without an error text is taken as coming from something other than the warehouse
    // server. One that brings a text goes on to the lead-in about the unknown Mandant or address.
    if (status == 404 && serverText.isEmpty())
        throw RemoteError(QStringLiteral("Unter dieser Adresse antwortet kein Lagerserver. "
                                         "Bitte Host, Port und Mandant in den Einstellungen "
                                         "prüfen.\n") +
                          address);
    // Such a status is no refusal: a redirect with 302 is reported as an unexpected answer, "HTTP
    // 302".
    if (status < 400)
        throw unexpectedAnswer(QStringLiteral("HTTP %1").arg(status));
    // The server's reason follows a German lead-in that says what kind of refusal it is.
    const QString leadIn = refusalText(status);
    // Both parts go into a single arg call, which replaces them in one pass, so a "%1" inside the
    // server's text is left as it is.
    throw RemoteError(serverText.isEmpty() ? leadIn
                                           : QStringLiteral("%1: %2").arg(leadIn, serverText));
}
