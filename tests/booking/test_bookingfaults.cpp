// The three bookings on the real window and the real server, with a proxy between them that
// fails as warehouse Wi-Fi does: every intended booking is in the ledger exactly once, and the
// window says whether it is saved.
#include "bookingharness.h"

#include "app/breloapplication.h"
#include "booking/bookingviews.h"
#include "booking/stockgrid.h"
#include "config/settingsview.h"
#include "login/loginview.h"
#include "support/faultproxy.h"

#include <QLabel>
#include <QLocale>
#include <QTest>

#include <functional>

namespace {

using Fault = FaultProxy::Fault;

// Compared for equality with the result label, so any extra text in that label fails the tests.
const QString kSaved = QStringLiteral("erfolgreich gespeichert");
// Only the start of the wait text is compared with this; whatever follows it there is not checked.
const QString kResending =
    QStringLiteral("Verbindung unterbrochen – Buchung wird erneut gesendet …");

// Selects the key sequence in book(), the expected ledger rows, the result label and the article
// field. A new value needs a case in each of those four switches; without one, resultLabel()
// returns null, and the tests dereference it unchecked.
enum class Booking
{
    PutAway,
    Removal,
    Relocation
};

// The window against a fixture server through a fault proxy, logged in as Max Muster (MM), in
// scan mode with the warehouse skipped; 10 of A-100 lie on Hauptlager/R01. The saving
// connection waits 1 s for an answer, so a held request runs into its timeout quickly.
class ProxiedWindow
{
public:
    ProxiedWindow() : proxy(fixture.host(), fixture.port())
    {
        fixture.exec(QStringLiteral("INSERT INTO Wareneingang (Nummerkomplett) VALUES ('WE-1')"));
        // The opening stock is booked by 'XX', so rows(), which reads only the movements of 'MM',
        // leaves it out. Removal and relocation both click the grid row of this shelf, R01.
        fixture.exec(QStringLiteral(
            "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
            "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', 'R01', '', 'XX', 1, 10)"));
        StoreSetup setup = storeFor(fixture);
        // The port is replaced before the application is started from this setup, so that the
        // window talks to the proxy and not directly to the fixture server.
        setup.port = QString::number(proxy.port());
        setup.standardLager = QStringLiteral("Hauptlager");
        app = std::make_unique<StartedApp>(setup);
        TForm1& window = form();
        window.loginView->edtBenutzername->setText(QStringLiteral("LoginName"));
        window.loginView->edtBenutzerpasswort->setText(QStringLiteral("Torwache"));
        QTest::mouseClick(window.loginView->btnAnmelden1, Qt::LeftButton);
        window.settingsView->checkScanModLager->setChecked(true);
        QTest::mouseClick(window.CheckScanmodus, Qt::LeftButton);
        window.savingConnection()->setTimeoutMs(1000);

        // Uses the fixture's own port, so reading the ledger neither uses up an armed fault nor
        // changes the proxy's count of answered saves.
        reader.setServerAddress(
            QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(fixture.port()));
        reader.setUserName(QStringLiteral("leser"));
        reader.setPassword(QStringLiteral("nurlesen"));
    }

    TForm1& form() { return app->form(); }
    ScriptedDialogs& dialogs() { return app->dialogs; }

    // The movements booked in the window, read from the server past the proxy.
    QStringList rows()
    {
        // The order by ID matters for a relocation: its two rows are compared as a list, the one
        // from R01 first.
        const ResultSet result = reader.query(QStringLiteral(
            "SELECT Artikelnummer, Lager, Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge "
            "FROM ArtikelRegalplatzBewegungen WHERE Benutzer = 'MM' ORDER BY ID"));
        QStringList list;
        for (const QList<QVariant>& row : result.rows) {
            QStringList values;
            // A null and an empty string both become empty text here, so the comparison cannot
            // tell them apart.
            for (const QVariant& value : row)
                values << value.toString();
            list << values.join(QLatin1Char('|'));
        }
        return list;
    }

