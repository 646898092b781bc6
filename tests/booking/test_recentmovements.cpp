/*
 * Saves stock movements through the data module to a server process started for this run, reads
 * them back through the module's dataset and checks what the panel makes of them. The server, the
 * data module and the panel are set up once and shared, while the ledger table is emptied before
 * each test function and each data row. A test saves its movements first and then refills the
 * panel, because the panel only shows what the dataset held when it was last opened. The checks
 * look at the item count, the raw placeholder values, the plain text and the generated HTML.
 */
#include "booking/recentmovements.h"
#include "booking/richtextlist.h"
#include "remote/tdm2.h"
#include "support/serverprocess.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The defaults form a complete, valid booking, so a test sets only the fields it is about. A
// default Movement shows as 5 put onto the shelf by MM.
struct Movement
{
    QDateTime datumUhrzeit{QDate(2026, 12, 14), QTime(9, 51, 2)};
    QString artikelnummer = QStringLiteral("A-100");
    // A QVariant rather than a QString, so that a row can save a real NULL user as well as a text.
    QVariant benutzer = QStringLiteral("MM");
    double menge = 5;
    int eingang = 1;
};

// Turns a movement into one insert for the ledger table. Lager and Regalplatz are fixed here, and
// the second line of each item is expected to show exactly these values.
EntityInsert insertOf(const Movement& movement)
{
    return {QStringLiteral("ArtikelRegalplatzBewegungen"),
            {{QStringLiteral("DatumUhrzeit"), movement.datumUhrzeit},
             {QStringLiteral("Artikelnummer"), movement.artikelnummer},
             {QStringLiteral("Lager"), QStringLiteral("Hauptlager")},
             {QStringLiteral("Regalplatz"), QStringLiteral("R01-01")},
             {QStringLiteral("Nummerkomplett"), QString()},
             {QStringLiteral("Benutzer"), movement.benutzer},
             {QStringLiteral("Eingang"), qint64(movement.eingang)},
             {QStringLiteral("Menge"), movement.menge}}};
}

// Matches the default article number and the fixed place in insertOf, so a change to either of
// them has to be repeated here.
const QString secondLine = QStringLiteral("Artikel: A-100 Lager: Hauptlager Regal: R01-01");

} // namespace

class TestRecentMovements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void emptyLedger();
    void newestFiftyNewestFirst();
    void oneMovement_data();
    void oneMovement();
    void refillReplacesItems();

private:
    void save(const QList<Movement>& movements);
    void refill();

    // Members are destroyed in reverse order: the data module goes before the server it talks to,
    // and the server before the directory it was given.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<TDM2> m_dm;
    RichTextList m_panel;
};

void TestRecentMovements::initTestCase()
{
    // Expected texts depend on this locale: -2.5 has to appear as -2,5. It is set before the first
    // number is formatted.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QVERIFY(m_server->start());
    m_dm = std::make_unique<TDM2>();
    // The port is read from the running server, so this has to follow a successful start().
    m_dm->RemoteDBDatabase1.setServerAddress(
        QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(m_server->port()));
    m_dm->RemoteDBDatabase1.setUserName(QStringLiteral("dbuser"));
    m_dm->RemoteDBDatabase1.setPassword(QStringLiteral("quellbox"));
    m_panel.resize(600, 400);
}

void TestRecentMovements::init()
{
    // Zero deleted rows is a valid result, as before the first test, so only a negative return
    // counts as failure.
    QVERIFY(m_server->execute(QStringLiteral("DELETE FROM ArtikelRegalplatzBewegungen")) >= 0);
}

// Saves all movements in one call and expects one result per insert. A failed comparison leaves
// only this helper; the calling test is marked as failed but goes on.
void TestRecentMovements::save(const QList<Movement>& movements)
{
    QList<EntityInsert> inserts;
    for (const Movement& movement : movements)
        inserts.append(insertOf(movement));
    QCOMPARE(m_dm->RemoteDBDatabase1.save(inserts).size(), movements.size());
}

