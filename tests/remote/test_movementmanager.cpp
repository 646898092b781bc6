/*
 * Checks how shelf movements are saved through MovementManager, against a running server process
 * and its real database. The movements go in over a connection with write access, and the result
 * is read back over a separate read-only connection, so the assertions look at stored rows as well
 * as at the objects in memory. One server and one ledger table serve the whole run, and rows stay
 * in it between tests. Counts are therefore compared with a count taken earlier, or limited to an
 * ID or to a shelf name made for that test. The later tests put threads or a fault-injecting proxy
 * between client and server to check stock races and lost answers.
 */
#include "common/errors.h"
#include "errortext.h"
#include "remote/artikelregalplatzbewegungen.h"
#include "remote/bookingkey.h"
#include "remote/movementmanager.h"
#include "remotefixture.h"
#include "serverprocess.h"
#include "support/faultproxy.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Builds a movement that fits the length limits of its columns, so a test only has to change the
// value it is about. The tests hand the pointer to a save and do not delete it themselves.
TArtikelRegalplatzBewegungen* newMovement(const QString& shelf = QStringLiteral("R01-01"),
                                          double quantity = 5)
{
    auto* movement = new TArtikelRegalplatzBewegungen;
    movement->setDatumUhrzeit(QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2)));
    movement->setArtikelnummer(QStringLiteral("A-100"));
    movement->setLager(QStringLiteral("Hauptlager"));
    movement->setRegalplatz(shelf);
    movement->setNummerkomplett(QStringLiteral("WE-001"));
    movement->setBenutzer(QStringLiteral("MM"));
    // The direction follows the sign of the quantity: 5 gives 1, and -2.5 gives 2. The quantity
    // keeps its sign when stored, so stock is a plain sum of Menge.
    movement->setEingang(quantity > 0 ? 1 : 2);
    movement->setMenge(quantity);
    return movement;
}

// "Bestand: <text>" for InsufficientStockError, else the text of errorOf.
QString outcomeOf(const std::function<void()>& call)
{
    // Handlers are tried from top to bottom. The stock error stands first so that the RemoteError
    // handler cannot take it and drop the prefix that the tests compare.
    try {
        call();
    } catch (const InsufficientStockError& error) {
        return QStringLiteral("Bestand: ") + error.message();
    } catch (const RemoteError& error) {
        return error.message();
    }
    // The same marker as in errorOf, so expected texts read alike whichever of the two helpers a
    // test uses.
    return QStringLiteral("<kein Fehler>");
}

// Asks for stock of A-100, the article that newMovement books. The quantity is positive even
// though the matching removal is negative: a removal of -5 goes with a requirement of 5.
StockRequirement requirementOf(const QString& shelf, double quantity,
                               const QString& lager = QStringLiteral("Hauptlager"))
{
    return {QStringLiteral("A-100"), lager, shelf, quantity};
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls init and cleanup
// around each test function, or around each data row if there is a matching _data slot.
class TestMovementManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mappingDescribesTheLedger();
    void saveWritesEightColumnsAndReadsBackTheId();
    void emptyTextStaysApartFromNull_data();
    void emptyTextStaysApartFromNull();
    void refusedSaveLeavesNoRow_data();
    void refusedSaveLeavesNoRow();
    void saveAllWritesAllOrNothing();
    void stockRequirement_data();
    void stockRequirement();
    void lastStockGoesToOneOfTwoClients();
    void readOnlyUserCannotSave();
    void unreachableServerFailsTheSave();
    void savingTwiceIsRefused();
    void withoutManagerNothingIsWritten();
    void aKeyIsWrittenOnce();
    void aKeyWithOtherRowsIsAnError();
    void onlyKeyedSavesAreResent_data();
    void onlyKeyedSavesAreResent();

private:
    qint64 rowCount(const QString& condition = QString());

    // Members are destroyed in reverse order, so the manager and the server are gone before the
    // folder the server was started with is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<MovementManager> m_manager;
    // Shared by the checks of all tests. It logs in as the read-only user and talks to the server
    // directly, also in the test that puts a proxy in front of the writing client.
    RemoteConnection m_reader;
};

// Runs once. If one of the checks fails here, Qt Test skips the test functions, so they can rely
// on m_server and m_reader.
void TestMovementManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QVERIFY(m_server->start());
    m_reader.setServerAddress(endpointOf(*m_server));
    m_reader.setUserName(kReaderUser);
    m_reader.setPassword(kReaderPassword);
}

