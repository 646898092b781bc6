// The window as a worker uses it: keys go to whatever widget has the focus,
// menu entries are clicked or reached by their keys, the window is placed by a
// window manager. CTest runs this program offscreen and once more on an X
// server with a window manager.
#include "appfixture.h"

#include "app/breloapplication.h"
#include "common/serverwait.h"
#include "config/settingsview.h"
#include "info/infoviews.h"
#include "login/loginview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <utility>

namespace {

// Compared word for word with the last dialog after a wrong password, so a change to the message's
// wording or punctuation has to be made here too.
const QString kLoginFailed =
    QStringLiteral("Anmeldung fehlgeschlagen, bitte prüfen Sie Ihre Eingaben");

// Qt picks the platform plugin while the application object is constructed, so this has to be
// asked after that. It separates the checks that need an X server from those that also run
// offscreen.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Types text into whatever widget has the focus, key by key, as a scanner does.
bool typeToFocus(const QString& text)
{
    // The focus is looked up again for each character, because handling one keystroke may move it.
    // The rest of the text then lands in the new widget, as it would with a real scanner.
    for (QChar c : text) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            return false;
        // The character travels as the event's text without a real key code, which is enough for a
        // line edit to insert it. Keys that act by their code, such as Return and Tab, go through
        // pressKey.
        QTest::sendKeyEvent(QTest::KeyAction::Click, focused, Qt::Key_unknown, c, Qt::NoModifier);
    }
    return true;
}

// Presses a key in whatever widget has the focus; with no focus in the window,
// the window gets it, as from the window system.
bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    // With neither a focus widget nor an active window the key has no receiver. The callers wrap
    // the result in QVERIFY, so the test stops here instead of going on with a key that was not
    // sent.
    if (!target)
        return false;
    QTest::keyClick(target, key, modifiers);
    return true;
}

// Collects the checked entries in a fixed order. Comparing the result with a list of one button
// proves two things at once: that entry is pressed, and none of the others is.
QList<QPushButton*> pressedMenuButtons(TForm1& form)
{
    QList<QPushButton*> pressed;
    for (QPushButton* button :
         {form.btnAnRegalplatz, form.btnVonRegalplatz, form.btnUmlagern, form.btnRegalplatzBestand,
          form.btnInfo, form.btnEinstellungen, form.btnAbmelden}) {
        if (button->isChecked())
            pressed << button;
    }
    return pressed;
}

// Reads one value from the store on disk, not from the running window, so it shows what a close
// has saved. For "FensterTop" and the line "FensterTop|10" it skips 10 characters plus the bar and
// returns "10". The bar belongs to the comparison: the name "Scanmod" does not match
// "ScanmodLager|0". A missing name gives a null string.
QString storedLine(const TempDocuments& docs, const QString& name)
{
    const QString lines = LocalSettingsStore(docs.databasePath()).load().SonstigeSettings;
    for (const QString& line : lines.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(name + QLatin1Char('|')))
            return line.mid(name.size() + 1);
    }
    return QString();
}

// Under a window manager the frame is known a moment after the window appears.
bool waitForFrame(TForm1& form)
{
    if (!onX11())
        return true;
    // The title bar puts the frame's top above that of the client area, so this condition holds
    // once the frame is known. qWaitFor keeps processing events meanwhile and returns false when
    // its default timeout runs out. A position compared earlier would be that of a window without
    // its frame.
    return QTest::qWaitFor([&] { return form.frameGeometry().top() < form.geometry().top(); });
}

// Accepts connections (the kernel does) and never answers.
class SilentServer
{
public:
    SilentServer()
    {
        // No port is named, so the system picks a free one and parallel runs do not collide. A
        // constructor cannot return a failure, hence the abort.
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("no port for the silent server");
    }
    int port() const { return m_server.serverPort(); }
    // The same string is given to the connection and expected back in the wait label and in the
    // error dialog, so those comparisons depend on it character by character.
    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(port());
    }

private:
    QTcpServer m_server;
};

// Stands between the remote layer and the window's display of a wait, and
// notes what the window showed and whether anything else ran meanwhile.
class WaitWatch : public ServerWaitDisplay
{
public:
    // The display in force is fetched in the initialiser list, before the body installs this
    // object. In the other order m_real would point to the watch itself and each forwarded call
    // would recurse without end.
    WaitWatch(TForm1& form, const int& handlerRuns)
        : m_form(form), m_handlerRuns(handlerRuns), m_real(serverWaitDisplay())
    {
        setServerWaitDisplay(this);
    }
    // Puts back the display that was found at construction, so nested watches would have to end in
    // the reverse order of their creation.
    ~WaitWatch() override { setServerWaitDisplay(m_real); }

