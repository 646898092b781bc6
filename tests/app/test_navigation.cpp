// The window's menu, views and scan mode driven as a user does, against the real server. Over 600
// lines as one test program of the window's navigation.

#include "appfixture.h"

#include "app/breloapplication.h"
#include "booking/bookingviews.h"
#include "booking/richtextlist.h"
#include "common/errors.h"
#include "config/settingsview.h"
#include "info/infoviews.h"
#include "login/loginview.h"
#include "remote/artikelregalplatzbewegungen.h"
#include "remote/movementmanager.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

namespace {

const QString kLoginFailed =
    QStringLiteral("Anmeldung fehlgeschlagen, bitte prüfen Sie Ihre Eingaben");
// The line break is CR LF. Name and Schreibzeichen are those of the fixture's staff row 1000.
const QString kLabelMax = QStringLiteral("angemeldeter Benutzer: \r\nMax Muster (MM)");

// The order here fixes the positions in the text of menuState, so a button added or moved changes
// the expected text of each row in menuStates_data.
QList<QPushButton*> menuButtons(TForm1& form)
{
    return {form.btnAnRegalplatz,      form.btnVonRegalplatz, form.btnUmlagern,
            form.btnRegalplatzBestand, form.btnInfo,          form.btnEinstellungen,
            form.btnAbmelden};
}

// "E" enabled, "-" disabled; "*" after it when pressed.
QString menuState(TForm1& form)
{
    // One entry per button, joined by blanks. "- - - E* - E E" means that buttons four, six and
    // seven are enabled, that the fourth is also pressed, and that the others are disabled.
    QStringList states;
    for (QPushButton* button : menuButtons(form))
        states << QString(button->isEnabled() ? QStringLiteral("E") : QStringLiteral("-")) +
                      (button->isChecked() ? QStringLiteral("*") : QString());
    return states.join(QLatin1Char(' '));
}

// Sends one key event per character, as a keyboard or scanner does, so that whatever reacts to
// typing runs after each of them. Text already in the field stays, and the new text joins it.
void typeText(QWidget* widget, const QString& text)
{
    widget->setFocus();
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, widget, Qt::Key_unknown, c, Qt::NoModifier);
}

// setText moves no focus, so filling the fields does not log in by itself; the click on the button
// does. The result is left to the caller to check, since some tests expect a refusal.
void login(TForm1& form, const QString& name, const QString& password)
{
    form.loginView->edtBenutzername->setText(name);
    form.loginView->edtBenutzerpasswort->setText(password);
    QTest::mouseClick(form.loginView->btnAnmelden1, Qt::LeftButton);
}

