#pragma once

#include "app/tform1.h"
#include "remote/tdm2.h"
#include "support/scripteddialogs.h"
#include "support/tempdocuments.h"

#include "config/localsettingsstore.h"
#include "support/serverprocess.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <memory>

// One run of the program for a test: a window and its data module over the
// test's documents folder, with scripted dialogs.
class AppRun
{
public:
    explicit AppRun(ScriptedDialogs& dialogs);
    ~AppRun();

    // Shows the window, which runs the start-up sequence.
    void start();
    // Closes the window as the user would; true when it closed.
    bool close();

    TForm1& form() { return *m_form; }
    TDM2& dm() { return *m_dm; }

private:
    ScriptedDialogs& m_dialogs;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TDM2> m_dm;
};

// A running server in a temporary folder, with the fixture master data:
// the given warehouses, shelf locations R01..R05, a few articles and staff
// (1000 LoginName/Torwache "Max Muster (MM)", 1001 anna/geheim "Anna Berg (AB)",
// and two rows doppelt/gleich).
class ServerFixture
{
public:
    explicit ServerFixture(const QStringList& warehouses = {"Hauptlager", "Aussenlager"});
    ServerProcess& server() { return *m_server; }
    QString host() const { return m_server->host(); }
    int port() const { return m_server->port(); }
    // Runs SQL on the default database; fails the test on error.
    void exec(const QString& sql);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
};

// The settings a test stores before a start.
struct StoreSetup
{
    QString host = QStringLiteral("127.0.0.1");
    QString port;
    QString tenant;
    QString user = QStringLiteral("dbuser");
    QString password = QStringLiteral("quellbox");
    QString loginName = QStringLiteral("LoginName");
    QString loginPassword = QStringLiteral("Torwache");
    QString autoLogin = QStringLiteral("0");
    QString standardLager = QStringLiteral("[-]");
};
StoreSetup storeFor(const ServerFixture& fixture);
void writeStoreFor(const TempDocuments& docs, const StoreSetup& setup);

// The program started against a fixture server with the given settings, in a
// documents folder of its own and with scripted dialogs.
class StartedApp
{
public:
    explicit StartedApp(const StoreSetup& setup,
                        const std::function<void(AppRun&)>& beforeStart = {});

    TForm1& form() { return run.form(); }
    TDM2& dm() { return run.dm(); }

    TempDocuments docs;
    ScriptedDialogs dialogs;
    AppRun run;
};

// The lines of today's activity log, without their date and time.
QStringList logEntries(const QString& logFolder);

// Runs the sqlcipher or sqlite3 command-line tool on a file; returns stdout+stderr.
QString runSqlTool(const QString& tool, const QString& file, const QString& script);
// Runs SQL on the local settings store with its key.
QString runOnStore(const QString& file, const QString& sql);