// A new manager for each function and data row, so that movements() starts empty. The tests that
// compare the whole list depend on this.
void TestMovementManager::init()
{
    m_manager = std::make_unique<MovementManager>(
        makeSavingConnection(endpointOf(*m_server), kWriterUser, kWriterPassword));
}

void TestMovementManager::cleanup()
{
    m_manager.reset();
}

// Counts the ledger rows that match the condition, or the whole table if it is empty. The
// condition is pasted into the SQL as it is, so callers must put quotes around text values
// themselves.
qint64 TestMovementManager::rowCount(const QString& condition)
{
    QString sql = QStringLiteral("SELECT COUNT(*) AS N FROM ArtikelRegalplatzBewegungen");
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    const ResultSet result = m_reader.query(sql);
    // value(0) yields a default value when there is no such row or column, so an empty result
    // counts as 0 instead of reading out of range.
    return result.rows.value(0).value(0).toLongLong();
}

// Pins the column order, the length limits and which columns may be null. A change to the mapping
// has to be made here too, and in the lengths used by refusedSaveLeavesNoRow.
void TestMovementManager::mappingDescribesTheLedger()
{
    const MovementMapping& mapping = TArtikelRegalplatzBewegungen::mapping();
    QCOMPARE(mapping.table, QStringLiteral("ArtikelRegalplatzBewegungen"));
    QCOMPARE(mapping.identifier, QStringLiteral("ID"));
    QStringList inserted;
    QStringList nullable;
    for (const MovementColumn& column : mapping.columns) {
        // Each inserted column becomes "name/length", as in "Lager/50". Columns without a text
        // limit, such as the quantity, show 0.
        if (!column.noInsert)
            inserted << column.column + QLatin1Char('/') + QString::number(column.length);
        if (!column.required)
            nullable << column.column;
    }
    QCOMPARE(inserted,
             QStringList({"DatumUhrzeit/0", "Artikelnummer/25", "Lager/50", "Regalplatz/20",
                          "Nummerkomplett/10", "Benutzer/50", "Eingang/0", "Menge/0"}));
    QCOMPARE(nullable, QStringList({"Nummerkomplett", "Benutzer"}));
}

void TestMovementManager::saveWritesEightColumnsAndReadsBackTheId()
{
    TArtikelRegalplatzBewegungen* first = newMovement();
    // A time with milliseconds has to be accepted by the save as well.
    first->setDatumUhrzeit(QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2, 345)));
    m_manager->Save(first);
    QVERIFY(first->ID() > 0);
    TArtikelRegalplatzBewegungen* second = newMovement(QStringLiteral("R01-02"), -2.5);
    m_manager->Save(second);
    QVERIFY(second->ID() > first->ID());
    // The manager lists the same objects it was given, in the order they were saved.
    QCOMPARE(m_manager->movements(), QList<TArtikelRegalplatzBewegungen*>({first, second}));

    // Reads the second row by the ID the save has put into the object. This shows that the ID
    // belongs to that very row, since the first row differs in shelf, quantity and direction.
    const ResultSet result = m_reader.query(
        QStringLiteral("SELECT DatumUhrzeit, Artikelnummer, Artikelueberschrift, Lager, "
                       "Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge FROM "
                       "ArtikelRegalplatzBewegungen WHERE ID=:PID"),
        {{QStringLiteral("PID"), QString::number(second->ID())}});
    QCOMPARE(result.rows.size(), 1);
    const QList<QVariant> row = result.rows.first();
    QCOMPARE(row.at(0).toDateTime(), QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2)));
    QCOMPARE(row.at(1).toString(), QStringLiteral("A-100"));
    // Artikelueberschrift is not among the inserted columns, so it comes back as null, which is an
    // invalid QVariant.
    QVERIFY(!row.at(2).isValid());
    QCOMPARE(row.at(3).toString(), QStringLiteral("Hauptlager"));
    QCOMPARE(row.at(4).toString(), QStringLiteral("R01-02"));
    QCOMPARE(row.at(5).toString(), QStringLiteral("WE-001"));
    QCOMPARE(row.at(6).toString(), QStringLiteral("MM"));
    QCOMPARE(row.at(7).toLongLong(), 2);
    QCOMPARE(row.at(8).toDouble(), -2.5);
}

