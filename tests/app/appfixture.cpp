/*
 * Provides the surroundings for tests of the whole program: a server with known master data, a
 * settings store in a temporary documents folder, and the window with its data module. A test
 * creates a ServerFixture, derives a StoreSetup from it and passes that to StartedApp, which
 * writes the store before the window is shown. Further helpers read the activity log and run SQL
 * on the store through command-line tools.
 */
#include "appfixture.h"

#include "common/ansi.h"
#include "common/clock.h"
#include "config/sonstigesettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

AppRun::AppRun(ScriptedDialogs& dialogs)
    : m_dialogs(dialogs), m_form(std::make_unique<TForm1>()), m_dm(std::make_unique<TDM2>())
{
    m_form->setDataModule(m_dm.get());
}

AppRun::~AppRun()
{
    if (m_form && m_form->isVisible())
        m_form->hide();
    // The window was given a plain pointer to the data module, so it has to go first. The member
    // order alone would destroy the data module before the window.
    m_form.reset();
    m_dm.reset();
}

void AppRun::start()
{
    m_form->show();
    // After a failed start-up there is no point in waiting for activation. Otherwise the window
    // must be active, since the tests check the focus widget.
    if (!m_form->startupFailed()) {
        // As a window manager would: the shown window becomes the active one.
        QApplication::setActiveWindow(m_form.get());
        if (!QTest::qWaitForWindowActive(m_form.get()))
            qWarning("the window did not become active");
    }
}

bool AppRun::close()
{
    return m_form->close();
}

QStringList logEntries(const QString& logFolder)
{
    QFile file(QDir(logFolder).filePath(Clock::now().toString(QStringLiteral("yyyy_MM_dd")) +
                                        QStringLiteral(".txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    const QStringList lines = fromAnsi(file.readAll()).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        // "dd.MM.yyyy hh:mm:ss text"
        entries << line.section(QLatin1Char(' '), 2);
    }
    return entries;
}

QString runSqlTool(const QString& tool, const QString& file, const QString& script)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, {file});
    process.write(script.toUtf8());
    // End of input makes the tool finish; without it the wait would run to its 30 second limit.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAll());
}

QString runOnStore(const QString& file, const QString& sql)
{
    return runSqlTool(QStringLiteral("sqlcipher"), file,
                      QStringLiteral("PRAGMA key='%1';\nPRAGMA cipher='aes-128-cbc';\n%2\n")
                          .arg(QStringLiteral(BRELOLAGER_STORE_PASSWORD), sql));
}

ServerFixture::ServerFixture(const QStringList& warehouses)
{
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    if (!m_server->start())
        qFatal("brelolager-server did not start: %s", qPrintable(m_server->serverLog()));
    for (const QString& lager : warehouses)
        exec(QStringLiteral("INSERT INTO Lager (Lager) VALUES (N'%1')").arg(lager));
    // Two digits filled with zeros: 1 gives R01, 5 gives R05.
    for (int i = 1; i <= 5; ++i)
        exec(QStringLiteral("INSERT INTO Regalplaetze (Regalplatz) VALUES ('R%1')")
                 .arg(i, 2, 10, QLatin1Char('0')));
    exec(QStringLiteral("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift) VALUES "
                        "('A-100', 'Schraube M4'), ('A-101', 'Mutter M4'), ('B-200', 'Dübel')"));
    // The last two rows share login name and password, so a login with them matches two rows.
    exec(QStringLiteral(
        "INSERT INTO Personal (Personalnummer, Nachname, Vorname, Schreibzeichen, LoginName, "
        "Password, Enabled) VALUES "
        "(1000, 'Muster', 'Max', 'MM', 'LoginName', 'Torwache', 1), "
        "(1001, 'Berg', 'Anna', 'AB', 'anna', 'geheim', 1), "
        "(1002, 'Eins', 'Doppel', 'D1', 'doppelt', 'gleich', 1), "
        "(1003, 'Zwei', 'Doppel', 'D2', 'doppelt', 'gleich', 1)"));
}

// A negative result means failure; qFatal then ends the whole test program, not just one test.
void ServerFixture::exec(const QString& sql)
{
    if (m_server->execute(sql) < 0)
        qFatal("fixture statement failed: %s", qPrintable(sql));
}

StoreSetup storeFor(const ServerFixture& fixture)
{
    StoreSetup setup;
    setup.host = fixture.host();
    setup.port = QString::number(fixture.port());
    return setup;
}

void writeStoreFor(const TempDocuments& docs, const StoreSetup& setup)
{
    QDir().mkpath(QFileInfo(docs.databasePath()).path());
    TSonstigeSettingsR record;
    SONSTleeren(record);
    setSettingsText(record.StandardLager, setup.standardLager, 50);
    SettingsLines lines;
    SONSTLISTfromRECORD(record, lines);

    LocalSettingsStore store(docs.databasePath());
    store.create();
    // The default row has to exist before load() can fetch it; the row is then changed and saved
    // as a whole.
    store.ensureDefaultRow(lines.text());
    LocalSysdatRow row = store.load();
    row.Host = setup.host;
    row.HostPort = setup.port;
    row.InstanzID = setup.tenant;
    row.RemoteDbUser = setup.user;
    row.RemoteDbPassword = setup.password;
    row.LoginName = setup.loginName;
    row.LoginPassword = setup.loginPassword;
    row.AutomatischeAnmeldung = setup.autoLogin;
    store.saveServerAndUser(row);
}

// The members are built in the order docs, dialogs, run, so the dialogs outlive the run that
// refers to them. beforeStart sees a finished window and data module, but the start-up sequence
// has not run yet.
StartedApp::StartedApp(const StoreSetup& setup, const std::function<void(AppRun&)>& beforeStart)
    : run(dialogs)
{
    writeStoreFor(docs, setup);
    if (beforeStart)
        beforeStart(run);
    run.start();
}