    void waiting(const QString& address, int elapsedMs) override
    {
        // The real display goes first: the lines below read the label as this very call has left
        // it.
        m_real->waiting(address, elapsedMs);
        auto* label = m_form.findChild<QLabel*>(QStringLiteral("labelServerWait"));
        // A missing or hidden label is noted as an empty string, so the list has one entry per
        // call and stays in step with handlerRunsSeen.
        shown << (label && label->isVisible() ? label->text() : QString());
        handlerRunsSeen << m_handlerRuns;
        // Overwritten by each call, so the last one counts. windowHandle() is null until the
        // native window exists.
        exposedWhileWaiting = m_form.windowHandle() && m_form.windowHandle()->isExposed();
        if (label) {
            // grab() renders the form into an image, which shows whether the label is really drawn
            // with its background of red 255, green 243, blue 176. The sample lies 4 pixels inside
            // the label's corner. label->geometry() counts from the label's parent and the image
            // from the form, so the point fits a label placed directly in the form, at a device
            // pixel ratio of 1.
            const QImage image = m_form.grab().toImage();
            painted = image.pixelColor(label->geometry().topLeft() + QPoint(4, 4)) ==
                      QColor(0xff, 0xf3, 0xb0);
        }
    }
    void resending(const QString& address) override { m_real->resending(address); }
    void finished() override
    {
        m_real->finished();
        ended = true;
    }

    QStringList shown;
    QList<int> handlerRunsSeen;
    bool exposedWhileWaiting = false;
    bool painted = false;
    bool ended = false;

private:
    TForm1& m_form;
    // A reference to the caller's counter, so each call sees its current value. The counter has to
    // outlive the watch.
    const int& m_handlerRuns;
    // Not owned; it receives each call before the watch notes anything.
    ServerWaitDisplay* m_real;
};

} // namespace