void TestMovementManager::emptyTextStaysApartFromNull_data()
{
    QTest::addColumn<bool>("receiptSet");
    QTest::addColumn<bool>("userSet");
    QTest::addRow("Nummerkomplett leer, Benutzer leer") << true << true;
    QTest::addRow("Nummerkomplett leer, Benutzer null") << true << false;
    QTest::addRow("Nummerkomplett null, Benutzer leer") << false << true;
}

// Takes away both default texts first, then sets an empty text only where the data row asks for
// it. A column left alone must be stored as NULL, a column set to empty text as ''.
void TestMovementManager::emptyTextStaysApartFromNull()
{
    QFETCH(bool, receiptSet);
    QFETCH(bool, userSet);
    auto* movement = newMovement();
    movement->setNummerkomplett(NullableText());
    movement->setBenutzer(NullableText());
    // One column gets a null QString and the other an empty one that is not null. Both count as
    // text that was set, so neither may turn into NULL.
    if (receiptSet)
        movement->setNummerkomplett(QString());
    if (userSet)
        movement->setBenutzer(QStringLiteral(""));
    m_manager->Save(movement);

    const QString id = QStringLiteral("ID=%1").arg(movement->ID());
    // In SQL a comparison with '' does not match NULL, so the two counts tell the cases apart.
    // With only the receipt number set, it gives 0 for IS NULL and 1 for = '', while Benutzer
    // gives 1 and 0.
    QCOMPARE(rowCount(id + QStringLiteral(" AND Nummerkomplett IS NULL")), receiptSet ? 0 : 1);
    QCOMPARE(rowCount(id + QStringLiteral(" AND Nummerkomplett = ''")), receiptSet ? 1 : 0);
    QCOMPARE(rowCount(id + QStringLiteral(" AND Benutzer IS NULL")), userSet ? 0 : 1);
    QCOMPARE(rowCount(id + QStringLiteral(" AND Benutzer = ''")), userSet ? 1 : 0);
}

// Lengths at the limit and one above it. Regalplatz holds 20 characters, so 20 is accepted and 21
// refused; Artikelnummer holds 25, so 26 is refused.
void TestMovementManager::refusedSaveLeavesNoRow_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("Regalplatz 20") << QStringLiteral("Regalplatz") << 20 << true;
    QTest::addRow("Regalplatz 21") << QStringLiteral("Regalplatz") << 21 << false;
    QTest::addRow("Artikelnummer 26") << QStringLiteral("Artikelnummer") << 26 << false;
    QTest::addRow("Lager 51") << QStringLiteral("Lager") << 51 << false;
    QTest::addRow("Nummerkomplett 10") << QStringLiteral("Nummerkomplett") << 10 << true;
    QTest::addRow("Nummerkomplett 11") << QStringLiteral("Nummerkomplett") << 11 << false;
    QTest::addRow("Benutzer 51") << QStringLiteral("Benutzer") << 51 << false;
}

void TestMovementManager::refusedSaveLeavesNoRow()
{
    QFETCH(QString, column);
    QFETCH(int, length);
    QFETCH(bool, accepted);
    // Umlauts count as one character each.
    const QString value = QString(length, QChar(u'Ä'));
    // The other columns keep values that fit, so a refusal can only come from the column under
    // test.
    auto* movement = newMovement();
    if (column == QLatin1String("Regalplatz"))
        movement->setRegalplatz(value);
    else if (column == QLatin1String("Artikelnummer"))
        movement->setArtikelnummer(value);
    else if (column == QLatin1String("Lager"))
        movement->setLager(value);
    else if (column == QLatin1String("Nummerkomplett"))
        movement->setNummerkomplett(value);
    else
        movement->setBenutzer(value);

    // Counted before the save, because rows of earlier tests are still in the table.
    const qint64 before = rowCount();
    const QString error = errorOf([&] { m_manager->Save(movement); });
    if (accepted)
        QCOMPARE(error, QStringLiteral("<kein Fehler>"));
    else
        QVERIFY2(error.startsWith(QStringLiteral("Der Server hat die Anweisung abgelehnt: ")),
                 qPrintable(error));
    QCOMPARE(rowCount(), before + (accepted ? 1 : 0));
    QCOMPARE(movement->ID() > 0, accepted);
    // The manager keeps the movement after a refused save too; only its ID shows whether it was
    // written.
    QCOMPARE(m_manager->movements(), QList<TArtikelRegalplatzBewegungen*>({movement}));
    if (accepted) {
        // Searching for the full value shows that it was stored whole, neither cut off nor with
        // its umlauts changed.
        QCOMPARE(
            rowCount(QStringLiteral("ID=%1 AND %2='%3'").arg(movement->ID()).arg(column, value)),
            1);
    }
}

