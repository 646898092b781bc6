/*
 * Sets up and runs a server for tests in a directory of its own, with two databases: the default
 * one and that of the tenant "mandant01". Construction writes the configuration and, unless the
 * databases are shared with another server, has the server program create them; start() then
 * launches it and learns its address from the first line it prints. Only after that can execute()
 * send SQL over HTTP. PostgreSQL databases come from a cluster whose port is read from a file, and
 * PostgresCluster manages further clusters through a shell script.
 */
#include "serverprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtDebug>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

// PBKDF2 hashes made once with few iterations, so a fresh server starts and answers fast.
constexpr char kDbUserHash[] =
    "pbkdf2-sha256$1000$YnJlbG8tdGVzdC1zYWx0MQ==$eQAQlSa5QOVti2FH/LsFIJ3UwtPSZLysMdmJKbON+Fg=";
constexpr char kReaderHash[] =
    "pbkdf2-sha256$1000$YnJlbG8tdGVzdC1zYWx0Mg==$QUOLZUlnXLzLCr2DgyAj0dtiZgumAKrPuOKwtHhRRp4=";

QString databaseFile(const QString& tenant)
{
    return tenant.isEmpty() ? QStringLiteral("warehouse.db") : tenant + QStringLiteral(".db");
}

} // namespace

// Any value other than "postgresql", and an unset variable, means SQLite.
ServerProcess::Engine ServerProcess::engineUnderTest()
{
    return qEnvironmentVariable("BRELO_TEST_ENGINE") == QLatin1String("postgresql")
               ? Engine::PostgreSql
               : Engine::Sqlite;
}

namespace {

// A new database in the PostgreSQL cluster on that port; its connection string.
QString createPostgresDatabase(const QString& port)
{
    static int counter = 0;
    // Process id, time and counter keep names apart between test processes and within one, as in
    // t4711_12345678_1. The leading letter and lower case let the name stand unquoted in the SQL
    // and match the one in the connection string.
    const QString name = QStringLiteral("t%1_%2_%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch() % 100000000)
                             .arg(++counter);
    QProcess psql;
    psql.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    psql.setProcessEnvironment(environment);
    // template0 accepts an encoding other than that of the cluster's default template, so UTF8
    // works whatever locale the cluster was made with.
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port,
                QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-q"),
                QStringLiteral("-c"),
                QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name)});
    // A failure is only logged; the connection string is returned in either case.
    if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
        qWarning() << "ServerProcess: cannot create the PostgreSQL database" << name;
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(port, name);
}

// A new database in the tests' private PostgreSQL cluster; its connection string.
QString createPostgresDatabase()
{
    QFile portFile(QStringLiteral(BRELO_PG_CLUSTER_DIR "/port"));
    if (!portFile.open(QIODevice::ReadOnly)) {
        qWarning() << "ServerProcess: no PostgreSQL test cluster in" << BRELO_PG_CLUSTER_DIR;
        return QString();
    }
    return createPostgresDatabase(QString::fromLatin1(portFile.readAll()).trimmed());
}

// True only when the script ended by itself with exit code 0 within three minutes.
bool runClusterScript(const QStringList& arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    // The tests' German locale may not be installed; the cluster's tools do not need it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("sh"),
                 QStringList{QStringLiteral(BRELO_PG_CLUSTER_SCRIPT)} + arguments);
    if (!script.waitForFinished(180000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0) {
        qWarning() << "pgcluster.sh" << arguments << "failed";
        return false;
    }
    return true;
}

} // namespace