// What the main window does before handing the dataset over.
void TestRecentMovements::refill()
{
    // Closing first makes open() run the query again, so rows saved since the last refill are
    // picked up.
    m_dm->XDSLetzteBewegungen.close();
    m_dm->XDSLetzteBewegungen.open();
    fillRecentMovementsPanel(m_panel, m_dm->XDSLetzteBewegungen);
}

// Header, font size and item template have to be set even when there is no row to show, and the
// panel must not be left inside an update bracket.
void TestRecentMovements::emptyLedger()
{
    refill();
    QCOMPARE(m_panel.headerText(), "Letzte Bewegungen");
    QCOMPARE(m_panel.headerFontSize(), 16);
    QCOMPARE(m_panel.itemCount(), 0);
    QCOMPARE(m_panel.itemTemplate(),
             "<b><#DATUMUHRZEIT> (<#BENUTZER>)</b><br/>"
             "<font size=\"8\" color=\"gcgray\">Artikel: </font><font size=\"12\" "
             "color=\"gcblue\"><#ARTIKELNUMMER> </font><font size=\"8\" "
             "color=\"gcgray\">Lager: </font><font size=\"12\" color=\"gcorange\"><#LAGER></font> "
             "<font size=\"8\" color=\"gcgray\">Regal: </font><font size=\"12\" "
             "color=\"gcTeal\"><#REGAL></font><br/><font size=\"8\" color=\"gcgray\">Menge: "
             "<#MENGE><I> <#ART><//>");
    QVERIFY(!m_panel.isUpdating());
}

// All 60 movements carry the same timestamp, so the time alone cannot order them; the one saved
// last still has to come first. The ten oldest, A-001 to A-010, drop out.
void TestRecentMovements::newestFiftyNewestFirst()
{
    QList<Movement> movements;
    for (int i = 1; i <= 60; ++i) {
        Movement movement;
        // Pads the number with zeros to three digits, so 7 becomes A-007.
        movement.artikelnummer = QStringLiteral("A-%1").arg(i, 3, 10, QLatin1Char('0'));
        movement.menge = i;
        movements.append(movement);
    }
    save(movements);
    refill();
    QCOMPARE(m_panel.itemCount(), 50);
    for (int row = 0; row < 50; ++row) {
        // Row 0 expects number 60 and row 49 expects 11, the last one within the limit of fifty.
        const int number = 60 - row;
        QCOMPARE(m_panel.itemValue(row, "ARTIKELNUMMER"),
                 QStringLiteral("A-%1").arg(number, 3, 10, QLatin1Char('0')));
    }
    QCOMPARE(m_panel.itemPlainText(0), "14.12.2026 09:51:02 (MM)\n"
                                       "Artikel: A-060 Lager: Hauptlager Regal: R01-01\n"
                                       "Menge: 60 an Regalplatz");
    QCOMPARE(m_panel.itemPlainText(49), "14.12.2026 09:51:02 (MM)\n"
                                        "Artikel: A-011 Lager: Hauptlager Regal: R01-01\n"
                                        "Menge: 11 an Regalplatz");
}