    // Opens the view and books as a scanner would; `beforeSave` runs before the key that saves.
    void book(Booking booking, const std::function<void()>& beforeSave = {})
    {
        // The hook runs directly before the last Return, after the lookups of the earlier steps. A
        // fault armed there therefore cannot be used up by a request that opening the view or
        // choosing the article sends.
        const auto save = [&] {
            if (beforeSave)
                beforeSave();
            pressKey(Qt::Key_Return);
        };
        TForm1& window = form();
        switch (booking) {
        case Booking::PutAway:
            QTest::mouseClick(window.btnAnRegalplatz, Qt::LeftButton);
            // Each scan goes to whatever has the focus, so these calls must keep the order in
            // which the view moves from field to field.
            scan(QStringLiteral("A-100"));
            scan(QStringLiteral("R03"));
            scan(QStringLiteral("5"));
            // Typed without a Return, unlike the scans above, because the Return here is the one
            // that saves; scan() would send it before the hook had run.
            typeText(QStringLiteral("WE-1"));
            save();
            break;
        case Booking::Removal:
            QTest::mouseClick(window.btnVonRegalplatz, Qt::LeftButton);
            scan(QStringLiteral("A-100"));
            // A failed check leaves only book(), not the test that called it; the test is marked
            // as failed but runs on without the booking.
            QVERIFY(clickStockRow(*window.removalView->GRID3, QStringLiteral("R01")));
            replace(QStringLiteral("4"));
            // This Return ends the quantity entry; the second one, sent by save(), does the
            // booking.
            pressKey(Qt::Key_Return);
            save();
            break;
        case Booking::Relocation:
            QTest::mouseClick(window.btnUmlagern, Qt::LeftButton);
            scan(QStringLiteral("A-100"));
            QVERIFY(clickStockRow(*window.relocationView->GRID2, QStringLiteral("R01")));
            scan(QStringLiteral("R04"));
            replace(QStringLiteral("3"));
            pressKey(Qt::Key_Return);
            // The Return in save() goes to the focused widget, so the booking is only triggered if
            // the focus has reached the button by now.
            QCOMPARE(QApplication::focusWidget(), window.relocationView->btnUmlagerungSpeichern);
            save();
            break;
        }
    }

    // The rows each booking must leave, in the column order of rows(). Stock taken out has Eingang
    // 2 and a negative quantity. A relocation is a pair that adds up to zero: of the 10 on R01, 3
    // go to R04, which gives -3 and 3 and leaves 7 on R01.
    static QStringList bookedRows(Booking booking)
    {
        switch (booking) {
        case Booking::PutAway:
            return {"A-100|Hauptlager|R03|WE-1|MM|1|5"};
        case Booking::Removal:
            return {"A-100|Hauptlager|R01||MM|2|-4"};
        case Booking::Relocation:
            return {"A-100|Hauptlager|R01|Umlagerung|MM|2|-3",
                    "A-100|Hauptlager|R04|Umlagerung|MM|1|3"};
        }
        return {};
    }

    QLabel* resultLabel(Booking booking)
    {
        switch (booking) {
        case Booking::PutAway:
            return form().putAwayView->labelgespeichert1;
        case Booking::Removal:
            return form().removalView->labelgespeichert2;
        case Booking::Relocation:
            return form().relocationView->Labelgespeichert3;
        }
        return nullptr;
    }

    // The tests take an empty article field as the sign that the view has finished the booking,
    // and a filled one as the sign that it can be saved again.
    QString articleText(Booking booking)
    {
        switch (booking) {
        case Booking::PutAway:
            return form().putAwayView->edtSucheArtikel1->text();
        case Booking::Removal:
            return form().removalView->edtSucheArtikel2->text();
        case Booking::Relocation:
            return form().relocationView->edtSucheArtikel3->text();
        }
        return {};
    }

    // What the window last showed while it waited for the server.
    QString waitText()
    {
        // Found by object name. If there is no such label the text is empty, and the check on its
        // start fails instead of crashing.
        auto* label = form().findChild<QLabel*>(QStringLiteral("labelServerWait"));
        return label ? label->text() : QString();
    }

