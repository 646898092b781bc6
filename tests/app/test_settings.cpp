/*
 * Tests the settings view with Qt Test, first as a bare widget and then inside a started
 * application with a test server and a local settings store. The widget tests fill fields or a
 * stored row and compare the address, flag and texts that result. The application tests build a
 * ServerFixture first, because storeFor derives the stored settings from it, then start the
 * application and press its buttons. Results are read from the recorded dialogs, the settings
 * database and the server's movement table. Each application test makes its own fixture and
 * application, so the tests do not build on each other's data.
 */
#include "appfixture.h"

#include "app/breloapplication.h"
#include "config/settingsview.h"
#include "remote/artikelregalplatzbewegungen.h"
#include "remote/movementmanager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTcpServer>
#include <QTest>

namespace {

// Ends the message list of each failure row; where a more specific reason is known, that message
// comes before it.
const QString kNotApplied =
    QStringLiteral("Verbindung mit diesen Daten nicht möglich, Daten werden nicht übernommen");
// Compared as the whole list of shown dialogs, so an additional message on the success path also
// fails the test.
const QString kApplied = QStringLiteral("Die Einstellungen wurden getestet und übernommen");

// Returns a heap object without a parent or smart pointer. The tests pass it straight to the
// manager's Save and keep no pointer to it.
TArtikelRegalplatzBewegungen* newMovement(const QString& artikel)
{
    auto* movement = new TArtikelRegalplatzBewegungen;
    movement->setDatumUhrzeit(QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2)));
    movement->setArtikelnummer(artikel);
    movement->setLager(QStringLiteral("Hauptlager"));
    movement->setRegalplatz(QStringLiteral("R01"));
    movement->setNummerkomplett(QString());
    movement->setBenutzer(QStringLiteral("MM"));
    movement->setEingang(1);
    movement->setMenge(3);
    return movement;
}