ServerProcess::ServerProcess(const QString& dir, Engine engine)
    : m_dir(QDir(dir).absolutePath()), m_engine(engine),
      m_process(QStringLiteral(BRELOLAGER_SERVER_PATH))
{
    QDir().mkpath(m_dir);
    // Index 0 is the default database, index 1 the tenant's; databasePath() and writeConfig() rely
    // on this order.
    for (int i = 0; i < 2; ++i) {
        const QString tenant = i == 0 ? QString() : QStringLiteral("mandant01");
        if (engine == Engine::PostgreSql) {
            m_databases[i] = createPostgresDatabase();
        } else {
            m_databases[i] = QDir(m_dir).filePath(databaseFile(tenant));
            // SQLite keeps its write-ahead log and shared memory beside the database. Left over
            // from an earlier run, they would belong to a file that no longer exists, so they go
            // with it.
            for (const QString& suffix :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(m_databases[i] + suffix);
        }
    }
    createDatabases();
}

// Takes connection strings of databases that already exist, for example from
// PostgresCluster::createDatabase(), so the engine is always PostgreSQL.
ServerProcess::ServerProcess(const QString& dir, const QString& defaultDatabase,
                             const QString& tenantDatabase)
    : m_dir(QDir(dir).absolutePath()), m_engine(Engine::PostgreSql),
      m_process(QStringLiteral(BRELOLAGER_SERVER_PATH))
{
    QDir().mkpath(m_dir);
    m_databases[0] = defaultDatabase;
    m_databases[1] = tenantDatabase;
    createDatabases();
}

// Both databases go to a single run of the server program's create-database command, as arguments
// in the form the host's programs understand. A failure is logged, not returned.
void ServerProcess::createDatabases()
{
    const QStringList databases{m_databases[0], m_databases[1]};
    writeConfig();
    QStringList arguments{QStringLiteral("create-database")};
    for (const QString& database : databases)
        arguments << hostDatabase(database);
    if (HostProgram(QStringLiteral(BRELOLAGER_SERVER_PATH)).run(arguments, 30000) != 0)
        qWarning() << "ServerProcess: create-database failed in" << m_dir;
}

ServerProcess::ServerProcess(const QString& dir, const ServerProcess& other)
    : m_dir(QDir(dir).absolutePath()), m_engine(other.m_engine),
      m_process(QStringLiteral(BRELOLAGER_SERVER_PATH))
{
    QDir().mkpath(m_dir);
    m_databases[0] = other.m_databases[0];
    m_databases[1] = other.m_databases[1];
    writeConfig();
}

void ServerProcess::writeConfig()
{
    // Port 0 lets the system pick a free port, so servers of parallel tests do not collide;
    // start() reads the real one. The user "dbuser" may write, as execute() needs, while "leser"
    // may only read.
    const QJsonObject config{
        {"listen", "127.0.0.1:0"},
        {"database", hostDatabase(m_databases[0])},
        {"tenants", QJsonObject{{"mandant01", hostDatabase(m_databases[1])}}},
        {"users",
         QJsonArray{QJsonObject{{"name", "dbuser"}, {"password", kDbUserHash}, {"readOnly", false}},
                    QJsonObject{{"name", "leser"}, {"password", kReaderHash}, {"readOnly", true}}}},
    };
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(config).toJson()) < 0)
        qWarning() << "ServerProcess: cannot write" << configPath();
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start()
{
    // Calling this on a running server changes nothing, so the port already handed out stays
    // valid.
    if (m_process.running())
        return true;
    // Cleared first, so that after a failed start port() does not give the port of an earlier run.
    m_port = 0;
    if (!m_process.start({QStringLiteral("--config"), HostProgram::hostPath(configPath())},
                         QDir(m_dir).filePath("server.log")))
        return false;
    // The server prints its address once it is ready, so this read is also the wait for readiness.
    const QString line = m_process.readLine(15000).trimmed();
    if (line.isEmpty()) {
        qWarning() << "ServerProcess: no address line;" << serverLog();
        // Ends a server that runs but printed nothing, so that a later start() does not take it
        // for a started one.
        kill();
        return false;
    }
    const int colon = line.lastIndexOf(':');
    m_host = line.left(colon);
    m_port = line.mid(colon + 1).toInt();
    return m_port > 0;
}

void ServerProcess::stop()
{
    // Asks the server to end by itself and uses force only after 15 s without success. With no
    // server running, terminate() returns true at once.
    if (!m_process.terminate(15000))
        kill();
}

void ServerProcess::kill()
{
    m_process.kill();
}

qint64 ServerProcess::processId() const
{
    return m_process.processId();
}

// An SQLite database is a file, whose path must be translated for a program of the host; a
// PostgreSQL connection string is passed as it is.
QString ServerProcess::hostDatabase(const QString& database) const
{
    return m_engine == Engine::Sqlite ? HostProgram::hostPath(database) : database;
}

QString ServerProcess::host() const
{
    return m_host.isEmpty() ? QStringLiteral("127.0.0.1") : m_host;
}

int ServerProcess::port() const
{
    return m_port;
}