QString plainText(QString text)
{
    // "&&" is a shown "&"; a single "&" marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The pairs are parked as \x01 by now, so this takes only mnemonic marks: "&Ja && Nein" ends
    // as "Ja & Nein". Without the parking the shown "&" would be lost too.
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Texts of the shown controls that do not fit their control, and controls
// that overlap another one beside them.
QStringList textFaults(QWidget* window)
{
    // Collects readable descriptions instead of failing at the first finding, so one run names
    // everything wrong with a view. An empty list means that nothing was found.
    QStringList faults;
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // isVisibleTo leaves out the controls on tab pages that are not current, so a call judges
        // one view only. The second condition leaves out child widgets that are windows of their
        // own.
        if (!widget->isVisibleTo(window) || widget->window() != window)
            continue;
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        const QFontMetrics metrics = widget->fontMetrics();
        const QRect area = widget->contentsRect();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Rich text is skipped because font metrics would measure its markup as if it were
            // shown text. Empty labels are not measured, and neither kind takes part in the
            // overlap check.
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            controls << widget;
            const QString text = plainText(label->text());
            // A wrapped label is measured at its real width with practically unlimited height, so
            // extra lines show up as height and an unbreakable long word as width. Without
            // wrapping both directions are unlimited, and the text's natural size is compared.
            const QRect needed =
                label->wordWrap()
                    ? metrics.boundingRect(QRect(0, 0, area.width(), 100000),
                                           Qt::TextWordWrap | int(label->alignment()), text)
                    : metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, text);
            // The height has two pixels of tolerance, the width none: in an area 16 high a text of
            // 18 passes and one of 19 is reported.
            if (needed.width() > area.width() || needed.height() > area.height() + 2)
                faults << QStringLiteral("%1 „%2“ braucht %3x%4, hat %5x%6")
                              .arg(name, text)
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(area.width())
                              .arg(area.height());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            controls << widget;
            // Such a button may break its caption over several lines, so the single-line width
            // test further down would report it wrongly. It is measured as a paragraph inside its
            // frame: a button of 100x40 leaves 94x36.
            if (button->property("wrapsCaption").toBool()) {
                // A caption drawn word-wrapped inside the button's frame.
                const QRect inner = widget->rect().adjusted(3, 2, -3, -2);
                const QRect needed = metrics.boundingRect(QRect(0, 0, inner.width(), 100000),
                                                          Qt::AlignCenter | Qt::TextWordWrap,
                                                          plainText(button->text()));
                if (needed.width() > inner.width() || needed.height() > inner.height())
                    faults << QStringLiteral("%1 „%2“ braucht %3x%4, hat %5x%6")
                                  .arg(name, plainText(button->text()))
                                  .arg(needed.width())
                                  .arg(needed.height())
                                  .arg(inner.width())
                                  .arg(inner.height());
                // Already joined to the controls above, so the button still takes part in the
                // overlap check.
                continue;
            }
            // The 6 pixels leave 3 on either side of a push button's caption. Other buttons, such
            // as check boxes, also need room for their indicator, which their size hint includes.
            const int needed = qobject_cast<QPushButton*>(widget)
                                   ? metrics.horizontalAdvance(plainText(button->text())) + 6
                                   : button->sizeHint().width();
            if (needed > widget->width())
                faults << QStringLiteral("%1 „%2“ braucht %3, hat %4")
                              .arg(name, plainText(button->text()))
                              .arg(needed)
                              .arg(widget->width());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            controls << widget;
            if (combo->minimumSizeHint().width() > widget->width())
                faults << QStringLiteral("%1 braucht %2, hat %3")
                              .arg(name)
                              .arg(combo->minimumSizeHint().width())
                              .arg(widget->width());
        } else if (qobject_cast<QLineEdit*>(widget)) {
            // A line edit scrolls its text, so a long one is no fault; only its place counts, in
            // the overlap check.
            controls << widget;
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            // Only column titles are measured. Headers do not join the controls, so they are not
            // checked for overlap.
            if (header->orientation() != Qt::Horizontal || !header->model())
                continue;
            for (int section = 0; section < header->count(); ++section) {
                // A hidden section has size 0 and would otherwise be reported as too narrow.
                if (header->isSectionHidden(section) ||
                    header->sectionSize(section) >= header->sectionSizeHint(section))
                    continue;
                faults << QStringLiteral("%1 „%2“ braucht %3, hat %4")
                              .arg(name,
                                   header->model()->headerData(section, Qt::Horizontal).toString())
                              .arg(header->sectionSizeHint(section))
                              .arg(header->sectionSize(section));
            }
        }
    }
    // Starting j behind i looks at each pair once and never compares a control with itself.
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls.at(i);
            QWidget* b = controls.at(j);
            // geometry() is relative to the parent, so rectangles can be compared between siblings
            // only. Touching is allowed: a control 10 pixels wide at x = 0 does not intersect its
            // neighbour at x = 10.
            if (a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()))
                faults << QStringLiteral("%1 überdeckt %2").arg(a->objectName(), b->objectName());
        }
    }
    return faults;
}

} // namespace