    // The order of these members matters: the proxy is built from the fixture's host and port, and
    // on destruction the window goes before the proxy and the proxy before the server.
    ServerFixture fixture;
    FaultProxy proxy;
    std::unique_ptr<StartedApp> app;
    RemoteConnection reader;

private:
    static void scan(const QString& text)
    {
        typeText(text);
        pressKey(Qt::Key_Return);
    }
    static void replace(const QString& text)
    {
        // Selects what the field holds, so that the new text takes its place. Without it, a 4
        // typed behind a 10 would give 104.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        typeText(text);
    }
};

} // namespace

// Needed for the test data columns of these types; it has to stand at global scope, after the enum
// is defined.
Q_DECLARE_METATYPE(Booking)
Q_DECLARE_METATYPE(FaultProxy::Fault)

class TestBookingFaults : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first window is built, so default-constructed locales in it are German
    // whatever machine runs the test.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void lostAnswerBooksOnce_data();
    void lostAnswerBooksOnce();
    void unconfirmedBookingIsSavedOnceBySavingAgain();
    void failedRefreshAfterASaveFinishesTheBooking();
};

void TestBookingFaults::lostAnswerBooksOnce_data()
{
    QTest::addColumn<Booking>("booking");
    QTest::addColumn<Fault>("fault");
    // Saves the server answered: a lost answer and a held request (its resend overtakes it)
    // reach it twice, a request reset half-way once.
    QTest::addColumn<int>("answered");
    // Three bookings times three faults give nine data rows.
    const std::pair<const char*, Booking> bookings[] = {{"Einlagerung", Booking::PutAway},
                                                        {"Entnahme", Booking::Removal},
                                                        {"Umlagerung", Booking::Relocation}};
    for (const auto& [name, booking] : bookings) {
        QTest::addRow("%s, Antwort verloren", name) << booking << Fault::LoseAnswer << 2;
        QTest::addRow("%s, Abbruch in der Anfrage", name) << booking << Fault::ResetMidRequest << 1;
        QTest::addRow("%s, länger aufgehalten als gewartet", name) << booking << Fault::Hold << 2;
    }
}

void TestBookingFaults::lostAnswerBooksOnce()
{
    QFETCH(Booking, booking);
    QFETCH(Fault, fault);
    QFETCH(int, answered);
    ProxiedWindow window;
    // Just one save is disturbed, so the resend gets through. The hold of 1500 ms outlasts the
    // connection's timeout of 1000 ms, which makes the window resend while the first request is
    // still on its way.
    window.proxy.arm(fault, "save", 1, 1500);
    window.book(booking);

    // The resend has to happen without asking the worker anything.
    QCOMPARE(window.dialogs().shown, QStringList());
    QCOMPARE(window.resultLabel(booking)->text(), kSaved);
    QVERIFY(window.articleText(booking).isEmpty());
    QVERIFY2(window.waitText().startsWith(kResending), qPrintable(window.waitText()));
    // A held request reaches the server after its resend: wait for its answer, then count.
    QTRY_COMPARE(window.proxy.answered("save"), answered);
    QCOMPARE(window.rows(), ProxiedWindow::bookedRows(booking));
}

