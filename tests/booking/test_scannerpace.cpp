#include "bookingharness.h"

#include "app/breloapplication.h"
#include "booking/bookingviews.h"
#include "booking/richtextlist.h"
#include "config/settingsview.h"
#include "login/loginview.h"
#include "support/faultproxy.h"

#include <QDir>
#include <QKeyEvent>
#include <QLocale>
#include <QTest>
#include <QWindow>

namespace {

// Keys as a scanner or a fast typist sends them: queued in the window's event
// queue, each delivered to whatever has the focus when its turn comes. The
// feed notices when a key arrives while another is still being handled,
// which only a nested event loop could cause.
class KeyFeed : public QObject
{
public:
    explicit KeyFeed(QWidget* window) : m_window(window) {}

    // "\r" is Return; "^A" is Ctrl+A.
    void type(const QString& keys)
    {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys.mid(i, 2) == QLatin1String("^A")) {
                queue(Qt::Key_A, Qt::ControlModifier, QString());
                ++i;
            } else if (keys.at(i) == QLatin1Char('\r')) {
                queue(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            } else {
                const QChar c = keys.at(i);
                const int key =
                    c.isLetterOrNumber() && c.unicode() < 128
                        ? c.toUpper().unicode()
                        : (c == QLatin1Char('-') ? int(Qt::Key_Minus) : int(Qt::Key_unknown));
                queue(key, Qt::NoModifier, QString(c));
            }
        }
    }
    // Lets the window take every queued key.
    void deliver() { QCoreApplication::sendPostedEvents(this); }
    int nested() const { return m_nested; }
    int pending() const { return m_pending; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kKeyEvent)
            return QObject::event(event);
        auto* key = static_cast<QueuedKey*>(event);
        if (m_delivering)
            ++m_nested;
        m_delivering = true;
        QWindow* window = m_window->windowHandle();
        QKeyEvent press(QEvent::KeyPress, key->key, key->modifiers, key->text);
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key->key, key->modifiers, key->text);
        QCoreApplication::sendEvent(window, &release);
        m_delivering = false;
        --m_pending;
        return true;
    }

private:
    static constexpr QEvent::Type kKeyEvent = QEvent::Type(QEvent::User + 17);
    struct QueuedKey : QEvent
    {
        QueuedKey(int k, Qt::KeyboardModifiers m, QString t)
            : QEvent(kKeyEvent), key(k), modifiers(m), text(std::move(t))
        {
        }
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    void queue(int key, Qt::KeyboardModifiers modifiers, const QString& text)
    {
        ++m_pending;
        QCoreApplication::postEvent(this, new QueuedKey(key, modifiers, text));
    }

    QWidget* m_window;
    bool m_delivering = false;
    int m_nested = 0;
    int m_pending = 0;
};

// Leaves a picture of the window beside the other views' screenshots.
void screenshot(TForm1& form, const QString& name)
{
    form.resize(1000, 600);
    const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    form.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void login(TForm1& form)
{
    form.loginView->edtBenutzername->setText(QStringLiteral("LoginName"));
    form.loginView->edtBenutzerpasswort->setText(QStringLiteral("Torwache"));
    QTest::mouseClick(form.loginView->btnAnmelden1, Qt::LeftButton);
}

// The window against a fixture with goods receipt WE-1, order AU-1 and 10 of
// A-100 on Hauptlager/R01, logged in as Max Muster (MM); optionally through a fault proxy.
struct Started
{
    explicit Started(bool throughProxy = false)
    {
        fixture.exec(QStringLiteral("INSERT INTO Wareneingang (Nummerkomplett) VALUES ('WE-1')"));
        fixture.exec(QStringLiteral("INSERT INTO Auftrag (Nummerkomplett) VALUES ('AU-1')"));
        fixture.exec(QStringLiteral(
            "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, "
            "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
            "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', 'R01', '', 'XX', 1, 10)"));
        StoreSetup setup = storeFor(fixture);
        setup.standardLager = QStringLiteral("Hauptlager");
        if (throughProxy) {
            proxy = std::make_unique<FaultProxy>(fixture.host(), fixture.port());
            setup.port = QString::number(proxy->port());
        }
        app = std::make_unique<StartedApp>(setup);
        login(app->form());
        harness = std::make_unique<BookingHarness>(fixture);
    }
    TForm1& form() { return app->form(); }
    // The movements booked in the window, as BookingHarness::bookedRows shows them.
    QStringList rows()
    {
        const ResultSet result = harness->dm.RemoteDBDatabase1.query(QStringLiteral(
            "SELECT Artikelnummer, Lager, Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge "
            "FROM ArtikelRegalplatzBewegungen WHERE Benutzer = 'MM' ORDER BY ID"));
        QStringList list;
        for (const QList<QVariant>& row : result.rows) {
            QStringList values;
            for (const QVariant& value : row)
                values << value.toString();
            list << values.join(QLatin1Char('|'));
        }
        return list;
    }

    ServerFixture fixture;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<StartedApp> app;
    std::unique_ptr<BookingHarness> harness;
};

} // namespace

