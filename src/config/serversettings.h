#pragma once

#include "config/localsettingsstore.h"

#include <QString>

#include <optional>

// The server's address and account and the user for automatic login as the
// settings view holds them, apart from its widgets: how the address is made
// from its parts, what a tenant may be, and the row that the view stores.

// The prefix of entry 0 ("http://") or 1 ("https://") of the protocol list;
// empty for any other entry.
QString protocolPrefix(int entry);
// The entry of the protocol list for a prefix; none for another prefix.
std::optional<int> protocolEntry(const QString& prefix);

// A tenant as leaving its field leaves it: A to Z lowered, then trimmed.
QString tidiedTenant(const QString& text);
// A tenant is empty or begins with a lower-case "m"; any other text gives none.
QString validTenant(const QString& text);

struct ServerAddressParts
{
    QString prefix;
    QString host;
    QString port;
    QString tenant;
};
// The address of the remote warehouse server: the prefix, the trimmed host,
// ":" and the trimmed port when there is one, "/" and the tenant (taken as
// given) when there is one, then the path of the remote database. Empty when
// the prefix or the host is empty; a host of blanks is not empty.
QString serverAddress(const ServerAddressParts& parts);

// "1" ticks the box of automatic login, "0" unticks it; any other flag leaves
// the box as it is.
std::optional<bool> automaticLoginTicked(const QString& flag);

// The server and user values as the settings view's fields hold them.
struct ServerUserEntries
{
    QString host;
    QString port;
    QString tenant;
    QString remoteDbUser;
    QString remoteDbPassword;
    QString personalnummer;
    QString loginName;
    QString loginPassword;
    bool automatischAnmelden = false;
};
// The row that applying the settings stores: the prefix in force, every text
// trimmed, and "1" or "0" for automatic login. SonstigeSettings is not part of it.
LocalSysdatRow serverAndUserRow(const QString& prefix, const ServerUserEntries& entries);
