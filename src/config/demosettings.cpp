/*
 * Makes the store file if it is missing, gives it its default row and, only while that row still
 * holds the unset host, writes the server's address into it.
 */
#include "config/demosettings.h"

#include "config/localsettingsstore.h"
#include "config/serversettings.h"
#include "config/sonstigesettings.h"

#include <QDir>
#include <QFileInfo>

bool pointNewStoreAtServer(const QString& path, const QString& prefix, const QString& host,
                           const QString& port)
{
    LocalSettingsStore store(path);
    if (!store.fileExists()) {
        // SQLite makes the file but no missing folders, so the path has to exist before create().
        QDir().mkpath(QFileInfo(path).path());
        store.create();
    }
    TSonstigeSettingsR defaults;
    SONSTleeren(defaults);
    SettingsLines lines;
    lines.setNameValueSeparator(QLatin1Char('|'));
    SONSTLISTfromRECORD(defaults, lines);
    store.ensureDefaultRow(lines.text());

    const LocalSysdatRow row = store.load();
    if (row.Host != LocalSettingsStore::unsetHost())
        return false;
    // saveServerAndUser() overwrites all of these columns, so the account that is to stay has to
    // be carried over from the row.
    const ServerUserEntries entries{
        .host = host,
        .port = port,
        .tenant = row.InstanzID.value_or(QString()),
        .remoteDbUser = row.RemoteDbUser,
        .remoteDbPassword = row.RemoteDbPassword,
        .personalnummer = row.Personalnummer,
        .loginName = row.LoginName,
        .loginPassword = row.LoginPassword,
        .automatischAnmelden = automaticLoginTicked(row.AutomatischeAnmeldung).value_or(false)};
    store.saveServerAndUser(serverAndUserRow(prefix, entries));
    return true;
}
