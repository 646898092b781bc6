/*
 * Turns the texts of the settings view into a server address and a storable row, without touching
 * widgets or the store. The functions keep no state; a tenant should pass tidiedTenant() and then
 * validTenant() before it reaches serverAddress(), which does not check it.
 */
#include "config/serversettings.h"

#include "common/text.h"

namespace {

const QString kHttp = QStringLiteral("http://");
const QString kHttps = QStringLiteral("https://");
const QString kRemotePath = QStringLiteral("/dizuzaveriz/remotedb");

} // namespace

QString protocolPrefix(int entry)
{
    if (entry == 0)
        return kHttp;
    if (entry == 1)
        return kHttps;
    return QString();
}

std::optional<int> protocolEntry(const QString& prefix)
{
    if (prefix == kHttp)
        return 0;
    if (prefix == kHttps)
        return 1;
    return std::nullopt;
}

QString tidiedTenant(const QString& text)
{
    return trimBlanks(lowerAsciiLetters(text));
}

QString validTenant(const QString& text)
{
    // Case counts here: "M01" gives the empty text unless tidiedTenant() has made it "m01" first.
    return text.isEmpty() || text.startsWith(QLatin1Char('m')) ? text : QString();
}

QString serverAddress(const ServerAddressParts& parts)
{
    if (parts.prefix.isEmpty() || parts.host.isEmpty())
        return QString();
    // Host " lager ", port "8080" and tenant "m01" put "lager:8080/m01" between the prefix and the
    // remote path.
    QString address = parts.prefix + trimBlanks(parts.host);
    const QString port = trimBlanks(parts.port);
    if (!port.isEmpty())
        address += QLatin1Char(':') + port;
    if (!parts.tenant.isEmpty())
        address += QLatin1Char('/') + parts.tenant;
    return address + kRemotePath;
}

std::optional<bool> automaticLoginTicked(const QString& flag)
{
    if (flag == QLatin1String("1"))
        return true;
    if (flag == QLatin1String("0"))
        return false;
    return std::nullopt;
}

LocalSysdatRow serverAndUserRow(const QString& prefix, const ServerUserEntries& entries)
{
    LocalSysdatRow row;
    row.HostPrefix = prefix;
    row.Host = trimBlanks(entries.host);
    row.HostPort = trimBlanks(entries.port);
    row.RemoteDbUser = trimBlanks(entries.remoteDbUser);
    row.RemoteDbPassword = trimBlanks(entries.remoteDbPassword);
    row.Personalnummer = trimBlanks(entries.personalnummer);
    row.LoginName = trimBlanks(entries.loginName);
    row.LoginPassword = trimBlanks(entries.loginPassword);
    // An empty tenant becomes a value that is present but empty, so the store receives no NULL
    // from here.
    row.InstanzID = trimBlanks(entries.tenant);
    row.AutomatischeAnmeldung =
        entries.automatischAnmelden ? QStringLiteral("1") : QStringLiteral("0");
    return row;
}