// A relocation is two rows that must be written together. The first attempt fails on the second
// row and must take the valid first row back with it; the second attempt, with the shelf
// corrected, writes both.
void TestMovementManager::saveAllWritesAllOrNothing()
{
    const qint64 before = rowCount();
    TArtikelRegalplatzBewegungen* source = newMovement(QStringLiteral("R01-01"), -5);
    // 21 characters, one more than Regalplatz can hold.
    TArtikelRegalplatzBewegungen* target = newMovement(QString(21, QLatin1Char('X')), 5);
    source->setNummerkomplett(QStringLiteral("Umlagerung"));
    target->setNummerkomplett(QStringLiteral("Umlagerung"));
    // A relocation relies on the stock it takes; the server refuses the second row anyway.
    m_manager->Save(newMovement(QStringLiteral("R01-01"), 5));
    const QList<StockRequirement> requirements = {requirementOf(QStringLiteral("R01-01"), 5)};
    QVERIFY(outcomeOf([&] {
                m_manager->SaveAll({source, target}, requirements);
            }).startsWith(QStringLiteral("Der Server hat die Anweisung abgelehnt: ")));
    // The one extra row is the put-away of 5 saved just before. The removal, valid by itself, must
    // not be there.
    QCOMPARE(rowCount(), before + 1);
    QCOMPARE(source->ID(), 0);
    QCOMPARE(target->ID(), 0);

    // The same two objects can be saved again after the failure, since they have no ID yet. The
    // count then rises by two, from before + 1 to before + 3.
    target->setRegalplatz(QStringLiteral("R01-02"));
    m_manager->SaveAll({source, target}, requirements);
    QCOMPARE(rowCount(), before + 3);
    QVERIFY(source->ID() > 0);
    // Rows are written in the order of the list, so the target gets the higher ID.
    QVERIFY(target->ID() > source->ID());
    QCOMPARE(rowCount(QStringLiteral("ID=%1 AND Regalplatz='R01-01' AND Eingang=2 AND Menge=-5")
                          .arg(source->ID())),
             1);
}

void TestMovementManager::stockRequirement_data()
{
    // The shelf location "S" holds 10 (in: 12.5, out: 2.5) before the removal of `take`.
    QTest::addColumn<QString>("shelf");
    QTest::addColumn<QString>("lager");
    QTest::addColumn<double>("required");
    QTest::addColumn<double>("take");
    QTest::addColumn<bool>("holds");
    const QString s = QStringLiteral("S");
    const QString main = QStringLiteral("Hauptlager");
    QTest::addRow("part of the stock") << s << main << 6.0 << -6.0 << true;
    // The limit is inclusive: a requirement of exactly 10 is met by a stock of 10.
    QTest::addRow("all of the stock") << s << main << 10.0 << -10.0 << true;
    QTest::addRow("more than the stock") << s << main << 10.5 << -10.5 << false;
    // The removal still comes from the shelf that holds 10. Only the requirement names a place
    // without stock, so this row and the next show that the requirement decides, matched by shelf
    // and by warehouse.
    QTest::addRow("other shelf location") << QStringLiteral("S2") << main << 1.0 << -1.0 << false;
    QTest::addRow("other warehouse") << s << QStringLiteral("Außenlager") << 1.0 << -1.0 << false;
    // Nothing is required here although 1 is taken, so the save goes through.
    QTest::addRow("nothing required") << s << main << 0.0 << -1.0 << true;
}

