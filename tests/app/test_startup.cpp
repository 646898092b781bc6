/*
 * Checks what starting and closing the program leave behind: the encrypted settings store, the log
 * and the window's state. Most tests start a window over a temporary documents folder, close it or
 * let the start fail, and then read the store and log from disk through separate objects. Several
 * start the program twice on the same folder, so the second run shows what the first one saved.
 * The log doubles as a trace of how far a run got: "Programmstart" alone means that it has not
 * ended properly, "Programmende" follows after a successful close.
 */
#include "appfixture.h"

#include "app/breloapplication.h"
#include "common/errors.h"
#include "common/guarded.h"
#include "config/localsettingsstore.h"
#include "config/settingsview.h"
#include "support/linuxonly.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTabBar>
#include <QTest>

namespace {

// Serves both as the expected content of a new store and as the starting content of prepared ones.
// Each of the 12 lines, the last included, ends with a carriage return and line feed, and the
// whole text is compared exactly.
const QString kDefaultLines =
    QStringLiteral("SPersonalnummer|\r\nSBenutzer|\r\nSSchreibzeichen|\r\n"
                   "FensterTop|10\r\nFensterLeft|10\r\n"
                   "FensterHeight|600\r\nFensterWidth|800\r\n"
                   "StandardLager|[-]\r\nScanmodus|0\r\n"
                   "ScanmodEinstellungen|0\r\nScanmodAbmelden|0\r\n"
                   "ScanmodLager|0\r\n");

// A file that cannot be opened gives an empty array, which differs from the hash of any readable
// file, even an empty one.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Prepares a store without starting the program. The folder has to exist first, because SQLite
// creates a file but not its folders, and the table has to exist before the default row can go in.
void writeStore(const QString& path, const QString& password, const QString& sonstige)
{
    QDir().mkpath(QFileInfo(path).path());
    LocalSettingsStore store(path, password);
    store.create();
    store.ensureDefaultRow(sonstige);
}

} // namespace

