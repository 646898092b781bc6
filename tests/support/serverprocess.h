#pragma once

#include "hostprogram.h"

#include <QJsonObject>
#include <QString>

// A real brelolager-server on a free loopback port, prepared in a folder of the test's own:
// read-write user "dbuser"/"quellbox", read-only user "leser"/"nurlesen", an empty warehouse
// database as the default tenant and another as tenant "mandant01".
class ServerProcess
{
public:
    enum class Engine
    {
        Sqlite,
        PostgreSql // two fresh databases in the tests' private cluster (tests/support/pgcluster.sh)
    };
    // The engine the test runs on: PostgreSQL when BRELO_TEST_ENGINE is "postgresql" (CTest
    // runs such tests a second time that way), else SQLite.
    static Engine engineUnderTest();

    // Prepares a fresh server in `dir`: a configuration whose listen address is 127.0.0.1:0, one
    // read-write database user "dbuser" / "quellbox", one read-only user "leser" / "nurlesen",
    // an EMPTY warehouse database (schema only) as the default tenant, and a second empty
    // database as tenant "mandant01".
    explicit ServerProcess(const QString& dir, Engine engine = engineUnderTest());
    // Another server in `dir` on the same databases as `other` (PostgreSQL: servers keep no
    // state, so any number of them serve one database).
    ServerProcess(const QString& dir, const ServerProcess& other);
    // A server in `dir` on two PostgreSQL databases given by their connection strings (the
    // default tenant's and mandant01's), which get the warehouse schema.
    ServerProcess(const QString& dir, const QString& defaultDatabase,
                  const QString& tenantDatabase);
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
    // The SQLite file, or the PostgreSQL connection string.
    QString databasePath(const QString& tenant = QString()) const;
    Engine engine() const { return m_engine; }
    QString configPath() const;
    // Sets the configuration's limits (before start()); false when the file cannot be rewritten.
    bool setLimits(const QJsonObject& limits);
    // Makes it speak HTTPS only, with this PEM certificate and key (before start()).
    bool setTls(const QString& certificate, const QString& key);
    QString serverLog() const; // what the server wrote to stderr so far
    qint64 processId() const;

private:
    void createDatabases();
    void writeConfig();
    QString hostDatabase(const QString& database) const; // as the server is to open it
    bool setConfigValue(const QString& name, const QJsonValue& value);

    QString m_dir;
    Engine m_engine = Engine::Sqlite;
    QString m_databases[2]; // default tenant, mandant01
    QString m_host;
    int m_port = 0;
    mutable HostProgram m_process;
};

// A PostgreSQL cluster of a test's own (tests/support/pgcluster.sh) on a free loopback port,
// for restarts and failovers that must not touch the cluster the other tests share. Stopped and
// removed when destroyed.
class PostgresCluster
{
public:
    explicit PostgresCluster(const QString& dir);
    // A streaming standby of `primary`, which then waits for it on every commit.
    PostgresCluster(const QString& dir, const PostgresCluster& primary);
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool running() const { return m_running; }
    int port() const;
    // A new database; its connection string.
    QString createDatabase() const;
    bool restart(); // stops it (fast: sessions are ended) and starts it again on its port
    bool halt();    // stops it (fast) for good
    bool promote(); // a standby becomes the primary

private:
    QString m_dir;
    bool m_running = false;
};