// Sends one SQL statement through the running server and returns the number of rows it affected,
// or -1 after logging why there is none. start() must have succeeded, since the port comes from
// it.
int ServerProcess::execute(const QString& sql, const QString& tenant)
{
    httplib::Client client(host().toStdString(), m_port);
    client.set_basic_auth("dbuser", "quellbox");
    client.set_tcp_nodelay(true);
    // A fixture may write tens of thousands of rows, each through the database's triggers: in
    // the sanitizer build that takes longer than the client library's 5 s default.
    client.set_read_timeout(std::chrono::minutes(2));
    // An empty tenant means the default database and adds nothing to the path; "mandant01" gives
    // "/mandant01/dizuzaveriz/remotedb/execute".
    const std::string path = (tenant.isEmpty() ? std::string() : "/" + tenant.toStdString()) +
                             "/dizuzaveriz/remotedb/execute";
    const std::string body = nlohmann::json{{"sql", sql.toStdString()}}.dump();
    const auto result = client.Post(path, body, "application/json");
    if (!result) {
        qWarning() << "ServerProcess::execute: no answer:"
                   << httplib::to_string(result.error()).c_str();
        return -1;
    }
    // With exceptions turned off, a body that is not JSON gives a discarded value, which
    // is_object() below rejects.
    const nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
    if (result->status != 200 || !answer.is_object() || !answer.contains("rowsAffected")) {
        qWarning() << "ServerProcess::execute:" << result->status << result->body.c_str() << "for"
                   << sql;
        return -1;
    }
    return answer["rowsAffected"].get<int>();
}

QString ServerProcess::databasePath(const QString& tenant) const
{
    // Any tenant that is not empty means the second database.
    return m_databases[tenant.isEmpty() ? 0 : 1];
}

QString ServerProcess::configPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("server.json"));
}

bool ServerProcess::setLimits(const QJsonObject& limits)
{
    return setConfigValue(QStringLiteral("limits"), limits);
}

bool ServerProcess::setTls(const QString& certificate, const QString& key)
{
    // The server opens these files itself, so it needs their paths as the host sees them.
    return setConfigValue(QStringLiteral("tls"),
                          QJsonObject{{"certificate", HostProgram::hostPath(certificate)},
                                      {"key", HostProgram::hostPath(key)}});
}

// Replaces one top-level entry of server.json and keeps the others. The constructor must have
// written the file; false when it cannot be read or written.
bool ServerProcess::setConfigValue(const QString& name, const QJsonValue& value)
{
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    // A QFile that is open cannot be opened again, so it is closed before the rewrite.
    file.close();
    config[name] = value;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(config).toJson()) > 0;
}

QString ServerProcess::serverLog() const
{
    // Each start appends to this log, so after a restart it holds the output of earlier runs too.
    QFile file(QDir(m_dir).filePath("server.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

PostgresCluster::PostgresCluster(const QString& dir) : m_dir(QDir(dir).absolutePath())
{
    m_running = runClusterScript({QStringLiteral("start"), m_dir});
}

PostgresCluster::PostgresCluster(const QString& dir, const PostgresCluster& primary)
    : m_dir(QDir(dir).absolutePath())
{
    // The script gets the new directory first, then that of the primary it is to follow, which
    // must already be set up.
    m_running = runClusterScript({QStringLiteral("standby"), m_dir, primary.m_dir});
}

PostgresCluster::~PostgresCluster()
{
    // Runs whatever state the cluster is in, also after halt().
    runClusterScript({QStringLiteral("stop"), m_dir});
}

int PostgresCluster::port() const
{
    // Read anew on each call; 0 when the file cannot be opened, as when the cluster never started.
    QFile file(QDir(m_dir).filePath(QStringLiteral("port")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(file.readAll()).trimmed().toInt();
}

QString PostgresCluster::createDatabase() const
{
    return createPostgresDatabase(QString::number(port()));
}

bool PostgresCluster::restart()
{
    return runClusterScript({QStringLiteral("restart"), m_dir});
}

bool PostgresCluster::halt()
{
    // The cluster counts as running until the script reports success, so a failed halt returns
    // false.
    m_running = !runClusterScript({QStringLiteral("halt"), m_dir});
    return !m_running;
}

bool PostgresCluster::promote()
{
    return runClusterScript({QStringLiteral("promote"), m_dir});
}
