#pragma once

#include <QString>

class ServerProcess;

// Endpoint address of a running test server, of its default database or of a tenant.
QString endpointOf(const ServerProcess& server, const QString& tenant = QString());

// Fills a database of the server with a small warehouse: three shelf locations,
// two warehouses, one member of staff, three articles, two goods receipts, two
// orders and six movements (IDs 1 to 6). False when a statement failed.
bool fillWarehouse(ServerProcess& server, const QString& tenant = QString());

// Account of the test server's read-write and read-only database users.
inline const QString kWriterUser = QStringLiteral("dbuser");
inline const QString kWriterPassword = QStringLiteral("quellbox");
inline const QString kReaderUser = QStringLiteral("leser");
inline const QString kReaderPassword = QStringLiteral("nurlesen");
