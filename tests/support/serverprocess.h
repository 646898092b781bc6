#pragma once

#include <QProcess>
#include <QString>

// A real brelolager-server on a free loopback port, prepared in a folder of the test's own:
// read-write user "dbuser"/"quellbox", read-only user "leser"/"nurlesen", an empty warehouse
// database as the default tenant and another as tenant "mandant01".
class ServerProcess
{
public:
    // Prepares a fresh server in `dir`: a configuration whose listen address is 127.0.0.1:0, one
    // read-write database user "dbuser" / "quellbox", one read-only user "leser" / "nurlesen",
    // an EMPTY warehouse database (schema only) as the default tenant, and a second empty
    // database as tenant "mandant01".
    explicit ServerProcess(const QString& dir);
    ~ServerProcess(); // stops the server
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool start();         // starts it, waits for the address line (max 15 s)
    void stop();          // ends it (terminate, wait)
    void kill();          // kill -9 equivalent (QProcess::kill)
    QString host() const; // "127.0.0.1"
    int port() const;
    // Runs SQL (INSERT/UPDATE/DELETE, SQL Server syntax as the server accepts it) on the given
    // tenant's database through the server's execute operation as dbuser; returns rows
    // affected, or -1 on error (and qWarning()s the error). For filling fixtures.
    int execute(const QString& sql, const QString& tenant = QString());
    QString databasePath(const QString& tenant = QString()) const;
    QString configPath() const;
    QString serverLog() const; // what the server wrote to stderr so far

private:
    QString m_dir;
    QString m_host;
    int m_port = 0;
    QProcess m_process;
};