// Each test has its own temporary folder and dialogs as locals, declared before the run that uses
// them. Inner blocks end one run before the next starts or the store is read.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void firstStartCreatesFoldersStoreAndDefaults()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        {
            AppRun run(dialogs);
            run.start();
            TForm1& form = run.form();
            QVERIFY(!form.startupFailed());

            QVERIFY(QFileInfo(docs.logFolder()).isDir());
            QVERIFY(QFileInfo(docs.databasePath()).isFile());
            // Only the start is logged while the program runs; the second entry is expected after
            // the close.
            QCOMPARE(logEntries(docs.logFolder()), QStringList{"Programmstart"});

            QCOMPARE(form.windowTitle(), QStringLiteral("BreloLager Version 1.5.3.0"));
            QCOMPARE(form.y(), 10);
            QCOMPARE(form.x(), 10);
            QCOMPARE(form.height(), 600);
            QCOMPARE(form.width(), 800);
            QVERIFY(form.TabControl1->tabBar()->isHidden());
            QCOMPARE(form.TabControl1->currentWidget(), form.TabItemEinstellungen);
            QVERIFY(dialogs.shown.isEmpty());
            // Without a usable server address no connection is made and nobody is logged in, so
            // the label below still shows its design-time text.
            QVERIFY(!form.manager());
            QCOMPARE(form.labelangemeldet->text(), QStringLiteral("labelangemeldet"));

            // The settings view holds the stored defaults.
            SettingsView* view = form.settingsView;
            QCOMPARE(view->comboSSL->currentText(), QStringLiteral("http://"));
            QCOMPARE(view->edtHost->text(), QStringLiteral("IPADRESSE EINTRAGEN"));
            QCOMPARE(view->edtremotedbbenutzer->text(), QStringLiteral("dbuser"));
            QCOMPARE(view->edtPersonalnummer->text(), QStringLiteral("1000"));
            QVERIFY(!view->checkautomatischanmelden->isChecked());
            QCOMPARE(form.settingsView->autoLoginFlag(), QStringLiteral("0"));

            QVERIFY(run.close());
        }

        // Read after the block has ended the run, through a store object of its own, so the values
        // come from the file and not from the window.
        const LocalSysdatRow row = LocalSettingsStore(docs.databasePath()).load();
        QCOMPARE(row.SonstigeSettings, kDefaultLines);
        QCOMPARE(logEntries(docs.logFolder()), (QStringList{"Programmstart", "Programmende"}));

        // Unreadable without the key, readable with it; exactly the default row.
        BRELO_LINUX_ONLY_FROM_HERE("the sqlite3 and sqlcipher shells read the file");
        QVERIFY(runSqlTool(QStringLiteral("sqlite3"), docs.databasePath(),
                           QStringLiteral("SELECT * FROM LOCALSYSDAT;"))
                    .contains(QLatin1String("not a database")));
        // Missing values are printed as NULL to tell them from empty text: the port is an empty
        // string, while InstanzID is really null. The filter keeps the data row and drops other
        // lines the shell may print.
        QCOMPARE(runOnStore(docs.databasePath(),
                            QStringLiteral(".mode list\n.nullvalue NULL\n"
                                           "SELECT ID, HostPrefix, Host, HostPort, RemoteDbUser, "
                                           "RemoteDbPassword, Personalnummer, LoginName, "
                                           "LoginPassword, AutomatischeAnmeldung, InstanzID "
                                           "FROM LOCALSYSDAT;"))
                     .split(QLatin1Char('\n'))
                     .filter(QStringLiteral("1|")),
                 QStringList{"1|http://|IPADRESSE EINTRAGEN||dbuser|quellbox|1000|LoginName|"
                             "Torwache|0|NULL"});
    }

    void demoSettingsOpenTheNewClientOnTheLogin()
    {
        ServerFixture fixture;
        TempDocuments docs;
        // Runs the helper as a process of its own and returns all it printed, with both output
        // channels merged. A timeout or a non-zero exit code puts "failed: " in front, and the
        // caller shows the text when its check fails.
        const auto runHelper = [](int port) {
            QProcess helper;
            helper.setProcessChannelMode(QProcess::MergedChannels);
            helper.start(QStringLiteral(BRELOLAGER_DEMO_SETTINGS),
                         {QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"), QString::number(port)});
            if (!helper.waitForFinished(30000) || helper.exitCode() != 0)
                return QStringLiteral("failed: ") + QString::fromUtf8(helper.readAll());
            return QString::fromUtf8(helper.readAll());
        };
        const QString said = runHelper(fixture.port());
        QVERIFY2(said.contains(QStringLiteral("now names the server")), qPrintable(said));
        // The password of the remote database is written to the store but must not appear in the
        // output.
        QVERIFY(!said.contains(QStringLiteral("quellbox")));

        // The store is the one a first start and "Übernehmen" make: the client connects and
        // asks who logs in.
        const LocalSysdatRow row = LocalSettingsStore(docs.databasePath()).load();
        QCOMPARE(row.SonstigeSettings, kDefaultLines);
        QCOMPARE(row.HostPrefix, QStringLiteral("http://"));
        QCOMPARE(row.Host, QStringLiteral("127.0.0.1"));
        QCOMPARE(row.HostPort, QString::number(fixture.port()));
        QCOMPARE(row.RemoteDbUser, QStringLiteral("dbuser"));
        ScriptedDialogs dialogs;
        {
            AppRun run(dialogs);
            run.start();
            QCOMPARE(run.form().TabControl1->currentWidget(), run.form().TabItemAnmeldung);
            QVERIFY(run.form().manager());
            QVERIFY(run.close());
        }
        QCOMPARE(dialogs.shown, QStringList());

        // A store that names a server already is not touched again.
        QVERIFY2(runHelper(fixture.port() + 1).contains(QStringLiteral("left as it is")),
                 "the second run");
        QCOMPARE(LocalSettingsStore(docs.databasePath()).load().HostPort,
                 QString::number(fixture.port()));
    }

    void closeSavesGeometryAndScanModeForTheNextStart()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        {
            AppRun run(dialogs);
            run.start();
            TForm1& form = run.form();
            // move() takes x before y, so 30 is expected under FensterLeft and 40 under
            // FensterTop. Unequal numbers reveal a swap of the two.
            form.move(30, 40);
            form.resize(700, 500);
            form.CheckScanmodus->setChecked(true);
            // Two options are set and checkScanModEinstellungen stays off, so the next start has
            // to restore each by itself and not all alike.
            form.settingsView->checkScanModAbmelden->setChecked(true);
            form.settingsView->checkScanModLager->setChecked(true);
            QVERIFY(run.close());
        }
        const LocalSysdatRow row = LocalSettingsStore(docs.databasePath()).load();
        QVERIFY(row.SonstigeSettings.contains(QLatin1String("FensterTop|40\r\n")));
        QVERIFY(row.SonstigeSettings.contains(QLatin1String("FensterLeft|30\r\n")));
        QVERIFY(row.SonstigeSettings.contains(QLatin1String("Scanmodus|1\r\n")));
        QVERIFY(row.SonstigeSettings.contains(QLatin1String("ScanmodEinstellungen|0\r\n")));

        AppRun run(dialogs);
        run.start();
        TForm1& form = run.form();
        QCOMPARE(form.pos(), QPoint(30, 40));
        QCOMPARE(form.size(), QSize(700, 500));
        QVERIFY(form.CheckScanmodus->isChecked());
        QVERIFY(!form.settingsView->checkScanModEinstellungen->isChecked());
        QVERIFY(form.settingsView->checkScanModAbmelden->isChecked());
        QVERIFY(form.settingsView->checkScanModLager->isChecked());
        // Scan mode with "Abmelden" disabled by its option.
        QVERIFY(!form.btnAbmelden->isEnabled());
        QVERIFY(form.btnEinstellungen->isEnabled());
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(QLatin1Char('|'))));
    }

    void deletedRowIsAddedAgainExistingRowUntouched()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        {
            AppRun run(dialogs);
            run.start();
            QVERIFY(run.close());
        }
        BRELO_LINUX_ONLY_FROM_HERE("the sqlcipher shell changes the file");
        // Changed from outside between two runs. The next start must take these values over and
        // not write the defaults across them.
        runOnStore(
            docs.databasePath(),
            QStringLiteral("UPDATE LOCALSYSDAT SET Host='lager.example', InstanzID='mandant7';"));
        {
            AppRun run(dialogs);
            run.start();
            QCOMPARE(run.form().settingsView->edtHost->text(), QStringLiteral("lager.example"));
            QCOMPARE(run.form().settingsView->edtMandant->text(), QStringLiteral("mandant7"));
            QVERIFY(run.close());
        }
        // Removes the row but leaves the table, so the start finds a valid store without settings
        // and has to add the default row.
        runOnStore(docs.databasePath(), QStringLiteral("DELETE FROM LOCALSYSDAT;"));
        AppRun run(dialogs);
        run.start();
        QVERIFY(!run.form().startupFailed());
        QCOMPARE(run.form().settingsView->edtHost->text(), QStringLiteral("IPADRESSE EINTRAGEN"));
        // The new row holds no InstanzID at all. The earlier "mandant7" is gone, and the value is
        // null, not an empty string.
        QCOMPARE(LocalSettingsStore(docs.databasePath()).load().InstanzID, std::nullopt);
    }

    void brokenStoreEndsTheProgramAndKeepsTheFile_data()
    {
        // The cases fail at different depths: the key does not fit, the file is no database, the
        // table is missing, or the store can be read but one of its values is not a number.
        QTest::addColumn<QString>("kind");
        QTest::addRow("falsches Passwort") << "password";
        QTest::addRow("beschädigte Datei") << "damaged";
        QTest::addRow("Tabelle fehlt") << "notable";
        QTest::addRow("Fensterwert keine Zahl") << "window";
    }
    void brokenStoreEndsTheProgramAndKeepsTheFile()
    {
        QFETCH(QString, kind);
        TempDocuments docs;
        const QString path = docs.databasePath();
        QDir().mkpath(QFileInfo(path).path());
        if (kind == QLatin1String("password")) {
            writeStore(path, QStringLiteral("anderes"), kDefaultLines);
        } else if (kind == QLatin1String("damaged")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x5a'));
        } else if (kind == QLatin1String("notable")) {
            BRELO_LINUX_ONLY_FROM_HERE("the sqlcipher shell changes the file");
            writeStore(path, QStringLiteral(BRELOLAGER_STORE_PASSWORD), kDefaultLines);
            runOnStore(path, QStringLiteral("DROP TABLE LOCALSYSDAT;"));
        } else {
            QString lines = kDefaultLines;
            // The store itself is intact here; only the text "zehn" in place of 10 keeps the
            // window's position from being read.
            lines.replace(QLatin1String("FensterTop|10"), QLatin1String("FensterTop|zehn"));
            writeStore(path, QStringLiteral(BRELOLAGER_STORE_PASSWORD), lines);
        }
        // Taken after the preparation and before the start, so the comparison below covers exactly
        // what the failed start did to the file.
        const QByteArray before = fileHash(path);

        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        QVERIFY(run.form().startupFailed());
        QCOMPARE(dialogs.errors().size(), 1);
        // The dialog shows the path with the separators of the platform, while Qt uses forward
        // slashes internally.
        QVERIFY2(dialogs.errors().first().contains(QDir::toNativeSeparators(path)),
                 qPrintable(dialogs.errors().first()));
        QCOMPARE(fileHash(path), before);
        QCOMPARE(logEntries(docs.logFolder()), QStringList{"Programmstart"});
    }

    void logIsWrittenBeforeTheStoreIsTouched()
    {
        TempDocuments docs;
        // A file where the store's folder belongs: the store cannot be made.
        QDir().mkpath(docs.breloFolder());
        // A plain file now has the name of the folder, so the folder cannot be created and the
        // start fails before there is a store. The log entry must exist all the same.
        QFile blocker(docs.breloFolder() + QStringLiteral("/Database"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        QVERIFY(run.form().startupFailed());
        QCOMPARE(dialogs.errors().size(), 1);
        QCOMPARE(logEntries(docs.logFolder()), QStringList{"Programmstart"});
    }

    void failedSaveAtCloseKeepsTheWindowOpen()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        QVERIFY(QFile::remove(docs.databasePath()));
        // A folder now stands where the store file was, so the save at close cannot open it. The
        // window has to stay open, with one error shown and no "Programmende" in the log.
        QVERIFY(QDir().mkdir(docs.databasePath()));

        QVERIFY(!run.close());
        QVERIFY(run.form().isVisible());
        QCOMPARE(dialogs.errors().size(), 1);
        QCOMPARE(logEntries(docs.logFolder()), QStringList{"Programmstart"});
    }

    void uncaughtErrorOfAHandlerIsShownAndTheProgramGoesOn()
    {
        ScriptedDialogs dialogs;
        QPushButton button;
        int clicks = 0;
        // Qt does not support exceptions that leave a slot, so guarded() has to catch this one
        // inside the call and turn it into an error dialog.
        connect(&button, &QPushButton::clicked, this, guarded([&clicks] {
            ++clicks;
            throw RemoteError(QStringLiteral("Der Server ist nicht erreichbar"));
        }));
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        // The second click shows that the first error left the button and its handler working.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(dialogs.errors(), (QStringList{"Der Server ist nicht erreichbar",
                                                "Der Server ist nicht erreichbar"}));
    }

    void programmVerlassenClosesTheWindow()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        // The button has to take the same way out as run.close(): the window disappears and the
        // end is logged.
        QTest::mouseClick(run.form().Button2, Qt::LeftButton);
        QVERIFY(!run.form().isVisible());
        QCOMPARE(logEntries(docs.logFolder()), (QStringList{"Programmstart", "Programmende"}));
    }
};

// The tests need the program's own application class, so it is created here before the test
// object, and its remaining arguments are passed on to Qt Test.
int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
