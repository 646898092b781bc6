#pragma once

#include <QString>

// The local settings store of a new installation pointed at a server, as a first start and the
// settings view make it: a store that does not exist yet is made with the row a first start
// writes, and while that row's server is still unset ("IPADRESSE EINTRAGEN") the server's
// protocol, host and port are stored with the row's account as applying the settings stores
// them. A store that names a server is left as it is. Returns whether the store was pointed.
bool pointNewStoreAtServer(const QString& path, const QString& prefix, const QString& host,
                           const QString& port);