// Loses every answer until the window gives up, then saves again with the same inputs, which must
// add no row, and later with a changed quantity, which must add one.
void TestBookingFaults::unconfirmedBookingIsSavedOnceBySavingAgain()
{
    ProxiedWindow window;
    window.form().savingConnection()->setResendWindowMs(1500);
    PutAwayView* view = window.form().putAwayView;
    // Every answer is lost until the resends give up; the server wrote the first.
    window.proxy.arm(Fault::LoseAnswer, "save", 1000);
    window.book(Booking::PutAway);
    const QString unconfirmed =
        QStringLiteral("Die Buchung ist nicht bestätigt. Der Server hat auf das Speichern nicht "
                       "geantwortet. Bitte Netzwerk prüfen und mit unveränderten Eingaben erneut "
                       "„speichern“ drücken – eine schon gespeicherte Buchung wird dabei nicht "
                       "doppelt gebucht.\n") +
        window.form().savingConnection()->serverAddress();
    QCOMPARE(window.dialogs().errors(), QStringList{unconfirmed});
    QVERIFY(window.dialogs().messages().isEmpty());
    // Two or more answered saves prove that a resend reached the server too, which gives the
    // single ledger row checked below its meaning.
    QVERIFY(window.proxy.answered("save") >= 2);
    QVERIFY(view->labelgespeichert1->text() != kSaved);
    // The inputs must stay, since pressing save again with them unchanged is what confirms the
    // booking.
    QCOMPARE(view->edtSucheArtikel1->text(), QStringLiteral("A-100"));
    QCOMPARE(window.rows(), ProxiedWindow::bookedRows(Booking::PutAway));

    // The network is back; "speichern" with the same inputs confirms that one booking.
    window.proxy.disarm();
    window.dialogs().clear();
    QTest::mouseClick(view->btnAnRegalplatzspeichern, Qt::LeftButton);
    QCOMPARE(window.dialogs().shown, QStringList());
    QCOMPARE(view->labelgespeichert1->text(), kSaved);
    QVERIFY(view->edtSucheArtikel1->text().isEmpty());
    QCOMPARE(window.rows(), ProxiedWindow::bookedRows(Booking::PutAway));

    // Changed inputs are another booking, with a key of its own.
    window.proxy.arm(Fault::LoseAnswer, "save", 1000);
    // Only the article is set again: the expected rows show that shelf, quantity and number are
    // still there after the successful save.
    view->edtSucheArtikel1->setText(QStringLiteral("B-200"));
    QTest::mouseClick(view->btnAnRegalplatzspeichern, Qt::LeftButton);
    QCOMPARE(window.dialogs().errors().size(), 1);
    // The row with 5 is already written though unconfirmed. Changing the quantity to 6 makes the
    // next save a separate booking, so B-200 ends up with both rows.
    view->edtMenge1->setText(QStringLiteral("6"));
    window.proxy.disarm();
    window.dialogs().clear();
    QTest::mouseClick(view->btnAnRegalplatzspeichern, Qt::LeftButton);
    QCOMPARE(window.dialogs().shown, QStringList());
    QCOMPARE(window.rows(),
             (QStringList{"A-100|Hauptlager|R03|WE-1|MM|1|5", "B-200|Hauptlager|R03|WE-1|MM|1|5",
                          "B-200|Hauptlager|R03|WE-1|MM|1|6"}));
}

void TestBookingFaults::failedRefreshAfterASaveFinishesTheBooking()
{
    ProxiedWindow window;
    // The panel's refill after the save breaks off.
    window.book(Booking::Relocation, [&] {
        window.proxy.arm(Fault::ResetMidRequest, "query", 1, 0, "SELECT TOP 50 *");
    });
    // Proves that the refill really met the fault; otherwise the checks below would say nothing
    // about a failed refresh.
    QCOMPARE(window.proxy.faultsLeft(), 0);
    const QStringList errors = window.dialogs().errors();
    QCOMPARE(errors.size(), 1);
    // Only the start is compared, because the cause of the failure follows after the line break.
    QVERIFY2(errors.first().startsWith(QStringLiteral("Die Buchung ist gespeichert. Die letzten "
                                                      "Bewegungen konnten nicht geladen "
                                                      "werden:\n")),
             qPrintable(errors.first()));
    QCOMPARE(window.form().relocationView->Labelgespeichert3->text(), kSaved);
    QVERIFY(window.form().relocationView->edtSucheArtikel3->text().isEmpty());
    QCOMPARE(window.rows(), ProxiedWindow::bookedRows(Booking::Relocation));

    // A second press finds no article: nothing is booked twice.
    window.dialogs().clear();
    pressKey(Qt::Key_Return);
    QCOMPARE(window.dialogs().shown, QStringList{"Artikel wurde nicht gewählt"});
    QCOMPARE(window.rows(), ProxiedWindow::bookedRows(Booking::Relocation));
}

int main(int argc, char* argv[])
{
    // Widgets need an application object first, so it is created before the tests run, and the
    // project's own class is used here instead of Qt's ready-made test main.
    BreloApplication app(argc, argv);
    TestBookingFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bookingfaults.moc"