void TestMovementManager::stockRequirement()
{
    QFETCH(QString, shelf);
    QFETCH(QString, lager);
    QFETCH(double, required);
    QFETCH(double, take);
    QFETCH(bool, holds);
    // A shelf location of this row alone, so rows do not share stock.
    const QString place = QStringLiteral("Q%1").arg(rowCount());
    // The stock is the sum of both rows, 12.5 - 2.5 = 10. The rows added here also raise the
    // count, so the next data row gets another shelf name.
    m_manager->SaveAll({newMovement(place, 12.5), newMovement(place, -2.5)});
    // "S" stands for the shelf just filled. Another name is appended to it: with place "Q7", "S2"
    // becomes "Q7S2", which holds nothing.
    const QString target = shelf == QLatin1String("S") ? place : place + shelf;

    const qint64 before = rowCount();
    auto* removal = newMovement(place, take);
    const QString outcome =
        outcomeOf([&] { m_manager->SaveAll({removal}, {requirementOf(target, required, lager)}); });
    QCOMPARE(outcome, holds ? QStringLiteral("<kein Fehler>")
                            : QStringLiteral("Bestand: Sie versuchen mehr als den Bestand zu "
                                             "entnehmen"));
    QCOMPARE(rowCount(), before + (holds ? 1 : 0));
    QCOMPARE(removal->ID() > 0, holds);
}

void TestMovementManager::lastStockGoesToOneOfTwoClients()
{
    // Two clients, each on its own connection, take 6 of the 10 on a shelf location at the
    // same moment, over and over: one of them gets it, the other is refused.
    for (int round = 0; round < 10; ++round) {
        // A shelf of its own for each round, so what is left from one round does not add to the
        // stock of the next.
        const QString place = QStringLiteral("Z%1").arg(round);
        m_manager->Save(newMovement(place, 10));
        std::atomic<int> ready{0};
        QString outcomes[2];
        // Captures by reference, which holds because both threads are joined before the round
        // ends. Each thread has its own manager and connection, and m_manager stays with the main
        // thread.
        auto client = [&](int which) {
            MovementManager manager(
                makeSavingConnection(endpointOf(*m_server), kWriterUser, kWriterPassword));
            // Connects before the start signal, so that setting up the connection does not spread
            // the two saves apart.
            manager.connection()->setConnected(true);
            auto* removal = newMovement(place, -6);
            // Each thread reports that it is ready and then spins until the other one has too, so
            // both saves start as close together as possible.
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            // Each thread writes its own array element, and the main thread reads them only after
            // the joins, so no lock is needed.
            outcomes[which] =
                outcomeOf([&] { manager.SaveAll({removal}, {requirementOf(place, 6)}); });
        };
        std::thread first(client, 0);
        std::thread second(client, 1);
        first.join();
        second.join();
        // Either client may win. Sorting puts "<kein Fehler>" before "Bestand", since '<' has the
        // lower character code, and makes the comparison independent of the winner.
        QStringList sorted{outcomes[0], outcomes[1]};
        sorted.sort();
        QCOMPARE(sorted, QStringList({QStringLiteral("<kein Fehler>"),
                                      QStringLiteral("Bestand: Sie versuchen mehr als den "
                                                     "Bestand zu entnehmen")}));
        const ResultSet sum = m_reader.query(
            QStringLiteral("SELECT SUM(Menge) AS S FROM ArtikelRegalplatzBewegungen WHERE "
                           "Regalplatz=:P"),
            {{QStringLiteral("P"), place}});
        // 10 - 6 = 4. Had both removals been written, the sum would be -2.
        QCOMPARE(sum.rows.value(0).value(0).toDouble(), 4.0);
    }
}

void TestMovementManager::readOnlyUserCannotSave()
{
    // The same save as elsewhere, but with the read-only account, so only the user's rights can be
    // the cause of the refusal.
    MovementManager manager(
        makeSavingConnection(endpointOf(*m_server), kReaderUser, kReaderPassword));
    auto* movement = newMovement();
    const qint64 before = rowCount();
    const QString error = errorOf([&] { manager.Save(movement); });
    QVERIFY2(error.startsWith(QStringLiteral("Der Datenbankbenutzer darf nicht schreiben: ")),
             qPrintable(error));
    QCOMPARE(movement->ID(), 0);
    QCOMPARE(rowCount(), before);
}