class TestScannerPace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void putAwayBurstInScanModeBooksOnce()
    {
        Started s;
        TForm1& form = s.form();
        form.settingsView->checkScanModLager->setChecked(true);
        QTest::mouseClick(form.CheckScanmodus, Qt::LeftButton);
        QVERIFY(form.CheckScanmodus->isChecked());
        QTest::mouseClick(form.btnAnRegalplatz, Qt::LeftButton);
        PutAwayView* view = form.putAwayView;
        QCOMPARE(QApplication::focusWidget(), view->edtSucheArtikel1);

        KeyFeed scanner(&form);
        scanner.type(QStringLiteral("A-100\rR03\r5\rWE-1\r"));
        scanner.deliver();
        QCOMPARE(scanner.pending(), 0);
        QCOMPARE(scanner.nested(), 0);
        QCOMPARE(s.app->dialogs.shown.join(QLatin1Char('/')), QString());
        QCOMPARE(s.rows(), QStringList{"A-100|Hauptlager|R03|WE-1|MM|1|5"});
        QCOMPARE(view->labelgespeichert1->text(), QStringLiteral("erfolgreich gespeichert"));
        QVERIFY(view->edtSucheArtikel1->text().isEmpty());
        QVERIFY(!QApplication::focusWidget());

        // The next article goes onto the same shelf location: the user picks the article
        // field, scans, and Return takes the kept place, quantity and goods receipt.
        QTest::mouseClick(view->edtSucheArtikel1, Qt::LeftButton);
        QVERIFY(view->labelgespeichert1->text().isEmpty());
        scanner.type(QStringLiteral("B-200\r\r\r\r"));
        scanner.deliver();
        QCOMPARE(scanner.nested(), 0);
        QCOMPARE(s.app->dialogs.shown.join(QLatin1Char('/')), QString());
        QCOMPARE(s.rows(), (QStringList{"A-100|Hauptlager|R03|WE-1|MM|1|5",
                                        "B-200|Hauptlager|R03|WE-1|MM|1|5"}));
        QCOMPARE(view->BewList1->itemCount(), 3);
    }

    void keysQueuedWhileSearchingReachTheNextField()
    {
        // Outside scan mode every keystroke in the article and goods receipt fields
        // waits for a search; the keys typed meanwhile stay queued.
        Started s;
        TForm1& form = s.form();
        QVERIFY(!form.CheckScanmodus->isChecked());
        QTest::mouseClick(form.btnAnRegalplatz, Qt::LeftButton);
        PutAwayView* view = form.putAwayView;
        const int requests = s.app->dm().RemoteDBDatabase1.requestCount();

        KeyFeed typist(&form);
        // Each Return first chooses from the open list, the next one moves on.
        typist.type(QStringLiteral("A-100\r\rAussen\r\rR02\r\r7\rWE-1\r\r"));
        typist.deliver();
        QCOMPARE(typist.nested(), 0);
        QCOMPARE(s.app->dialogs.shown.join(QLatin1Char('/')), QString());
        QCOMPARE(s.rows(), QStringList{"A-100|Aussenlager|R02|WE-1|MM|1|7"});
        // Four article searches, three goods receipt searches, the booking's two checks and
        // the panel; the save goes over the saving connection.
        QCOMPARE(s.app->dm().RemoteDBDatabase1.requestCount() - requests, 4 + 3 + 2 + 1);
        QCOMPARE(view->edtSucheLager1->text(), QStringLiteral("Aussenlager"));
    }

    void removalWithScanRowClickAndOrder()
    {
        Started s;
        TForm1& form = s.form();
        QTest::mouseClick(form.CheckScanmodus, Qt::LeftButton);
        QTest::mouseClick(form.btnVonRegalplatz, Qt::LeftButton);
        RemovalView* view = form.removalView;
        QCOMPARE(QApplication::focusWidget(), view->edtSucheArtikel2);

        KeyFeed scanner(&form);
        scanner.type(QStringLiteral("A-100\r"));
        scanner.deliver();
        QVERIFY(view->Layout10->isVisible());
        QVERIFY(!QApplication::focusWidget());

        QVERIFY(clickStockRow(*view->GRID3, QStringLiteral("R01")));
        QCOMPARE(QApplication::focusWidget(), view->edtMenge2);
        QCOMPARE(view->edtMenge2->text(), QStringLiteral("10"));
        // A wrong order first: the keys scanned while its check waits for the server
        // reach the order field, which keeps the focus after the message.
        scanner.type(QStringLiteral("^A4\rAU-9\r^AAU-1\r"));
        scanner.deliver();
        QCOMPARE(scanner.nested(), 0);
        QCOMPARE(s.app->dialogs.shown, QStringList{"Dieser Auftrag existiert nicht"});
        QCOMPARE(s.rows(), QStringList{"A-100|Hauptlager|R01|AU-1|MM|2|-4"});
        QCOMPARE(view->labelgespeichert2->text(), QStringLiteral("erfolgreich gespeichert"));
        QVERIFY(!view->edtAuftrag2->lookupListShown());
        screenshot(form, QStringLiteral("8-von-regalplatz-gebucht"));
    }

    void relocationEndsAtTheButton()
    {
        Started s;
        TForm1& form = s.form();
        QTest::mouseClick(form.btnUmlagern, Qt::LeftButton);
        RelocationView* view = form.relocationView;
        KeyFeed keys(&form);
        keys.type(QStringLiteral("A-100\r"));
        keys.deliver();
        // Outside scan mode the first Return chose from the list, which looked the stock up.
        QVERIFY(view->Layout8->isVisible());
        QVERIFY(clickStockRow(*view->GRID2, QStringLiteral("R01")));
        QCOMPARE(QApplication::focusWidget(), view->edtSucheRegalplatz3);
        keys.type(QStringLiteral("R04\r\r^A3\r"));
        keys.deliver();
        QCOMPARE(QApplication::focusWidget(), view->btnUmlagerungSpeichern);
        QVERIFY(s.rows().isEmpty());
        keys.type(QStringLiteral("\r"));
        keys.deliver();
        QCOMPARE(keys.nested(), 0);
        QCOMPARE(s.app->dialogs.shown.join(QLatin1Char('/')), QString());
        QCOMPARE(s.rows(), (QStringList{"A-100|Hauptlager|R01|Umlagerung|MM|2|-3",
                                        "A-100|Hauptlager|R04|Umlagerung|MM|1|3"}));
        QCOMPARE(view->Labelgespeichert3->text(), QStringLiteral("erfolgreich gespeichert"));
        screenshot(form, QStringLiteral("9-umlagern-gebucht"));
    }

    void keysTypedWhileResendingWaitForTheBooking()
    {
        Started s(true);
        TForm1& form = s.form();
        QTest::mouseClick(form.btnUmlagern, Qt::LeftButton);
        RelocationView* view = form.relocationView;
        KeyFeed keys(&form);
        keys.type(QStringLiteral("A-100\r"));
        keys.deliver();
        QVERIFY(clickStockRow(*view->GRID2, QStringLiteral("R01")));
        // The answer to the save is lost; the Return typed after the saving one waits in the
        // queue while the save is sent again, and then finds the booking done.
        s.proxy->arm(FaultProxy::Fault::LoseAnswer, "save");
        keys.type(QStringLiteral("R04\r\r^A3\r\r\r"));
        keys.deliver();
        QCOMPARE(keys.pending(), 0);
        QCOMPARE(keys.nested(), 0);
        QCOMPARE(s.proxy->answered("save"), 2);
        QCOMPARE(s.app->dialogs.shown, QStringList{"Artikel wurde nicht gewählt"});
        QCOMPARE(s.rows(), (QStringList{"A-100|Hauptlager|R01|Umlagerung|MM|2|-3",
                                        "A-100|Hauptlager|R04|Umlagerung|MM|1|3"}));
        QCOMPARE(view->Labelgespeichert3->text(), QStringLiteral("erfolgreich gespeichert"));
    }
};

int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
    TestScannerPace test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scannerpace.moc"