// Counts over a connection of its own with fixed credentials, so the result does not depend on
// which server the application currently uses. That lets one test look into two servers.
int countRows(ServerFixture& fixture, const QString& artikel)
{
    RemoteConnection connection;
    connection.setServerAddress(QStringLiteral("http://%1:%2/dizuzaveriz/remotedb")
                                    .arg(fixture.host())
                                    .arg(fixture.port()));
    connection.setUserName(QStringLiteral("dbuser"));
    connection.setPassword(QStringLiteral("quellbox"));
    // Fetches one ID per matching row, so a movement stored twice counts as 2 and the comparisons
    // with 1 also detect duplicates.
    const ResultSet result = connection.query(
        QStringLiteral("SELECT ID FROM ArtikelRegalplatzBewegungen WHERE Artikelnummer=:P"),
        {{QStringLiteral("P"), artikel}});
    return int(result.rows.size());
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the suffix _data first to supply
// the rows for the slot of the same name. The names and types in QFETCH must match those given to
// addColumn.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first test, so every QLocale built later without arguments uses German
    // rules, whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // The first four columns are the input; the last two are the expected address and the text
    // left in the tenant field, which the call may rewrite.
    void makeserveruri_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("tenantAfter");

        const QString tail = QStringLiteral("/dizuzaveriz/remotedb");
        // The tenant is trimmed and lowered before use: "  Mandant01 " becomes "mandant01", which
        // is both the path segment and the new field text.
        QTest::addRow("Mandant mit Großbuchstaben und Blanks")
            << "http://"
            << "lager"
            << ""
            << "  Mandant01 "
            << "http://lager/mandant01" + tail << "mandant01";
        // "Firma" contains an m but does not begin with one. That is not enough for a tenant: the
        // path segment is left out and the field is emptied.
        QTest::addRow("Mandant ohne m") << "http://"
                                        << "lager"
                                        << ""
                                        << "Firma"
                                        << "http://lager" + tail << "";
        // A port of blanks counts as no port, so the address has no colon after the host.
        QTest::addRow("Port aus Blanks") << "http://"
                                         << "lager"
                                         << "   "
                                         << ""
                                         << "http://lager" + tail << "";
        QTest::addRow("Port 8080") << "https://"
                                   << "lager"
                                   << "8080"
                                   << ""
                                   << "https://lager:8080" + tail << "";
        QTest::addRow("Host mit Blanks") << "http://"
                                         << "  lager  "
                                         << ""
                                         << ""
                                         << "http://lager" + tail << "";
        QTest::addRow("Host nur Blanks") << "http://"
                                         << "   "
                                         << "81"
                                         << ""
                                         << "http://:81" + tail << "";
        // Without a prefix the result is empty and the tenant keeps its capital M, so the field
        // must not be normalized when no address is built.
        QTest::addRow("Präfix leer") << ""
                                     << "lager"
                                     << ""
                                     << "Mandant01"
                                     << ""
                                     << "Mandant01";
        QTest::addRow("Host leer") << "http://"
                                   << ""
                                   << ""
                                   << "mandant01"
                                   << ""
                                   << "mandant01";
        // Only A to Z are lowered. "MÄNDANT" becomes "mÄndant"; a Unicode-aware toLower would give
        // "mändant" and fail this row.
        QTest::addRow("Umlaut bleibt") << "http://"
                                       << "lager"
                                       << ""
                                       << "MÄNDANT"
                                       << "http://lager/mÄndant" + tail << "mÄndant";
    }
    void makeserveruri()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, tenant);
        QFETCH(QString, address);
        QFETCH(QString, tenantAfter);

        SettingsView view;
        view.setServerPrefix(prefix);
        view.edtHost->setText(host);
        view.edtPort->setText(port);
        view.edtMandant->setText(tenant);
        // Has to run before the tenant comparisons, because building the address is what rewrites
        // the tenant field.
        QCOMPARE(view.makeserveruri(), address);
        QCOMPARE(view.edtMandant->text(), tenantAfter);
        // The rows with an empty address only state that the field is unchanged; they make no
        // claim about mandant().
        if (!address.isEmpty())
            QCOMPARE(view.mandant(), tenantAfter);
    }

    void storedSettingsAreShown_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("tenantShown");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("address");

        // Before, the list shows "https://" and the box is ticked.
        const QString tail = QStringLiteral("/dizuzaveriz/remotedb");
        QTest::addRow("http, Flag 0")
            << "http://"
            << "mandant01"
            << "0" << 0 << "mandant01" << false << "http://lager/mandant01" + tail;
        QTest::addRow("https, Flag 1") << "https://"
                                       << ""
                                       << "1" << 1 << "" << true << "https://lager" + tail;
        QTest::addRow("anderes Präfix und Flag bleiben bei der Liste")
            << "ftp://"
            << ""
            << "x" << 1 << "" << true << "https://lager" + tail;
        // A stored tenant is not lowered before it is checked. "Mandant01" is dropped here, while
        // the same text typed into the field is accepted by makeserveruri as "mandant01".
        QTest::addRow("Mandant mit großem M") << "http://"
                                              << "Mandant01"
                                              << "0" << 0 << "" << false << "http://lager" + tail;
        // A stored tenant is not trimmed either: with the blank in front, its first character is
        // not an m, and the field stays empty.
        QTest::addRow("Mandant mit Blank vorn") << "http://"
                                                << " mandant01"
                                                << "0" << 0 << "" << false << "http://lager" + tail;
    }
    void storedSettingsAreShown()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, tenant);
        QFETCH(QString, flag);
        QFETCH(int, entry);
        QFETCH(QString, tenantShown);
        QFETCH(bool, ticked);
        QFETCH(QString, address);

        SettingsView view;
        view.comboSSL->setCurrentIndex(1);
        view.checkautomatischanmelden->setChecked(true);
        LocalSysdatRow row;
        row.HostPrefix = prefix;
        row.Host = QStringLiteral("lager");
        row.InstanzID = tenant;
        row.RemoteDbUser = QStringLiteral(" dbuser ");
        row.AutomatischeAnmeldung = flag;
        view.showStoredSettings(row);
        QCOMPARE(view.comboSSL->currentIndex(), entry);
        QCOMPARE(view.edtMandant->text(), tenantShown);
        QCOMPARE(view.checkautomatischanmelden->isChecked(), ticked);
        // The flag comes back as it was stored, not as the box shows it: for "x" the box is
        // ticked, yet the result is "x" and not "1".
        QCOMPARE(view.autoLoginFlag(), flag);

        // The connection takes the prefix from the list, and the trimmed account.
        RemoteConnection remote;
        view.setServerAccount(remote);
        QCOMPARE(remote.serverAddress(), address);
        QCOMPARE(remote.userName(), QStringLiteral("dbuser"));
    }

    void settingsFieldsFilterTheirInput()
    {
        SettingsView settings;
        SettingsView* view = &settings;
        // The view must be shown and its window active, or setFocus would not move the keyboard
        // focus and the tenant field would never be left.
        settings.show();
        QApplication::setActiveWindow(&settings);
        // Typed key by key, because setText would not pass through the filtering of typed input.
        // The letter and the dash are refused, which leaves 8080123, and the field stops after six
        // digits at 808012.
        QTest::keyClicks(view->edtPort, QStringLiteral("80a8-0123"));
        QCOMPARE(view->edtPort->text(), QStringLiteral("808012"));
        QTest::keyClicks(view->edtPersonalnummer, QStringLiteral(" 10x00"));
        QCOMPARE(view->edtPersonalnummer->text(), QStringLiteral("1000"));
        QCOMPARE(view->edtremotedbpasswort->echoMode(), QLineEdit::Password);
        QCOMPARE(view->edtpasswort->echoMode(), QLineEdit::Password);
        QCOMPARE(view->comboSSL->currentText(), QStringLiteral("http://"));
        // Without a server there are no warehouses to list, so the placeholder is the current
        // entry.
        QCOMPARE(view->comboStandardLager->currentText(), QStringLiteral("[-]"));

        // Leaving the tenant field lowers A to Z and trims.
        view->edtMandant->setFocus();
        QTest::keyClicks(view->edtMandant, QStringLiteral(" MandANT02 "));
        // Moving the focus away triggers the rewrite; until then the field holds the text as
        // typed.
        view->edtHost->setFocus();
        QCOMPARE(view->edtMandant->text(), QStringLiteral("mandant02"));

        // The tab order follows the view from top to bottom.
        QList<QWidget*> order{view->comboSSL};
        // The focus chain is a ring, so the loop ends when it comes back to the starting widget.
        for (QWidget* w = view->comboSSL->nextInFocusChain(); w != view->comboSSL;
             w = w->nextInFocusChain()) {
            // The chain covers the whole window and includes widgets that Tab skips. Only
            // descendants of the view with tab focus are kept; disabled or hidden ones are not
            // filtered out.
            if ((w->focusPolicy() & Qt::TabFocus) && view->isAncestorOf(w))
                order << w;
        }
        // A new input field in the view changes this count and may shift the fixed positions 9 and
        // 14 checked below.
        QCOMPARE(order.size(), 15);
        QCOMPARE(order.first(), view->comboSSL);
        QCOMPARE(order.at(1), view->edtHost);
        QCOMPARE(order.at(9), view->checkautomatischanmelden);
        QCOMPARE(order.at(14), view->btnUebernehmen);
    }

    void startupWithServerFillsWarehousesAndMakesTheManager_data()
    {
        QTest::addColumn<QString>("standardLager");
        QTest::addColumn<int>("selected");
        // Both "Aussenlager" at 1 and "aussenlager" at 2 match without regard to case, and the
        // first match wins.
        QTest::addRow("Standard ohne Groß-/Kleinschreibung") << "AUSSENLAGER" << 1;
        // The placeholder stands for no default warehouse, so the combo box has no current entry,
        // index -1, although it is filled.
        QTest::addRow("[-] wählt nichts") << "[-]" << -1;
    }
    void startupWithServerFillsWarehousesAndMakesTheManager()
    {
        QFETCH(QString, standardLager);
        QFETCH(int, selected);
        ServerFixture fixture({"Hauptlager", "Aussenlager", "aussenlager"});
        StoreSetup setup = storeFor(fixture);
        setup.standardLager = standardLager;
        StartedApp app(setup);
        TForm1& form = app.form();
        QVERIFY(app.dm().RemoteDBDatabase1.connected());
        QComboBox* combo = form.settingsView->comboStandardLager;
        // Names that differ only in case stay separate entries in the given order, and the
        // placeholder is no longer in the list.
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("Hauptlager"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Aussenlager"));
        QCOMPARE(combo->itemText(2), QStringLiteral("aussenlager"));
        QCOMPARE(combo->currentIndex(), selected);
        QVERIFY(form.manager());
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemAnmeldung);
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    // A rejected database password at startup is not reported in a dialog. The application opens
    // on the settings tab instead, and manager() is null, so code using it must allow for that
    // state.
    void startupWithWrongAccountShowsSettings()
    {
        ServerFixture fixture;
        StoreSetup setup = storeFor(fixture);
        setup.password = QStringLiteral("falsch");
        StartedApp app(setup);
        QCOMPARE(app.form().TabControl1->currentWidget(), app.form().TabItemEinstellungen);
        QVERIFY(!app.form().manager());
        QVERIFY(app.dialogs.shown.isEmpty());
        QVERIFY(!app.form().btnInfo->isEnabled());
    }

    // The field column selects the one input to spoil, value is what goes into it, and messages
    // are the expected dialogs in the order they appear.
    void uebernehmenFailures_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("messages");
        QTest::addRow("Server nicht erreichbar") << "port"
                                                 << "1" << QStringList{kNotApplied};
        QTest::addRow("falsches DB-Passwort") << "dbpassword"
                                              << "falsch" << QStringList{kNotApplied};
        QTest::addRow("Host leer") << "host"
                                   << "" << QStringList{kNotApplied};
        QTest::addRow("Personalnummer unbekannt")
            << "personalnummer"
            << "4711"
            << QStringList{"Die eingestellte Personalnummer konnte nicht gefunden werden",
                           kNotApplied};
        // An empty personnel number takes the same path as an unknown one and has no message of
        // its own.
        QTest::addRow("Personalnummer leer")
            << "personalnummer"
            << ""
            << QStringList{"Die eingestellte Personalnummer konnte nicht gefunden werden",
                           kNotApplied};
        QTest::addRow("Benutzername passt nicht")
            << "benutzer"
            << "loginname"
            << QStringList{"Der Benutzername passt nicht zur Personalnummer", kNotApplied};
        QTest::addRow("Passwort falsch")
            << "passwort"
            << "torwache" << QStringList{"Das Passwort ist falsch", kNotApplied};
    }
    // Starts from working settings, spoils one field, presses the button and then checks that the
    // stored row is unchanged.
    void uebernehmenFailures()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, messages);
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        // Loaded before any field is edited, through a separate store object on the same database
        // file, so the comparison covers what is on disk and not what the view holds.
        const LocalSysdatRow before = LocalSettingsStore(app.docs.databasePath()).load();
        SettingsView* view = app.form().settingsView;
        view->checkautomatischanmelden->setChecked(true);
        // The blanks stay in place for every row except the one that empties the host. The rows
        // about the personnel number, user name and password expect messages that need a working
        // connection, so they also require the host to be trimmed.
        view->edtHost->setText(QStringLiteral("  127.0.0.1 "));
        // A field name that matches no branch leaves the inputs as they are, so a new data row
        // needs its branch here.
        if (field == QLatin1String("port"))
            view->edtPort->setText(value);
        else if (field == QLatin1String("dbpassword"))
            view->edtremotedbpasswort->setText(value);
        else if (field == QLatin1String("host"))
            view->edtHost->setText(value);
        else if (field == QLatin1String("personalnummer"))
            view->edtPersonalnummer->setText(value);
        else if (field == QLatin1String("benutzer"))
            view->edtbenutzer->setText(value);
        else if (field == QLatin1String("passwort"))
            view->edtpasswort->setText(value);

        QTest::mouseClick(view->btnUebernehmen, Qt::LeftButton);
        QCOMPARE(app.dialogs.shown, messages);

        const LocalSysdatRow after = LocalSettingsStore(app.docs.databasePath()).load();
        QCOMPARE(after.Host, before.Host);
        QCOMPARE(after.HostPort, before.HostPort);
        QCOMPARE(after.RemoteDbPassword, before.RemoteDbPassword);
        QCOMPARE(after.Personalnummer, before.Personalnummer);
        QCOMPARE(after.AutomatischeAnmeldung, before.AutomatischeAnmeldung);
    }

    // The blanks are spread before, after and around the values, so trimming on one side only
    // would show up in the stored row.
    void uebernehmenStoresTrimmedValuesAndShowsInformation()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        SettingsView* view = form.settingsView;
        view->edtHost->setText(QStringLiteral(" 127.0.0.1 "));
        view->edtPort->setText(QString::number(fixture.port()));
        // Does not begin with an m, so applying the settings empties the field and stores an empty
        // tenant.
        view->edtMandant->setText(QStringLiteral("Firma"));
        view->edtremotedbbenutzer->setText(QStringLiteral(" dbuser "));
        view->edtremotedbpasswort->setText(QStringLiteral("quellbox "));
        view->edtPersonalnummer->setText(QStringLiteral("1001"));
        view->edtbenutzer->setText(QStringLiteral(" anna"));
        view->edtpasswort->setText(QStringLiteral("geheim  "));
        view->checkautomatischanmelden->setChecked(true);

        QTest::mouseClick(view->btnUebernehmen, Qt::LeftButton);
        QCOMPARE(app.dialogs.shown, QStringList{kApplied});
        // Nobody is logged in: the login view, not an information view that cannot be used.
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemAnmeldung);
        QCOMPARE(view->edtMandant->text(), QString());
        QCOMPARE(form.settingsView->autoLoginFlag(), QStringLiteral("1"));
        QVERIFY(!form.btnInfo->isEnabled());

        const LocalSysdatRow row = LocalSettingsStore(app.docs.databasePath()).load();
        QCOMPARE(row.HostPrefix, QStringLiteral("http://"));
        QCOMPARE(row.Host, QStringLiteral("127.0.0.1"));
        QCOMPARE(row.HostPort, QString::number(fixture.port()));
        // The tenant is optional in the row. The fallback "NULL" makes a missing value differ from
        // an empty one, and an empty one is required here.
        QCOMPARE(row.InstanzID.value_or(QStringLiteral("NULL")), QString());
        QCOMPARE(row.RemoteDbUser, QStringLiteral("dbuser"));
        QCOMPARE(row.RemoteDbPassword, QStringLiteral("quellbox"));
        QCOMPARE(row.Personalnummer, QStringLiteral("1001"));
        QCOMPARE(row.LoginName, QStringLiteral("anna"));
        QCOMPARE(row.LoginPassword, QStringLiteral("geheim"));
        QCOMPARE(row.AutomatischeAnmeldung, QStringLiteral("1"));
    }

    // Employee 1005 is missing at the first press and added before the second. The second press
    // succeeds only if the staff table is read again, not taken from an earlier result.
    void secondPressSeesTheChangedStaffTable()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        SettingsView* view = app.form().settingsView;
        view->checkautomatischanmelden->setChecked(true);
        view->edtPersonalnummer->setText(QStringLiteral("1005"));
        view->edtbenutzer->setText(QStringLiteral("neu"));
        view->edtpasswort->setText(QStringLiteral("start"));

        QTest::mouseClick(view->btnUebernehmen, Qt::LeftButton);
        // Two dialogs, the specific reason and the general refusal, as in the failure rows above.
        QCOMPARE(app.dialogs.shown.size(), 2);
        fixture.exec(QStringLiteral("INSERT INTO Personal (Personalnummer, Nachname, Vorname, "
                                    "Schreibzeichen, LoginName, Password) VALUES "
                                    "(1005, 'Neu', 'Nina', 'NN', 'neu', 'start')"));
        // The recorder keeps adding to its list, so it is emptied to leave only the messages of
        // the second press.
        app.dialogs.clear();
        QTest::mouseClick(view->btnUebernehmen, Qt::LeftButton);
        QCOMPARE(app.dialogs.shown, QStringList{kApplied});
    }

    // Both servers run at once, so it can be shown where a movement arrives: A-100 goes to the
    // first, and A-101, saved after the port change, to the second.
    void afterUebernehmenMovementsGoToTheNewServer()
    {
        ServerFixture first;
        ServerFixture second;
        StartedApp app(storeFor(first));
        TForm1& form = app.form();
        QVERIFY(form.manager());
        form.manager()->Save(newMovement(QStringLiteral("A-100")));
        QCOMPARE(countRows(first, QStringLiteral("A-100")), 1);

        form.settingsView->edtPort->setText(QString::number(second.port()));
        QTest::mouseClick(form.settingsView->btnUebernehmen, Qt::LeftButton);
        QCOMPARE(app.dialogs.shown, QStringList{kApplied});
        // The manager is asked for again instead of keeping a pointer from before, so the test
        // holds whether applying the settings keeps the object or replaces it.
        form.manager()->Save(newMovement(QStringLiteral("A-101")));
        QCOMPARE(countRows(second, QStringLiteral("A-101")), 1);
        // The second server having the row is not enough; this rules out that it was written to
        // both.
        QCOMPARE(countRows(first, QStringLiteral("A-101")), 0);
    }

    void afterUebernehmenWithBlanksMovementsAreSaved()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        // Opens the settings through the button as a user would, so the password field is visible
        // and can take the focus.
        QTest::mouseClick(form.btnEinstellungen, Qt::LeftButton);
        QLineEdit* password = form.settingsView->edtremotedbpasswort;
        password->setFocus();
        // Puts the cursor behind the last character, so that the blank is appended and not
        // inserted elsewhere.
        QTest::keyClick(password, Qt::Key_End);
        QTest::keyClick(password, Qt::Key_Space);
        QCOMPARE(password->text(), QStringLiteral("quellbox "));
        QTest::mouseClick(form.settingsView->btnUebernehmen, Qt::LeftButton);
        QCOMPARE(app.dialogs.shown, QStringList{kApplied});

        // The saving connection uses the trimmed account that was tested and stored.
        form.manager()->Save(newMovement(QStringLiteral("A-100")));
        QCOMPARE(countRows(fixture, QStringLiteral("A-100")), 1);
    }

    void comboStandardLagerTakesTheChosenEntry()
    {
        ServerFixture fixture({"Hauptlager", "Außenlager"});
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.btnEinstellungen, Qt::LeftButton);
        PopupNotifyingComboBox* combo = form.settingsView->comboStandardLager;
        // No default warehouse is set yet, and the first part of the test depends on this: closing
        // the list behaves differently once an entry is selected.
        QCOMPARE(combo->currentIndex(), -1);
        // The rows are looked up by name, so the key presses and the click below do not rely on
        // the order of the entries.
        const int aussen = combo->findText(QStringLiteral("Außenlager"));
        const int haupt = combo->findText(QStringLiteral("Hauptlager"));
        QVERIFY(aussen >= 0 && haupt >= 0);

        // Returns false if the list does not become visible before the wait times out. The wait
        // keeps the event loop running, which the popup needs to appear.
        auto openList = [&] {
            QTest::mouseClick(combo, Qt::LeftButton);
            return QTest::qWaitFor([&] { return combo->view()->isVisible(); });
        };
        auto listClosed = [&] {
            return QTest::qWaitFor([&] { return !combo->view()->isVisible(); });
        };

        // Closed without a choice while nothing is selected: nothing happens.
        QVERIFY(openList());
        // Keys go to the widget that has the focus at that moment, since the open popup and not
        // the combo box has to receive them.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(listClosed());
        // Delivers events queued while the list was closing. Without this, a dialog still waiting
        // in the queue would be missed and the check for no dialogs would pass too early.
        QCoreApplication::sendPostedEvents();
        QVERIFY(app.dialogs.shown.isEmpty());
        QCOMPARE(settingsText(form.additionalSettings().StandardLager), QStringLiteral("[-]"));

        // Chosen with the keys.
        QVERIFY(openList());
        // Home sets a known start at row 0, so pressing Down as many times as the row number ends
        // on the wanted entry; for row 1 that is one press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        for (int i = 0; i < aussen; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(listClosed());
        // Retried because the dialog may only appear once the event loop has run after the list
        // has closed.
        QTRY_COMPARE(app.dialogs.shown, QStringList{"Außenlager"});
        QCOMPARE(settingsText(form.additionalSettings().StandardLager),
                 QStringLiteral("Außenlager"));

        // Chosen with a click; the list ignores a click right after opening, as a double click.
        QVERIFY(openList());
        QAbstractItemView* list = combo->view();
        // The rectangle is in viewport coordinates, which is why the click below is sent to the
        // viewport and not to the list itself.
        const QPoint where = list->visualRect(list->model()->index(haupt, 0)).center();
        // The comma operator makes the click part of the condition, so it is repeated on each try
        // until the list is closed.
        QTRY_VERIFY(
            (QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where), !list->isVisible()));
        // The dialogs are not cleared between the steps, so the list must hold both choices in
        // order.
        QTRY_COMPARE(app.dialogs.shown, (QStringList{"Außenlager", "Hauptlager"}));
        QCOMPARE(settingsText(form.additionalSettings().StandardLager),
                 QStringLiteral("Hauptlager"));

        // Closed again without a change: the default is shown once more.
        QVERIFY(openList());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(listClosed());
        // Escape now adds a third dialog, unlike the first time, because an entry is selected. The
        // size is awaited first, since last() would otherwise still return the entry from the step
        // before.
        QTRY_COMPARE(app.dialogs.shown.size(), 3);
        QCOMPARE(app.dialogs.shown.last(), QStringLiteral("Hauptlager"));
    }

    void silentServerFailsWithinTenSeconds()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        form.setbuttons(false);

        // Accepts connections (the kernel does) and never answers.
        QTcpServer silent;
        // No port is given, so the system picks a free one, which serverPort() returns for the
        // address below.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Redirected only after startup, so the application has connected normally and just the
        // request behind the button meets the silent server.
        app.dm().RemoteDBDatabase1.setServerAddress(
            QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(silent.serverPort()));

        QElapsedTimer clock;
        // Started right before the click. The click is handled synchronously, so the measured time
        // includes a request that blocks inside the handler.
        clock.start();
        QTest::mouseClick(form.btnVonRegalplatz, Qt::LeftButton);
        // The limit of 15000 ms leaves five seconds over the ten in the test's name for slow
        // machines; the measured time is printed on failure.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(app.dialogs.errors().size(), 1);
    }
};

// The application object must exist before the tests create widgets. The result of qExec becomes
// the exit code, so it is 0 only if no test failed.
int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings.moc"