// Each test builds a window over temporary data of its own, and a server of its own where it needs
// one. What they share is the default locale, so a test can be run alone or in another order.
class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    // Set before the first window is built, because a default-constructed QLocale takes the
    // default that holds at that moment.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Each row is a combination of login, scan mode and the two scan mode options, with the menu
    // text that must follow from it.
    void menuStates_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("scanMode");
        QTest::addColumn<bool>("optionEinstellungen");
        QTest::addColumn<bool>("optionAbmelden");
        QTest::addColumn<QString>("expected");
        // Order: an, von, Umlagern, Bestand, Info, Einstellungen, Abmelden; after a click on
        // "Regalplatz-Bestand".
        QTest::addRow("abgemeldet") << false << false << true << true << "- - - E* - E E";
        // In scan mode each option takes its own button away: the sixth, Einstellungen, and the
        // seventh, Abmelden. With both set, a user who is not logged in keeps only the shelf stock
        // view.
        QTest::addRow("abgemeldet, Scan, beide Optionen")
            << false << true << true << true << "- - - E* - - -";
        QTest::addRow("abgemeldet, Scan, Option Einstellungen")
            << false << true << true << false << "- - - E* - - E";
        // Login adds the first three buttons and Info. The fourth is enabled in each row, as the
        // shelf stock view needs no login.
        QTest::addRow("angemeldet") << true << false << true << true << "E E E E* E E E";
        QTest::addRow("angemeldet, Scan, Option Abmelden")
            << true << true << false << true << "E E E E* E E -";
        // Scan mode alone disables nothing; without an option the menu is the same as outside scan
        // mode.
        QTest::addRow("angemeldet, Scan, keine Option")
            << true << true << false << false << "E E E E* E E E";
    }
    void menuStates()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, scanMode);
        QFETCH(bool, optionEinstellungen);
        QFETCH(bool, optionAbmelden);
        QFETCH(QString, expected);
        // Declared before the program, so that it is destroyed after it and the server still runs
        // while the window closes. The other tests keep this order too.
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        if (loggedIn)
            login(form, QStringLiteral("LoginName"), QStringLiteral("Torwache"));
        // Options and scan mode are set before the click, because a click on a menu button is what
        // applies them; optionActsOnlyAtTheNextReset checks that separately.
        form.settingsView->checkScanModEinstellungen->setChecked(optionEinstellungen);
        form.settingsView->checkScanModAbmelden->setChecked(optionAbmelden);
        form.CheckScanmodus->setChecked(scanMode);
        QTest::mouseClick(form.btnRegalplatzBestand, Qt::LeftButton);
        QCOMPARE(menuState(form), expected);
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemRegalplatzBestand);

        // Switching scan mode off enables both at once and releases the pressed button.
        if (scanMode) {
            form.CheckScanmodus->setChecked(false);
            QVERIFY(form.btnEinstellungen->isEnabled());
            QVERIFY(form.btnAbmelden->isEnabled());
            QVERIFY(!form.btnRegalplatzBestand->isChecked());
            // Only the button is released: the view stays on the page it was showing.
            QCOMPARE(form.TabControl1->currentWidget(), form.TabItemRegalplatzBestand);
        }
    }

    void optionActsOnlyAtTheNextReset()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        form.CheckScanmodus->setChecked(true);
        form.settingsView->checkScanModEinstellungen->setChecked(true);
        // Checking the option has no effect on the menu yet, although scan mode is already on. The
        // click on a menu button below applies it.
        QVERIFY(form.btnEinstellungen->isEnabled());
        QTest::mouseClick(form.btnRegalplatzBestand, Qt::LeftButton);
        QVERIFY(!form.btnEinstellungen->isEnabled());
    }

    void reselectingTheShownViewAsksNothing()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        login(form, QStringLiteral("LoginName"), QStringLiteral("Torwache"));
        QTest::mouseClick(form.btnAnRegalplatz, Qt::LeftButton);
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemAnRegalplatz);
        // Entering the view puts the focus into the article field, so a focus that stays in the
        // quantity field shows that the entry did not run again.
        form.putAwayView->edtMenge1->setFocus();

        // The counter runs on over the life of the connection, so only the difference to a value
        // taken just before the click says anything.
        const int requests = app.dm().RemoteDBDatabase1.requestCount();
        QTest::mouseClick(form.btnAnRegalplatz, Qt::LeftButton);
        QCOMPARE(app.dm().RemoteDBDatabase1.requestCount(), requests);
        // A second click on a pressed button must not release it.
        QVERIFY(form.btnAnRegalplatz->isChecked());
        QCOMPARE(QApplication::focusWidget(), form.putAwayView->edtMenge1);
    }

    void putAwayEntryFillsListsAndWarehouseField_data()
    {
        QTest::addColumn<QStringList>("warehouses");
        QTest::addColumn<QString>("standardLager");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("enabled");
        // An empty standard warehouse is shown as "[-]". With a single warehouse there is nothing
        // to choose, so the field is disabled in this row and the next.
        QTest::addRow("ein Lager, kein Standard") << QStringList{"Hauptlager"} << ""
                                                  << "[-]" << false;
        QTest::addRow("ein Lager, Standard") << QStringList{"Hauptlager"} << "Hauptlager"
                                             << "Hauptlager" << false;
        // Two warehouses leave a choice, so the field is enabled. The stored "[-]" is shown as it
        // stands.
        QTest::addRow("zwei Lager") << QStringList{"Hauptlager", "Aussenlager"} << "[-]"
                                    << "[-]" << true;
    }
    void putAwayEntryFillsListsAndWarehouseField()
    {
        QFETCH(QStringList, warehouses);
        QFETCH(QString, standardLager);
        QFETCH(QString, shown);
        QFETCH(bool, enabled);
        ServerFixture fixture(warehouses);
        StoreSetup setup = storeFor(fixture);
        // The program reads its settings when it starts, so the standard warehouse has to be in
        // the setup before StartedApp is built.
        setup.standardLager = standardLager;
        StartedApp app(setup);
        TForm1& form = app.form();
        login(form, QStringLiteral("LoginName"), QStringLiteral("Torwache"));
        QTest::mouseClick(form.btnAnRegalplatz, Qt::LeftButton);

        PutAwayView* view = form.putAwayView;
        QCOMPARE(view->edtSucheLager1->text(), shown);
        QCOMPARE(view->edtSucheLager1->isEnabled(), enabled);
        // The list holds the server's warehouses and nothing else: "[-]" may be shown in the field
        // but is not an entry.
        QCOMPARE(view->edtSucheLager1->lookupItems().size(), warehouses.size());
        QCOMPARE(view->edtSucheRegalplatz1->lookupItems(),
                 (QStringList{"R01", "R02", "R03", "R04", "R05"}));
        // The article is the first thing to be scanned, so the cursor has to wait there after the
        // entry.
        QCOMPARE(QApplication::focusWidget(), view->edtSucheArtikel1);
        QCOMPARE(view->BewList1->headerText(), QStringLiteral("Letzte Bewegungen"));
        // Both datasets stay open after the lists were filled from them.
        QVERIFY(app.dm().XDSLager.active());
        QVERIFY(app.dm().XDSRegalplaetze.active());
    }

    void loginSucceedsAndFails()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemAnmeldung);
        QCOMPARE(form.labelangemeldet->text(), QStringLiteral("nicht angemeldet"));
        QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzername);

        login(form, QStringLiteral("LoginName"), QStringLiteral("falsch"));
        // Comparing the whole list also proves that one attempt shows one message. The fields keep
        // what was typed, so the user can correct it.
        QCOMPARE(app.dialogs.shown, QStringList{kLoginFailed});
        QCOMPARE(form.loginView->edtBenutzername->text(), QStringLiteral("LoginName"));
        QCOMPARE(form.loginView->edtBenutzerpasswort->text(), QStringLiteral("falsch"));
        QVERIFY(!form.btnInfo->isEnabled());

        // Emptied here, so that the check after the second login sees only what that login shows.
        app.dialogs.clear();
        // Return in the password field leaves it, which logs in.
        form.loginView->edtBenutzerpasswort->setText(QString());
        // Typing adds to the text in the field, so the wrong password had to be taken out first;
        // otherwise "falschTorwache" would be sent.
        typeText(form.loginView->edtBenutzerpasswort, QStringLiteral("Torwache"));
        QTest::keyClick(form.loginView->edtBenutzerpasswort, Qt::Key_Return);
        QVERIFY(app.dialogs.shown.isEmpty());
        QCOMPARE(form.labelangemeldet->text(), kLabelMax);
        QCOMPARE(form.loggedInUser().Schreibzeichen, QStringLiteral("MM"));
        QCOMPARE(form.loggedInUser().Personalnummer, QStringLiteral("1000"));
        // The user is kept twice, in the window and in the additional settings. The two part at
        // logout, see logoutAndLoginOfAnotherUser.
        QCOMPARE(settingsText(form.additionalSettings().SPersonalnummer), QStringLiteral("1000"));
        QCOMPARE(settingsText(form.additionalSettings().SBenutzer), QStringLiteral("LoginName"));
        QCOMPARE(settingsText(form.additionalSettings().SSchreibzeichen), QStringLiteral("MM"));
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemInfo);
        QVERIFY(form.btnInfo->isChecked());
        QVERIFY(form.btnAnRegalplatz->isEnabled());
    }

    void returnAndClickLogInOnce()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        LoginView* view = form.loginView;
        view->edtBenutzername->setText(QStringLiteral("LoginName"));
        view->edtBenutzerpasswort->setText(QStringLiteral("Torwache"));

        // Return in the name field moves on to the password field.
        const int before = app.dm().RemoteDBDatabase1.requestCount();
        view->edtBenutzername->setFocus();
        QTest::keyClick(view->edtBenutzername, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), view->edtBenutzerpasswort);
        // Leaving the name field asks the server nothing, even with both fields filled.
        QCOMPARE(app.dm().RemoteDBDatabase1.requestCount(), before);

        // Moving the focus from the password field to another field logs in.
        view->edtBenutzerpasswort->setText(QStringLiteral("falsch"));
        view->edtBenutzerpasswort->setFocus();
        view->edtBenutzername->setFocus();
        // One message for one change of focus. The right password set afterwards does not log in,
        // since the focus is in the name field by then.
        QCOMPARE(app.dialogs.shown, QStringList{kLoginFailed});
        app.dialogs.clear();
        view->edtBenutzerpasswort->setText(QStringLiteral("Torwache"));

        // A click on "Anmelden" while the password field has the focus logs in once.
        view->edtBenutzerpasswort->setFocus();
        const int beforeClick = app.dm().RemoteDBDatabase1.requestCount();
        QTest::mouseClick(view->btnAnmelden1, Qt::LeftButton);
        // The click also takes the focus from the password field, which logs in on its own.
        // Exactly one request shows that the two triggers do not add up.
        QCOMPARE(app.dm().RemoteDBDatabase1.requestCount(), beforeClick + 1);
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemInfo);
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    // The third value says whether the refusal comes from the server or is decided before it is
    // asked.
    void loginRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("asksServer");
        // An empty field, name or password, is refused without a request.
        QTest::addRow("Name leer") << ""
                                   << "Torwache" << false;
        QTest::addRow("Passwort leer") << "LoginName"
                                       << "" << false;
        // Blanks are not trimmed to an empty name, so this one goes to the server, which finds no
        // such user.
        QTest::addRow("Name aus Blanks") << "   "
                                         << "Torwache" << true;
        // The fixture has two staff rows with this name and password. More than one match is
        // refused just like none.
        QTest::addRow("zwei gleiche Zeilen") << "doppelt"
                                             << "gleich" << true;
    }
    void loginRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, asksServer);
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        const int requests = app.dm().RemoteDBDatabase1.requestCount();
        login(form, name, password);
        // Compares whether the server was asked, not how often, so the row's flag is enough.
        QCOMPARE(app.dm().RemoteDBDatabase1.requestCount() > requests, asksServer);
        // The message is the same for each reason and does not tell the user which one it was.
        QCOMPARE(app.dialogs.shown, QStringList{kLoginFailed});
        QVERIFY(!form.btnInfo->isEnabled());
        QVERIFY(form.loggedInUser().Schreibzeichen.isEmpty());
    }

    void logoutAndLoginOfAnotherUser()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        login(form, QStringLiteral("LoginName"), QStringLiteral("Torwache"));
        QTest::mouseClick(form.btnInfo, Qt::LeftButton);

        QTest::mouseClick(form.btnAbmelden, Qt::LeftButton);
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemAnmeldung);
        QCOMPARE(form.labelangemeldet->text(), QStringLiteral("nicht angemeldet"));
        // Logging out empties the Schreibzeichen but not the whole record: the Nachname is still
        // there. Code that asks whether someone is logged in must therefore not go by the name.
        QVERIFY(form.loggedInUser().Schreibzeichen.isEmpty());
        QCOMPARE(form.loggedInUser().Nachname, QStringLiteral("Muster"));
        // The additional settings keep the last user's Schreibzeichen after the logout.
        QCOMPARE(settingsText(form.additionalSettings().SSchreibzeichen), QStringLiteral("MM"));
        // The name stays for the next login, while the password must be typed again.
        QCOMPARE(form.loginView->edtBenutzername->text(), QStringLiteral("LoginName"));
        QVERIFY(form.loginView->edtBenutzerpasswort->text().isEmpty());
        QVERIFY(!form.btnInfo->isEnabled());
        // Logging out presses its own button without releasing the one of the view left, so two
        // buttons are pressed at once.
        QVERIFY(form.btnAbmelden->isChecked());
        QVERIFY(form.btnInfo->isChecked());

        // Logs in over the remains of the first user; Schreibzeichen and label must then be
        // entirely those of the second.
        login(form, QStringLiteral("anna"), QStringLiteral("geheim"));
        QCOMPARE(form.loggedInUser().Schreibzeichen, QStringLiteral("AB"));
        QCOMPARE(form.labelangemeldet->text(),
                 QStringLiteral("angemeldeter Benutzer: \r\nAnna Berg (AB)"));
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    void automaticLogin_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("loggedIn");
        // With "0" the stored name and password are not used, and the program waits on the login
        // page although they would be accepted.
        QTest::addRow("Flag 0") << "0"
                                << "Torwache"
                                << "TabItemAnmeldung"
                                << "nicht angemeldet" << false;
        QTest::addRow("Flag 1 angenommen") << "1"
                                           << "Torwache"
                                           << "TabItemInfo" << kLabelMax << true;
        // A refused automatic login ends on the login page, just as with flag "0".
        QTest::addRow("Flag 1 abgelehnt") << "1"
                                          << "falsch"
                                          << "TabItemAnmeldung"
                                          << "nicht angemeldet" << false;
        // A value other than "0" and "1" takes neither path: the Info page is shown without a
        // login, its button stays disabled, and the label has neither the logged-in nor the
        // logged-out text.
        QTest::addRow("anderer Wert") << "x"
                                      << "Torwache"
                                      << "TabItemInfo"
                                      << "labelangemeldet" << false;
    }
    void automaticLogin()
    {
        QFETCH(QString, flag);
        QFETCH(QString, password);
        QFETCH(QString, page);
        QFETCH(QString, label);
        QFETCH(bool, loggedIn);
        ServerFixture fixture;
        StoreSetup setup = storeFor(fixture);
        setup.autoLogin = flag;
        setup.loginPassword = password;
        StartedApp app(setup);
        TForm1& form = app.form();
        QCOMPARE(form.TabControl1->currentWidget()->objectName(), page);
        QCOMPARE(form.labelangemeldet->text(), label);
        QCOMPARE(form.btnInfo->isEnabled(), loggedIn);
        // The manager exists in each row, also after a refused login, so it does not depend on a
        // user being logged in.
        QVERIFY(form.manager());
        // An automatic login fails silently, whereas the same refusal after a click on the button
        // shows a message.
        QVERIFY(app.dialogs.shown.isEmpty());
        if (page == QLatin1String("TabItemAnmeldung"))
            QCOMPARE(QApplication::focusWidget(), form.loginView->edtBenutzername);
    }

    void serverErrorDuringAutomaticLoginShowsSettings()
    {
        ServerFixture fixture;
        StoreSetup setup = storeFor(fixture);
        setup.autoLogin = QStringLiteral("1");
        // StartedApp starts the program in its constructor, and the automatic login runs during
        // that start. The hook is the one place where the statement can be changed in time.
        StartedApp app(setup, [](AppRun& run) {
            // A login statement that the server refuses.
            run.dm().xdsCheckAnmeldung.setSql(QStringLiteral("Select * FROM Personalien"));
        });
        TForm1& form = app.form();
        // An error of the server is not a refused login: it leads to the settings page instead of
        // the login page, and no manager is made. It shows no message either.
        QCOMPARE(form.TabControl1->currentWidget(), form.TabItemEinstellungen);
        QVERIFY(!form.manager());
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    void timerFiresOnceAndFocusesTheShelfField()
    {
        // The timer needs the window alone, so this test runs without a server. The documents
        // folder and the dialogs are declared before the run because it uses them until it is
        // destroyed.
        TempDocuments docs;
        ScriptedDialogs dialogs;
        AppRun run(dialogs);
        run.start();
        TForm1& form = run.form();
        // The shelf stock view is open without a login, so the page of the timer can be reached
        // here.
        QTest::mouseClick(form.btnRegalplatzBestand, Qt::LeftButton);
        form.settingsView->edtHost->setFocus();
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.Timer1->interval(), 500);

        form.enableTimer1();
        // Starting a QTimer that is running ends it and registers it anew. The same id after the
        // second call shows that the first wait simply goes on and is not prolonged.
        const int running = form.Timer1->timerId();
        form.enableTimer1();
        QCOMPARE(form.Timer1->timerId(), running);

        // Gives the timer something to empty, so that the last check of this test means something.
        form.shelfStockView->edtRegalplatzAnzeige->setText(QStringLiteral("R01"));
        form.settingsView->edtHost->setFocus();
        // Waits in the event loop, where the timer can fire. The macro's limit of 5 s is far above
        // the 500 ms interval.
        QTRY_COMPARE(QApplication::focusWidget(), form.shelfStockView->edtRegalplatzAnzeige);
        // No longer active after firing once. The emptied field is ready for the next scan, which
        // would otherwise be added to the old text.
        QVERIFY(!form.Timer1->isActive());
        QVERIFY(form.shelfStockView->edtRegalplatzAnzeige->text().isEmpty());
    }

    void leavingTheShelfViewStopsTheTimer()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        login(form, QStringLiteral("LoginName"), QStringLiteral("Torwache"));
        QTest::mouseClick(form.btnRegalplatzBestand, Qt::LeftButton);
        QLineEdit* shelf = form.shelfStockView->edtRegalplatzAnzeige;
        QCOMPARE(QApplication::focusWidget(), shelf);
        // Long enough that the menu click surely comes before it fires, also on a busy machine.
        form.Timer1->setInterval(3000);
        typeText(shelf, QStringLiteral("R01"));
        QTest::keyClick(shelf, Qt::Key_Return);
        // Return in the shelf field has started the timer; without this check the test could pass
        // although no timer ever ran.
        QVERIFY(form.Timer1->isActive());

        QTest::mouseClick(form.btnAnRegalplatz, Qt::LeftButton);
        QLineEdit* article = form.putAwayView->edtSucheArtikel1;
        QCOMPARE(QApplication::focusWidget(), article);
        // Passes at once when leaving the view stopped the timer, and after about 3 s when it
        // fired instead, hence the limit of 6 s. The checks that follow tell the two cases apart.
        QTRY_VERIFY_WITH_TIMEOUT(!form.Timer1->isActive(), 6000);
        // The next scan goes into the shown view, not into the hidden shelf field.
        QCOMPARE(QApplication::focusWidget(), article);
        // The keys go to whatever has the focus, as those of a scanner do. typeText would set the
        // focus itself and hide a focus in the wrong field.
        for (QChar c : QStringLiteral("A-100"))
            QTest::sendKeyEvent(QTest::KeyAction::Click, QApplication::focusWidget(),
                                Qt::Key_unknown, c, Qt::NoModifier);
        QCOMPARE(article->text(), QStringLiteral("A-100"));
        // Firing would have emptied the shelf field, so the text still standing there proves that
        // the timer was stopped.
        QCOMPARE(shelf->text(), QStringLiteral("R01"));
    }

    void recentMovementsRefillByName()
    {
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        auto* movement = new TArtikelRegalplatzBewegungen;
        movement->setDatumUhrzeit(QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2)));
        movement->setArtikelnummer(QStringLiteral("A-100"));
        movement->setLager(QStringLiteral("Hauptlager"));
        movement->setRegalplatz(QStringLiteral("R01"));
        movement->setNummerkomplett(QString());
        movement->setEingang(1);
        movement->setMenge(5);
        // No login is needed for this: the manager is there once the program has started against a
        // server that answers.
        form.manager()->Save(movement);

        // The panel is chosen by the name of its list, here the one of the removal view.
        form.holeletztebewegungen(QStringLiteral("BewList2"));
        QCOMPARE(form.removalView->BewList2->itemCount(), 1);
        QCOMPARE(form.removalView->BewList2->itemPlainText(0),
                 QStringLiteral("14.12.2026 09:51:02 ()\nArtikel: A-100 Lager: Hauptlager Regal: "
                                "R01\nMenge: 5 an Regalplatz"));

        // Only the exact names fill a panel; the query runs all the same.
        const int requests = app.dm().RemoteDBDatabase1.requestCount();
        // Differs from "BewList1" in case only. The request is counted, yet the panel with the
        // similar name stays empty.
        form.holeletztebewegungen(QStringLiteral("bewlist1"));
        QCOMPARE(app.dm().RemoteDBDatabase1.requestCount(), requests + 1);
        QCOMPARE(form.putAwayView->BewList1->itemCount(), 0);

        // A failed query leaves the panel as it was.
        fixture.server().stop();
        // The error reaches the caller instead of being handled inside, so each caller has to be
        // ready for it.
        QVERIFY_THROWS_EXCEPTION(RemoteError,
                                 form.holeletztebewegungen(QStringLiteral("BewList2")));
        // The old entry is still shown, so the panel must not be emptied before the query has
        // succeeded.
        QCOMPARE(form.removalView->BewList2->itemCount(), 1);
    }

    void screenshotsOfEveryView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("layout");
        // The narrowest size is the hardest for captions and column titles. It shares its layout
        // with the two sizes that follow.
        QTest::addRow("800x600") << QSize(800, 600) << "master";
        QTest::addRow("1000x600") << QSize(1000, 600) << "master";
        QTest::addRow("1280x800") << QSize(1280, 800) << "master";
        QTest::addRow("1920x1080") << QSize(1920, 1080) << "desktop";
        // The width of 1080 lies between 1000 and 1280, which both give the master layout, so
        // width alone does not decide; the height counts too.
        QTest::addRow("1080x1920") << QSize(1080, 1920) << "portrait";
    }
    void screenshotsOfEveryView()
    {
        QFETCH(QSize, size);
        QFETCH(QString, layout);
        ServerFixture fixture;
        StartedApp app(storeFor(fixture));
        TForm1& form = app.form();
        form.move(0, 0);
        form.resize(size);
        // A resize may take effect only after events have run, so the size is waited for. Layout
        // and pictures below depend on it.
        QTRY_COMPARE(form.size(), size);
        // QMap::value gives a default value for an unknown key instead of an error, so a new
        // layout name in the data needs an entry here as well.
        const QMap<QString, TForm1::DeviceLayout> layouts{
            {"master", TForm1::DeviceLayout::Master},
            {"desktop", TForm1::DeviceLayout::Desktop},
            {"portrait", TForm1::DeviceLayout::Portrait}};
        QCOMPARE(form.deviceLayout(), layouts.value(layout));
        login(form, QStringLiteral("LoginName"), QStringLiteral("Torwache"));
        QVERIFY(form.manager());
        // Six movements put entries into the lists, so that the views are checked with content.
        // The loop value makes them differ: the seconds run from 0 to 5, and the articles
        // alternate, beginning with B-200.
        for (int i = 0; i < 6; ++i) {
            auto* movement = new TArtikelRegalplatzBewegungen;
            movement->setDatumUhrzeit(QDateTime(QDate(2026, 12, 14), QTime(9, 51, i)));
            movement->setArtikelnummer(i % 2 ? QStringLiteral("A-100") : QStringLiteral("B-200"));
            movement->setLager(QStringLiteral("Hauptlager"));
            // The shelves run from R01 to R05 and begin again, so the sixth movement is at R01 and
            // no shelf outside the fixture is used.
            movement->setRegalplatz(QStringLiteral("R0%1").arg(i % 5 + 1));
            movement->setNummerkomplett(QString());
            movement->setBenutzer(QStringLiteral("MM"));
            // Every third movement, i = 2 and i = 5, gets Eingang 2; the other four get 1.
            movement->setEingang(i % 3 == 2 ? 2 : 1);
            // Reads the Eingang just set, so it has to come after setEingang. The quantities are
            // 4, 5, -2, 7, 8 and -2.
            movement->setMenge(movement->Eingang() == 1 ? 4 + i : -2);
            form.manager()->Save(movement);
        }

        // Below the working directory, one folder per size, such as screenshots/800x600. A later
        // run replaces the pictures of the same name.
        const QString folder = QDir::current().filePath(
            QStringLiteral("screenshots/%1x%2").arg(size.width()).arg(size.height()));
        QDir().mkpath(folder);
        // Clicked in this order, whatever the numbers in the file names say. Abmelden has to be
        // last, because it logs the user out and so disables buttons that the other views need.
        const QList<QPair<QPushButton*, QString>> views = {
            {form.btnInfo, "1-information"},
            {form.btnAnRegalplatz, "2-an-regalplatz"},
            {form.btnVonRegalplatz, "3-von-regalplatz"},
            {form.btnEinstellungen, "4-einstellungen"},
            {form.btnUmlagern, "6-umlagern"},
            {form.btnRegalplatzBestand, "7-regalplatz-bestand"},
            {form.btnAbmelden, "5-anmeldung"},
        };
        for (const auto& [button, name] : views) {
            QTest::mouseClick(button, Qt::LeftButton);
            const QPixmap shot = form.grab();
            // A view whose contents need more room could push the window larger than asked; the
            // size of the picture shows that none did.
            QCOMPARE(shot.size(), size);
            QVERIFY(shot.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
            // Only the shown controls are examined, so this is repeated for each view. The picture
            // is saved first and is therefore there to look at when the check fails.
            const QStringList faults = textFaults(&form);
            QVERIFY2(faults.isEmpty(),
                     qPrintable(name + QStringLiteral(": ") + faults.join(QStringLiteral("; "))));
        }
    }
};

int main(int argc, char* argv[])
{
    // Built before the test object, since widgets and the event loop need an application object.
    BreloApplication app(argc, argv);
    TestNavigation test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_navigation.moc"