void TestMovementManager::unreachableServerFailsTheSave()
{
    QTcpServer probe;
    // Without a port number the system picks a free one. After close() nothing listens on it, so
    // the connection attempt is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    MovementManager manager(
        makeSavingConnection(QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(port),
                             kWriterUser, kWriterPassword));
    auto* movement = newMovement();
    QVERIFY(errorOf([&] {
                manager.Save(movement);
            }).startsWith(QStringLiteral("Der Server ist nicht erreichbar")));
    QCOMPARE(movement->ID(), 0);
    // The movement stays in the manager's list although no server took it.
    QCOMPARE(manager.movements().size(), 1);
}

void TestMovementManager::savingTwiceIsRefused()
{
    auto* movement = newMovement();
    m_manager->Save(movement);
    const qint32 id = movement->ID();
    const qint64 before = rowCount();
    // The movement already has an ID from the first save. The second save must fail with a
    // RemoteError and leave the ID, the table and the manager's list as they were.
    QVERIFY(errorOf([&] { m_manager->Save(movement); }) != QStringLiteral("<kein Fehler>"));
    QCOMPARE(movement->ID(), id);
    QCOMPARE(rowCount(), before);
    QCOMPARE(m_manager->movements().size(), 1);
}

// A null manager must lead to a RemoteError with a text for the user, not to a crash or a silent
// return.
void TestMovementManager::withoutManagerNothingIsWritten()
{
    const qint64 before = rowCount();
    QCOMPARE(errorOf([] {
                 saveMovements(nullptr, {newMovement(), newMovement()});
             }),
             QStringLiteral("Keine Verbindung zum Server: bitte die Einstellungen prüfen"));
    QCOMPARE(rowCount(), before);
}

void TestMovementManager::aKeyIsWrittenOnce()
{
    const QString place = QStringLiteral("K%1").arg(rowCount());
    const QString onPlace = QStringLiteral("Regalplatz='%1'").arg(place);
    // A stock of exactly 5, so the first removal empties the shelf and a second one could not meet
    // its requirement.
    m_manager->Save(newMovement(place, 5));
    // A removal of all the stock. Its repeat would find no stock left, but it is answered with
    // the stored ID: the key is looked up before anything else.
    const QString key = newBookingKey();
    QCOMPARE(key.size(), 32);
    auto* first = newMovement(place, -5);
    m_manager->SaveAll({first}, {requirementOf(place, 5)}, key);
    // The repeat is a new object with the same content, because a movement that already has an ID
    // is refused before its key could matter.
    auto* repeat = newMovement(place, -5);
    QCOMPARE(outcomeOf([&] { m_manager->SaveAll({repeat}, {requirementOf(place, 5)}, key); }),
             QStringLiteral("<kein Fehler>"));
    QCOMPARE(repeat->ID(), first->ID());
    // Two rows: the put-away of 5 and one removal.
    QCOMPARE(rowCount(onPlace), 2);
    // Another key is another booking.
    auto* other = newMovement(place, -5);
    QCOMPARE(
        outcomeOf([&] { m_manager->SaveAll({other}, {requirementOf(place, 5)}, newBookingKey()); }),
        QStringLiteral("Bestand: Sie versuchen mehr als den Bestand zu entnehmen"));
    QCOMPARE(rowCount(onPlace), 2);

    // The two rows of a relocation come back in their order.
    const QString pair = newBookingKey();
    // The quantities 1 and 2 tell the rows apart, so swapped IDs in the answer to the repeat would
    // show.
    TArtikelRegalplatzBewegungen* in[] = {newMovement(place, 1), newMovement(place, 2)};
    m_manager->SaveAll({in[0], in[1]}, {}, pair);
    TArtikelRegalplatzBewegungen* again[] = {newMovement(place, 1), newMovement(place, 2)};
    m_manager->SaveAll({again[0], again[1]}, {}, pair);
    QCOMPARE(again[0]->ID(), in[0]->ID());
    QCOMPARE(again[1]->ID(), in[1]->ID());
    // The put-away, the removal and the two rows of the pair; the repeats added none.
    QCOMPARE(rowCount(onPlace), 4);
}