// Each row gives the four stored values first and then the expected texts, raw values and colour.
// An empty mengeColour means that no coloured quantity is expected.
void TestRecentMovements::oneMovement_data()
{
    QTest::addColumn<QVariant>("benutzer");
    QTest::addColumn<QDateTime>("datumUhrzeit");
    QTest::addColumn<double>("menge");
    QTest::addColumn<int>("eingang");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("thirdLine");
    QTest::addColumn<QString>("mengeValue");
    QTest::addColumn<QString>("artValue");
    QTest::addColumn<QString>("mengeColour");

    const QDateTime morning(QDate(2026, 12, 14), QTime(9, 51, 2));
    const QString first = QStringLiteral("14.12.2026 09:51:02 (MM)");
    const QVariant mm = QStringLiteral("MM");
    const QString an = R"(<font size="10" color="gcgreen"><i>an Regalplatz</i></font>)";
    const QString von = R"(<font size="10" color="gcred"><i>von Regalplatz</i></font>)";
    QTest::addRow("an Regalplatz")
        << mm << morning << 5.0 << 1 << first << "Menge: 5 an Regalplatz"
        << R"(<font size="12" color="gcgreen"><b>5</b></font>)" << an << "gcgreen";
    QTest::addRow("von Regalplatz")
        << mm << morning << -5.0 << 2 << first << "Menge: -5 von Regalplatz"
        << R"(<font size="12" color="gcred"><b>-5</b></font>)" << von << "gcred";
    // A quantity of zero yields no markup at all, so the blank before it and the blank after it
    // meet and the expected text has two blanks in a row.
    QTest::addRow("Menge 0") << mm << morning << 0.0 << 1 << first << "Menge:  an Regalplatz"
                             << "" << an << "";
    // A kind other than 1 or 2 has no text, which leaves the trailing blank in the third line. The
    // quantity stays green because its colour follows its sign, not the kind.
    QTest::addRow("Eingang 3") << mm << morning << 4.0 << 3 << first << "Menge: 4 "
                               << R"(<font size="12" color="gcgreen"><b>4</b></font>)"
                               << ""
                               << "gcgreen";
    QTest::addRow("Benutzer null")
        << QVariant() << morning << 1.0 << 1 << "14.12.2026 09:51:02 ()"
        << "Menge: 1 an Regalplatz"
        << R"(<font size="12" color="gcgreen"><b>1</b></font>)" << an << "gcgreen";
    QTest::addRow("Dezimalzahl") << mm << morning << -2.5 << 2 << first
                                 << "Menge: -2,5 von Regalplatz"
                                 << R"(<font size="12" color="gcred"><b>-2,5</b></font>)" << von
                                 << "gcred";
    // At exactly midnight the time is left out and only the date is shown.
    QTest::addRow("Mitternacht") << mm << QDateTime(QDate(2026, 12, 14), QTime(0, 0)) << 1.0 << 1
                                 << "14.12.2026 (MM)"
                                 << "Menge: 1 an Regalplatz"
                                 << R"(<font size="12" color="gcgreen"><b>1</b></font>)" << an
                                 << "gcgreen";
}

void TestRecentMovements::oneMovement()
{
    QFETCH(QVariant, benutzer);
    QFETCH(QDateTime, datumUhrzeit);
    QFETCH(double, menge);
    QFETCH(int, eingang);
    QFETCH(QString, firstLine);
    QFETCH(QString, thirdLine);
    QFETCH(QString, mengeValue);
    QFETCH(QString, artValue);
    QFETCH(QString, mengeColour);

    Movement movement;
    movement.benutzer = benutzer;
    movement.datumUhrzeit = datumUhrzeit;
    movement.menge = menge;
    movement.eingang = eingang;
    save({movement});
    refill();

    QCOMPARE(m_panel.itemCount(), 1);
    QCOMPARE(m_panel.itemPlainText(0), firstLine + "\n" + secondLine + "\n" + thirdLine);
    QCOMPARE(m_panel.itemValue(0, "MENGE"), mengeValue);
    QCOMPARE(m_panel.itemValue(0, "ART"), artValue);
    if (!mengeColour.isEmpty()) {
        // The quantity is drawn in its colour, bold, at 12 points.
        const QString quantity = QLocale().toString(menge);
        // The closing angle bracket in the pattern ends the number, so an expected 5 does not
        // match a drawn 50 or 5,5.
        QVERIFY2(
            m_panel.itemHtml(0).contains(
                QStringLiteral("<span style=\"font-weight:700; font-size:12pt; color:%1;\">%2<")
                    .arg(miniHtmlColor(mengeColour).name(), quantity)),
            qPrintable(m_panel.itemHtml(0)));
    }
}

void TestRecentMovements::refillReplacesItems()
{
    // Two identical movements have to stay two items; nothing may merge them.
    save({Movement{}, Movement{}});
    refill();
    QCOMPARE(m_panel.itemCount(), 2);
    save({Movement{}});
    refill();
    QCOMPARE(m_panel.itemCount(), 3);
    // Refilling without a new booking keeps the count at 3. If the old items were not cleared
    // first, it would be 6.
    refill();
    QCOMPARE(m_panel.itemCount(), 3);
}

QTEST_MAIN(TestRecentMovements)
#include "test_recentmovements.moc"