// The class has no fields: each test builds its server, documents and window as locals, so a test
// can also be run singly by name. The window is declared after the server, documents and dialogs
// it uses and is therefore destroyed before them.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. The default applies to QLocale objects made
    // afterwards, so the outcome does not depend on the locale of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void captionIsTheVersionAlone()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        QCOMPARE(run.form().windowTitle(), QStringLiteral("BreloLager Version 1.5.3.0"));
        if (!onX11())
            return;
        // What the window manager shows in the title bar.
        QProcess xprop;
        // windowTitle() returns only what was set, while Qt may append the application's display
        // name to the native title. Reading the property back from the X server catches that. With
        // -notype the output is just the name and the quoted value.
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(run.form().winId()),
                     QStringLiteral("-notype"), "_NET_WM_NAME"});
        // Also false when xprop cannot be started, so a machine without the tool fails here and
        // not in the comparison below.
        QVERIFY(xprop.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(xprop.readAllStandardOutput()).trimmed(),
                 QStringLiteral("_NET_WM_NAME = \"BreloLager Version 1.5.3.0\""));
    }

    void startAndCloseKeepTheWindowWhereItWas()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        // The documents folder outlives the loop, so each start reads what the previous close
        // saved. Mixing up frame and client position would add the title bar's height each time:
        // with a bar of 30 pixels the top would go from 10 to 40 to 70.
        for (int start = 0; start < 4; ++start) {
            AppRun run(dialogs);
            run.start();
            TForm1& form = run.form();
            QVERIFY(waitForFrame(form));
            // The position is that of the frame, the size that of the client area without the
            // frame. Saving and restoring have to keep to the same pair.
            QCOMPARE(form.frameGeometry().topLeft(), QPoint(10, 10));
            QCOMPARE(form.size(), QSize(800, 600));
            QVERIFY(run.close());
            QCOMPARE(storedLine(docs, QStringLiteral("FensterTop")), QStringLiteral("10"));
            QCOMPARE(storedLine(docs, QStringLiteral("FensterLeft")), QStringLiteral("10"));
            QCOMPARE(storedLine(docs, QStringLiteral("FensterHeight")), QStringLiteral("600"));
            QCOMPARE(storedLine(docs, QStringLiteral("FensterWidth")), QStringLiteral("800"));
        }

        // A window that the user moved and sized opens again where it was left.
        {
            // The block ends this run before the next one starts, so the two windows do not exist
            // side by side.
            AppRun run(dialogs);
            run.start();
            TForm1& form = run.form();
            QVERIFY(waitForFrame(form));
            form.move(120, 80);
            form.resize(900, 640);
            // A window manager carries out moves and resizes asynchronously. Closing before both
            // have arrived could save the old geometry.
            QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(120, 80));
            QTRY_COMPARE(form.size(), QSize(900, 640));
            QVERIFY(run.close());
        }
        AppRun run(dialogs);
        run.start();
        QVERIFY(waitForFrame(run.form()));
        QCOMPARE(run.form().frameGeometry().topLeft(), QPoint(120, 80));
        QCOMPARE(run.form().size(), QSize(900, 640));
    }

    void menuClickWithATypedLoginChangesThePageOnce_data()
    {
        // Both entries can be opened without a login, as menuEntriesHaveKeys shows, so the click
        // is accepted while the typed login is still pending.
        QTest::addColumn<QString>("entry");
        QTest::addRow("Einstellungen") << "btnEinstellungen";
        QTest::addRow("Regalplatz-Bestand") << "btnRegalplatzBestand";
    }
    // Name and password are typed but not sent when the menu entry is clicked. That one click has
    // to log in and open the chosen page, without the detour over the info page that an ordinary
    // login ends on.
    void menuClickWithATypedLoginChangesThePageOnce()
    {
        QFETCH(QString, entry);
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzername);
        QVERIFY(typeToFocus(QStringLiteral("LoginName")));
        QVERIFY(pressKey(Qt::Key_Tab));
        QVERIFY(typeToFocus(QStringLiteral("Torwache")));
        // The focus is still in the password field, so the typing alone has not submitted anything
        // yet.
        QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzerpasswort);

        int pageChanges = 0;
        // Connected only after the typing, so the counter holds just the changes caused by the
        // click. A stop at the info page on the way would make it 2.
        connect(form.TabControl1, &QTabWidget::currentChanged, this, [&] { ++pageChanges; });
        const int requests = app.dm().RemoteDBDatabase1.requestCount();
        auto* button = form.findChild<QPushButton*>(entry);
        QTest::mouseClick(button, Qt::LeftButton);

        QCOMPARE(pageChanges, 1);
        // One request more than before the click: the login is sent once, not a second time when
        // the page changes.
        QCOMPARE(app.dm().RemoteDBDatabase1.requestCount(), requests + 1);
        QCOMPARE(form.loggedInUser().Schreibzeichen, QStringLiteral("MM"));
        QVERIFY(form.btnInfo->isEnabled());
        QCOMPARE(pressedMenuButtons(form), QList<QPushButton*>{button});
        QWidget* shown = form.TabControl1->currentWidget();
        QCOMPARE(shown->objectName(), entry == QLatin1String("btnEinstellungen")
                                          ? QStringLiteral("TabItemEinstellungen")
                                          : QStringLiteral("TabItemRegalplatzBestand"));
        // Besides being current, the chosen page must be the only visible one, so no other page
        // remains on show behind it.
        for (int i = 0; i < form.TabControl1->count(); ++i)
            QCOMPARE(form.TabControl1->widget(i)->isVisible(),
                     form.TabControl1->widget(i) == shown);
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    void scannedLoginAndRescanAfterLogout()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        // A badge sends name, Return, password, Return into whatever has the focus.
        QVERIFY(typeToFocus(QStringLiteral("LoginName")));
        // Return in the name field only moves on to the password. The login follows with the
        // Return after the password.
        QVERIFY(pressKey(Qt::Key_Return));
        QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzerpasswort);
        QVERIFY(typeToFocus(QStringLiteral("Torwache")));
        QVERIFY(pressKey(Qt::Key_Return));
        QCOMPARE(form.loggedInUser().Schreibzeichen, QStringLiteral("MM"));
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemInfo);
        QVERIFY(app.dialogs.shown.isEmpty());

        // After a logout the next badge replaces the old name.
        QTest::mouseClick(form.btnAbmelden, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzername);
        // Typing has to replace the name left from the first login. If the old text merely stayed
        // in the field, the result would be "LoginNameanna".
        QVERIFY(typeToFocus(QStringLiteral("anna")));
        QVERIFY(pressKey(Qt::Key_Return));
        QVERIFY(typeToFocus(QStringLiteral("geheim")));
        // Key_Enter is the key of the numeric keypad and has a code of its own, so this login
        // covers the second way to confirm the password.
        QVERIFY(pressKey(Qt::Key_Enter));
        QCOMPARE(form.loginView->edtBenutzername->text(), QStringLiteral("anna"));
        QCOMPARE(form.loggedInUser().Schreibzeichen, QStringLiteral("AB"));
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    void tabCyclesThroughEveryControlOfAView_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("controls");
        // The list is the expected tab order itself. A new control in the settings view has to be
        // inserted at its place in the order, not just added at the end.
        QTest::addRow("Einstellungen") << "btnEinstellungen"
                                       << QStringList{"comboSSL",
                                                      "edtHost",
                                                      "edtPort",
                                                      "edtMandant",
                                                      "edtremotedbbenutzer",
                                                      "edtremotedbpasswort",
                                                      "edtPersonalnummer",
                                                      "edtbenutzer",
                                                      "edtpasswort",
                                                      "checkautomatischanmelden",
                                                      "comboStandardLager",
                                                      "checkScanModEinstellungen",
                                                      "checkScanModAbmelden",
                                                      "checkScanModLager",
                                                      "btnUebernehmen"};
    }
    void tabCyclesThroughEveryControlOfAView()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, controls);
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        QTest::mouseClick(form.findChild<QPushButton*>(page), Qt::LeftButton);
        form.findChild<QWidget*>(controls.first())->setFocus();

        // One entry more than there are controls: 15 names need 15 presses and give 16 entries,
        // the last being the first control again. A skipped, repeated or foreign control changes
        // the list.
        QStringList forward{controls.first()};
        for (int i = 0; i < controls.size(); ++i) {
            QVERIFY(pressKey(Qt::Key_Tab));
            forward << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(forward, controls + QStringList{controls.first()});

        QStringList backward{controls.first()};
        for (int i = 0; i < controls.size(); ++i) {
            // Window systems report Shift+Tab as Key_Backtab with Shift held, so the key is sent
            // in that form.
            QVERIFY(pressKey(Qt::Key_Backtab, Qt::ShiftModifier));
            backward << QApplication::focusWidget()->objectName();
        }
        QStringList reversed(controls.rbegin(), controls.rend());
        // Going back from A in the order A, B, C gives A, C, B, A, which is the first name
        // followed by the reversed list.
        QCOMPARE(backward, QStringList{controls.first()} + reversed);
    }

    void tabNeverSticksInAView_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("page");
        // Only the first pair is spelt out, because the element type of the list is deduced from
        // it and the others convert to that type.
        for (auto [entry, page] : {std::pair{"btnInfo", "TabItemInfo"},
                                   {"btnAnRegalplatz", "TabItemAnRegalplatz"},
                                   {"btnVonRegalplatz", "TabItemVonRegalplatz"},
                                   {"btnUmlagern", "TabItemUmlagern"},
                                   {"btnRegalplatzBestand", "TabItemRegalplatzBestand"}})
            QTest::addRow("%s", entry) << QString::fromLatin1(entry) << QString::fromLatin1(page);
    }
    void tabNeverSticksInAView()
    {
        QFETCH(QString, entry);
        QFETCH(QString, page);
        ServerFixture fixture;
        StoreSetup setup = storeFor(fixture);
        // Logs in during the start, so the pages whose entries are locked without a login can be
        // opened.
        setup.autoLogin = QStringLiteral("1");
        StartedApp app(setup);
        TForm1& form = app.form();
        QTest::mouseClick(form.findChild<QPushButton*>(entry), Qt::LeftButton);
        QWidget* shown = form.TabControl1->currentWidget();
        QCOMPARE(shown->objectName(), page);
        // The controls that Tab ought to reach: visible, enabled and accepting focus by Tab. A
        // widget with a focus proxy hands the focus on and never becomes the focus widget itself,
        // so it would be missing from the reached set.
        QSet<QWidget*> controls;
        for (QWidget* widget : shown->findChildren<QWidget*>()) {
            if (widget->isVisibleTo(&form) && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
                controls << widget;
        }
        QVERIFY(!controls.isEmpty());
        // The walk has to begin inside the page. Any member of the set will do as a start, since a
        // full cycle passes all of them.
        if (!QApplication::focusWidget() || !shown->isAncestorOf(QApplication::focusWidget()))
            (*controls.begin())->setFocus(Qt::TabFocusReason);

        QSet<QWidget*> reached{QApplication::focusWidget()};
        // Two rounds, so 3 controls get 6 presses. The second round shows that the focus keeps
        // circling in the page instead of leaving it after the last control.
        for (int i = 0; i < 2 * controls.size(); ++i) {
            QVERIFY(pressKey(Qt::Key_Tab));
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(focused && shown->isAncestorOf(focused),
                     qPrintable(focused ? focused->objectName() : QStringLiteral("kein Fokus")));
            reached << focused;
        }
        // Equal in both directions: a control where Tab sticks leaves others unreached, and a
        // widget outside the expected set would be one too many.
        QCOMPARE(reached, controls);
    }

    void fromTheFirstStartToALoginWithTheKeyboardAlone()
    {
        ServerFixture fixture;
        TempDocuments docs;
        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        TForm1& form = run.form();
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemEinstellungen);

        // Tab reaches the host field from wherever the window put the focus.
        for (int i = 0; i < 20 && QApplication::focusWidget() != form.settingsView->edtHost; ++i)
            QVERIFY(pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), form.settingsView->edtHost);
        // Selects the placeholder text, so the typed host replaces it.
        QVERIFY(pressKey(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(typeToFocus(fixture.host()));
        QVERIFY(pressKey(Qt::Key_Tab));
        QVERIFY(typeToFocus(QString::number(fixture.port())));
        while (QApplication::focusWidget() != form.settingsView->btnUebernehmen)
            QVERIFY(pressKey(Qt::Key_Tab));
        QVERIFY(pressKey(Qt::Key_Return));
        QCOMPARE(dialogs.shown,
                 QStringList{QStringLiteral("Die Einstellungen wurden getestet und übernommen")});

        // Nobody is logged in yet: the login view, ready for the name.
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemAnmeldung);
        QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzername);
        QVERIFY(typeToFocus(QStringLiteral("LoginName")));
        QVERIFY(pressKey(Qt::Key_Return));
        QVERIFY(typeToFocus(QStringLiteral("falsch")));
        QVERIFY(pressKey(Qt::Key_Return));
        // The message about the accepted settings is still in the list, so only the last entry is
        // compared.
        QCOMPARE(dialogs.shown.last(), kLoginFailed);

        // The next try starts at the name again, which the scan replaces.
        QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzername);
        QVERIFY(typeToFocus(QStringLiteral("LoginName")));
        QVERIFY(pressKey(Qt::Key_Return));
        QVERIFY(typeToFocus(QStringLiteral("Torwache")));
        // Cleared before the key that logs in, so the check below sees only dialogs raised by this
        // login.
        dialogs.clear();
        // Tab leaves the password field, which logs in.
        QVERIFY(pressKey(Qt::Key_Tab));
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(form.loggedInUser().Schreibzeichen, QStringLiteral("MM"));
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemInfo);
    }

    void returnOnAFocusedButtonPressesIt()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        // The fields are filled by code and the focus goes straight to the button. No Return or
        // Tab in the password field can log in, so a login has to come from the button.
        form.loginView->edtBenutzername->setText(QStringLiteral("LoginName"));
        form.loginView->edtBenutzerpasswort->setText(QStringLiteral("Torwache"));
        form.loginView->btnAnmelden1->setFocus(Qt::TabFocusReason);
        QVERIFY(pressKey(Qt::Key_Return));
        QCOMPARE(form.loggedInUser().Schreibzeichen, QStringLiteral("MM"));
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    void menuEntriesHaveKeys_data()
    {
        // Key and modifiers travel as plain integers, which Qt Test can store without a registered
        // type. The test casts them back.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("page");
        QTest::addRow("F4") << int(Qt::Key_F4) << 0 << "TabItemRegalplatzBestand";
        QTest::addRow("F6") << int(Qt::Key_F6) << 0 << "TabItemEinstellungen";
        QTest::addRow("Alt+R") << int(Qt::Key_R) << int(Qt::AltModifier)
                               << "TabItemRegalplatzBestand";
        QTest::addRow("Alt+E") << int(Qt::Key_E) << int(Qt::AltModifier) << "TabItemEinstellungen";
        // The entries of this row and the next are locked without a login, so their keys must
        // leave the login page in place.
        QTest::addRow("F5 gesperrt") << int(Qt::Key_F5) << 0 << "TabItemAnmeldung";
        QTest::addRow("Alt+I gesperrt")
            << int(Qt::Key_I) << int(Qt::AltModifier) << "TabItemAnmeldung";
    }
    void menuEntriesHaveKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, page);
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        QVERIFY(pressKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers)));
        QCOMPARE(form.TabControl1->currentWidget()->objectName(), page);

        // The keys are shown on the entries, which stay out of the tab order.
        auto* hint = form.btnRegalplatzBestand->findChild<QLabel*>();
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("F4"));
        // Without a focus policy an entry is skipped by Tab, and a click on it does not take the
        // focus away from the page.
        QCOMPARE(form.btnRegalplatzBestand->focusPolicy(), Qt::NoFocus);
    }

    void scanModeNeverTakesTheFocus()
    {
        TempDocuments docs;
        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        TForm1& form = run.form();
        QTest::mouseClick(form.btnRegalplatzBestand, Qt::LeftButton);
        QLineEdit* field = form.shelfStockView->edtRegalplatzAnzeige;
        QCOMPARE(QApplication::focusWidget(), field);

        QTest::mouseClick(form.CheckScanmodus, Qt::LeftButton);
        QVERIFY(form.CheckScanmodus->isChecked());
        QCOMPARE(QApplication::focusWidget(), field);
        // The text contains a blank, the key that normally toggles a check box. It has to arrive
        // in the field and leave the scan mode switched on.
        QVERIFY(typeToFocus(QStringLiteral("R 01")));
        QCOMPARE(field->text(), QStringLiteral("R 01"));
        QVERIFY(form.CheckScanmodus->isChecked());
    }

    void waitingForASilentServerIsShown()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        form.setbuttons(false);
        SilentServer silent;
        RemoteConnection& remote = app.dm().RemoteDBDatabase1;
        remote.setServerAddress(silent.address());
        // The address is changed only after the start, which needs a server that answers. The 2.5
        // seconds leave time for the two reports expected below, the first of them at 1 s.
        remote.setTimeoutMs(2500);

        int handlerRuns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++handlerRuns; });
        // With an interval of 0 the timer fires whenever the event loop is otherwise idle. Any
        // event processing during the wait that lets handlers run would therefore show in the
        // counter.
        ticker.start(0);
        WaitWatch watch(form, handlerRuns);

        const int runsBefore = handlerRuns;
        // The click returns only after the call has given up, so everything below is read from the
        // notes the watch took during the wait.
        QTest::mouseClick(form.btnVonRegalplatz, Qt::LeftButton);
        QVERIFY(!watch.shown.isEmpty());
        QVERIFY2(watch.shown.first().startsWith(
                     QStringLiteral("Warte auf Antwort des Servers … 1 s\n") + silent.address()),
                 qPrintable(watch.shown.first()));
        QVERIFY(watch.painted);
        // Nothing of ours ran while the call waited.
        QCOMPARE(watch.handlerRunsSeen.size(), watch.shown.size());
        QVERIFY2(watch.handlerRunsSeen.size() >= 2, qPrintable(watch.shown.join(" | ")));
        // Each report must see the count from before the click. With at least two reports the
        // window was refreshed in between, still without running the timer's handler.
        for (int runs : std::as_const(watch.handlerRunsSeen))
            QCOMPARE(runs, runsBefore);
        QVERIFY(watch.ended);
        QCOMPARE(app.dialogs.errors(),
                 QStringList{QStringLiteral("Der Server antwortet nicht. Bitte Netzwerk prüfen und "
                                            "erneut versuchen.\n") +
                             silent.address()});
        QVERIFY(!form.findChild<QLabel*>(QStringLiteral("labelServerWait"))->isVisible());
    }

    void startWithASilentServerShowsTheWindowFirst()
    {
        ServerFixture fixture;
        SilentServer silent;
        StoreSetup setup = storeFor(fixture);
        setup.port = QString::number(silent.port());
        // Stays 0, since no timer runs here; the watch just needs a counter to refer to.
        int handlerRuns = 0;
        std::unique_ptr<WaitWatch> watch;
        // The callback gets the run before its first call to the server, so the short timeout and
        // the watch are already in place for the connection made at start.
        StartedApp app(setup, [&](AppRun& run) {
            run.dm().RemoteDBDatabase1.setTimeoutMs(2500);
            watch = std::make_unique<WaitWatch>(run.form(), handlerRuns);
        });
        QVERIFY(!watch->shown.isEmpty());
        QVERIFY(watch->exposedWhileWaiting);
        QCOMPARE(app.form().TabControl1->currentWidget(), app.form().TabItemEinstellungen);
        QVERIFY(app.dialogs.shown.isEmpty());
    }
};

// The application object comes first and so outlives the test object. It has taken out the
// arguments meant for Qt before qExec reads the rest. The exit code is 0 only when nothing failed.
int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell.moc"