// A key the server keeps for other rows: the save fails with the server's text, nothing is written
// and the movements keep no ID, so the view never calls them saved.
void TestMovementManager::aKeyWithOtherRowsIsAnError()
{
    const QString place = QStringLiteral("B%1").arg(rowCount());
    const QString onPlace = QStringLiteral("Regalplatz='%1'").arg(place);
    const QString key = newBookingKey();
    auto* booked = newMovement(place, 4);
    m_manager->SaveAll({booked}, {}, key);
    // Differs from the stored booking in the number of rows and in their quantities, under the
    // same key.
    TArtikelRegalplatzBewegungen* other[] = {newMovement(place, 7), newMovement(place, 8)};
    const qint32 unsaved = other[0]->ID();
    QCOMPARE(outcomeOf([&] {
                 m_manager->SaveAll({other[0], other[1]}, {}, key);
             }),
             QStringLiteral("Der Server hat die Anfrage abgelehnt (HTTP 409): Dieser "
                            "Buchungsschlüssel gehört zu einer anderen Buchung"));
    QCOMPARE(other[0]->ID(), unsaved);
    QCOMPARE(other[1]->ID(), unsaved);
    QCOMPARE(rowCount(onPlace), 1);
    // The same rows again are the booking the key was made for.
    auto* same = newMovement(place, 4);
    // The refused attempt has not changed what the key stands for: the original row is still
    // recognised and answered with its stored ID.
    m_manager->SaveAll({same}, {}, key);
    QCOMPARE(same->ID(), booked->ID());
    QCOMPARE(rowCount(onPlace), 1);
}

// Per operation: how many answers the proxy counts, how many rows end up on the shelf and what the
// caller is told. Only the keyed save reaches two answers, the lost one and the one to its resend,
// and still writes a single row.
void TestMovementManager::onlyKeyedSavesAreResent_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("error");
    // The %1 stays open here, because the address contains the proxy's port, which is known only
    // in the test.
    const QString lost = QStringLiteral("Der Server antwortet nicht. Bitte Netzwerk prüfen und "
                                        "erneut versuchen.\n%1");
    QTest::addRow("Speichern mit Schlüssel") << "save" << true << 2 << 1 << "<kein Fehler>";
    // Without a key a lost answer is a failure the user cannot tell from an unwritten save:
    // the reason for the key.
    QTest::addRow("Speichern ohne Schlüssel") << "save" << false << 1 << 1 << lost;
    QTest::addRow("Ausführen") << "execute" << false << 1 << 1 << lost;
    // A query writes nothing, so 0 rows are expected.
    QTest::addRow("Abfrage") << "query" << false << 1 << 0 << lost;
}

void TestMovementManager::onlyKeyedSavesAreResent()
{
    QFETCH(QString, operation);
    QFETCH(bool, keyed);
    QFETCH(int, answered);
    QFETCH(int, written);
    QFETCH(QString, error);
    FaultProxy proxy(m_server->host(), m_server->port());
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/dizuzaveriz/remotedb").arg(proxy.port());
    MovementManager manager(makeSavingConnection(address, kWriterUser, kWriterPassword));
    RemoteConnection& connection = *manager.connection();
    // Connects before the proxy is armed, so that the lost answer falls on the operation under
    // test.
    connection.setConnected(true);
    const QString place = QStringLiteral("P%1").arg(rowCount());
    const QString onPlace = QStringLiteral("Regalplatz='%1'").arg(place);
    proxy.arm(FaultProxy::Fault::LoseAnswer, operation.toStdString());

    const QString outcome = errorOf([&] {
        if (operation == QLatin1String("save")) {
            // A null QString as the key means a save without a key.
            manager.SaveAll({newMovement(place, 3)}, {}, keyed ? newBookingKey() : QString());
        } else if (operation == QLatin1String("execute")) {
            connection.execute(
                QStringLiteral("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, "
                               "Artikelnummer, Lager, Regalplatz, Eingang, Menge) VALUES "
                               "('2026-12-14 09:00:00', 'A-100', 'Hauptlager', :P, 1, 3)"),
                {{QStringLiteral("P"), place}});
        } else {
            connection.query(QStringLiteral("SELECT COUNT(*) AS N FROM Lager"));
        }
    });
    // Only the text for a lost answer has a place for the address; calling arg() on a text without
    // one would make Qt print a warning.
    QCOMPARE(outcome, error.contains(QLatin1String("%1")) ? error.arg(address) : error);
    QCOMPARE(proxy.answered(operation.toStdString()), answered);
    // Read past the proxy. For the save without a key this finds 1 row although the caller got an
    // error.
    QCOMPARE(rowCount(onPlace), written);
}

QTEST_MAIN(TestMovementManager)
#include "test_movementmanager.moc"
