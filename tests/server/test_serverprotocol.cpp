// Saves, authentication, tenants, bad input, TLS and the command line of the real server.

#include "serverclient.h"
#include "serverprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Counts the movements in the main database, or in a tenant's when one is named. A reply other
// than 200 gives -1, a value COUNT(*) cannot return, so a failed query is not taken for an empty
// table. Tests take the count before and after a request and compare the two, because earlier
// tests leave rows behind.
int ledgerCount(ServerClient& client, const std::string& tenant = std::string())
{
    const auto reply =
        client.query("SELECT COUNT(*) AS n FROM ArtikelRegalplatzBewegungen", {}, tenant);
    return reply.status == 200 ? reply.body["rows"][0][0].get<int>() : -1;
}

// Runs the server binary with arguments and stdin; returns the exit code.
int runServerCommand(const QStringList& arguments, const QByteArray& input = QByteArray(),
                     QByteArray* errors = nullptr)
{
    QProcess process;
    process.start(QStringLiteral(BRELOLAGER_SERVER_PATH), arguments);
    if (!process.waitForStarted(15000))
        return -1;
    process.write(input);
    // Ends the process's standard input. A command that reads until end of input would otherwise
    // wait until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return -1;
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitCode();
}

} // namespace

// Drives the real server binary over HTTP and through its command line. Qt Test runs the private
// slots in the order of their declaration, with initTestCase first and cleanupTestCase last, and a
// slot with a _data partner once per row. Most tests share the server in m_server and what earlier
// ones wrote to it, so they compare counts before and after instead of expecting fixed totals.
// limits, https, demoOnFirstStart and subCommands run servers of their own in subfolders of m_dir,
// since they need other settings or a fresh start.
class TestServerProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void saveIdentitiesRise();
    void saveAllOrNothing_data();
    void saveAllOrNothing();
    void overlongShelfRefused();
    void stockRequirements_data();
    void stockRequirements();
    void bookingKeyWritesOnce();
    void authentication_data();
    void authentication();
    void unknownUserAndWrongPasswordLookAlike();
    void tenantsKeptApart();
    void dialect_data();
    void dialect();
    void badInput_data();
    void badInput();
    void logKeepsSecretsOut();
    void repeatedFailuresSlowedDown();
    void limits();
    void https();
    void demoOnFirstStart();
    void subCommands();

private:
    // Declared before m_server and therefore destroyed after it: the folder is removed once the
    // server object that works in it is gone.
    QTemporaryDir m_dir;
    // A pointer, because the server can be set up only after m_dir is known to be valid, and is to
    // be stopped in cleanupTestCase.
    std::unique_ptr<ServerProcess> m_server;
};

void TestServerProtocol::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.filePath("main"));
    QVERIFY(m_server->start());
    // The main database must keep exactly this one Lager row. authentication and badInput count it
    // to prove that a refused DELETE changed nothing, and dialect expects it by name.
    QCOMPARE(m_server->execute("INSERT INTO Lager (Lager) VALUES ('Hauptlager')"), 1);
    // Inserted out of order on purpose of the dialect rows: a query that lost its ORDER BY would
    // give R02 first instead of R01.
    QCOMPARE(m_server->execute(
                 "INSERT INTO Regalplaetze (Regalplatz) VALUES ('R02'), ('R03'), ('R01'), ('R04')"),
             4);
}

void TestServerProtocol::cleanupTestCase()
{
    m_server.reset();
}

// Checks that one save returns an ID per insert in the order of the inserts, and that a later save
// continues above the highest of them.
void TestServerProtocol::saveIdentitiesRise()
{
    ServerClient client(*m_server);
    const auto first =
        client.post("save", nlohmann::json{{"inserts",
                                            {movementInsert("A-1", "R01", -5, "Umlagerung"),
                                             movementInsert("A-1", "R02", 5, "Umlagerung"),
                                             movementInsert("A-2", "R01", 3)}}});
    QVERIFY2(first.status == 200, first.text.c_str());
    // A copy of the three IDs. The third one is used again below, as the lower bound for the next
    // save and to read its row back.
    const auto ids = first.body["ids"];
    QCOMPARE(ids.size(), size_t(3));
    QVERIFY(ids[0].get<int>() < ids[1].get<int>());
    QVERIFY(ids[1].get<int>() < ids[2].get<int>());

    const auto second =
        client.post("save", nlohmann::json{{"inserts", {movementInsert("A-3", "R01", 1)}}});
    QVERIFY(second.body["ids"][0].get<int>() > ids[2].get<int>());

    // The empty receipt number stays an empty text; quantities are stored as floating point.
    const auto stored = client.query(
        "SELECT Nummerkomplett, Menge / 2 AS half, Menge FROM ArtikelRegalplatzBewegungen WHERE "
        "ID=:PID",
        {{"PID", std::to_string(ids[2].get<int>())}});
    // The third insert had the quantity 3. Halved it must give 1.5, where whole-number storage
    // would give 1, and the quantity itself is written as 3.0. Comparing the JSON text also tells
    // the empty text "" from null.
    QCOMPARE(QString::fromStdString(stored.body["rows"].dump()), QString(R"([["",1.5,3.0]])"));
}

// Each row is the second insert of a save whose first insert is valid. The expected status tells
// two kinds of refusal apart: 422 where the row does not fit the table's columns, 400 where a
// value has the wrong type or form or may not be given at all.
void TestServerProtocol::saveAllOrNothing_data()
{
    QTest::addColumn<QString>("secondRow");
    QTest::addColumn<int>("status");

    // Turns the insert into text, which a QString column can hold; saveAllOrNothing parses it
    // back.
    auto row = [](const nlohmann::json& insert) { return QString::fromStdString(insert.dump()); };
    QTest::addRow("Regalplatz too long")
        << row(movementInsert("A-9", "R0123456789012345678X", 1)) << 422;
    // Starts again from a valid insert, as do the cases below, so that one single defect causes
    // the refusal.
    auto noQuantity = movementInsert("A-9", "R01", 1);
    noQuantity["values"].erase("Menge");
    QTest::addRow("required Menge missing") << row(noQuantity) << 422;
    auto unknownColumn = movementInsert("A-9", "R01", 1);
    unknownColumn["values"]["Farbe"] = "rot";
    QTest::addRow("unknown column") << row(unknownColumn) << 422;
    auto wrongType = movementInsert("A-9", "R01", 1);
    wrongType["values"]["Menge"] = "viel";
    QTest::addRow("quantity as text") << row(wrongType) << 400;
    auto badDate = movementInsert("A-9", "R01", 1);
    badDate["values"]["DatumUhrzeit"] = "14.12.2026 09:51:02";
    QTest::addRow("date in the wrong form") << row(badDate) << 400;
    auto withId = movementInsert("A-9", "R01", 1);
    // The identity is assigned by the server and returned in "ids", so a client may not choose it.
    withId["values"]["ID"] = 77;
    QTest::addRow("identity given") << row(withId) << 400;
}

// Sends a good insert followed by the bad one. If the server wrote rows as it went, the good one
// would remain and the count would be one higher; an unchanged count shows that the save is one
// unit.
void TestServerProtocol::saveAllOrNothing()
{
    QFETCH(QString, secondRow);
    QFETCH(int, status);
    ServerClient client(*m_server);
    const int before = ledgerCount(client);
    const auto reply =
        client.post("save", nlohmann::json{{"inserts",
                                            {movementInsert("A-8", "R01", 1),
                                             nlohmann::json::parse(secondRow.toStdString())}}});
    QCOMPARE(reply.status, status);
    QVERIFY(reply.body.contains("error"));
    QCOMPARE(ledgerCount(client), before);
}

// Probes both sides of the limit: 21 characters are refused and 20 are accepted.
void TestServerProtocol::overlongShelfRefused()
{
    ServerClient client(*m_server);
    const auto tooLong = client.post(
        "save", nlohmann::json{{"inserts", {movementInsert("A-1", std::string(21, 'R'), 1)}}});
    QCOMPARE(tooLong.status, 422);
    // The message has to name the column, so that a user can tell which field was too long.
    QVERIFY2(tooLong.body["error"].get<std::string>().find("Regalplatz") != std::string::npos,
             tooLong.text.c_str());
    const auto fits = client.post(
        "save", nlohmann::json{{"inserts", {movementInsert("A-1", std::string(20, 'R'), 1)}}});
    QCOMPARE(fits.status, 200);
    // The same limit holds for statements.
    const auto update = client.post(
        "execute", nlohmann::json{{"sql", "UPDATE ArtikelRegalplatzBewegungen SET Regalplatz = "
                                          "'" +
                                              std::string(21, 'R') + "'"}});
    QCOMPARE(update.status, 422);
}

// The column "required" holds the JSON for the field "requires" of the save. The statuses are 200
// when the stock suffices or nothing is required, 409 when it falls short and 400 when the list is
// malformed.
void TestServerProtocol::stockRequirements_data()
{
    // The shelf location "B1" of article "A-B" holds 10 before each row; the save takes 6 there.
    QTest::addColumn<QString>("required");
    QTest::addColumn<int>("status");
    // The empty QString makes stockRequirements leave the field out altogether, which differs from
    // sending an empty list or null as the next two rows do.
    QTest::addRow("none") << QString() << 200;
    QTest::addRow("empty list") << "[]" << 200;
    QTest::addRow("null") << "null" << 200;
    const QString holds =
        R"({"Artikelnummer":"A-B","Lager":"Hauptlager","Regalplatz":"B1","Menge":6})";
    QTest::addRow("holds") << "[" + holds + "]" << 200;
    // Asks for 10 where 10 are stored, so a requirement equal to the stock must pass. Article,
    // Lager and shelf are written in other letter case and must still find the same stock.
    QTest::addRow("holds, case of the letters aside")
        << R"([{"Artikelnummer":"a-b","Lager":"HAUPTLAGER","Regalplatz":"b1","Menge":10}])" << 200;
    // Just 0.01 above the stock of 10, so the comparison must not round to whole numbers.
    QTest::addRow("more than the stock")
        << R"([{"Artikelnummer":"A-B","Lager":"Hauptlager","Regalplatz":"B1","Menge":10.01}])"
        << 409;
    // The first requirement holds with 6 of 10, but nothing was ever booked to B2, so 1 is more
    // than its stock of 0. One unmet requirement is enough to refuse the whole save.
    QTest::addRow("second of two fails")
        << "[" + holds +
               R"(,{"Artikelnummer":"A-B","Lager":"Hauptlager","Regalplatz":"B2","Menge":1}])"
        << 409;
    // The same object that passes inside a list is sent bare, so the missing list is the sole
    // reason for the 400.
    QTest::addRow("not a list") << holds << 400;
    QTest::addRow("Menge as text")
        << R"([{"Artikelnummer":"A-B","Lager":"Hauptlager","Regalplatz":"B1","Menge":"6"}])" << 400;
    QTest::addRow("Lager missing")
        << R"([{"Artikelnummer":"A-B","Regalplatz":"B1","Menge":6}])" << 400;
}

// Builds the same stock for each row, sends a save that takes 6 from it, and checks the status
// together with the number of rows written.
void TestServerProtocol::stockRequirements()
{
    QFETCH(QString, required);
    QFETCH(int, status);
    ServerClient client(*m_server);
    // Removes what the previous row left. Without this the stock would be 10 plus the remains of
    // earlier runs, and the row that asks for 10.01 could pass.
    QCOMPARE(client
                 .post("execute", nlohmann::json{{"sql", "DELETE FROM ArtikelRegalplatzBewegungen "
                                                         "WHERE Artikelnummer='A-B'"}})
                 .status,
             200);
    QCOMPARE(
        client.post("save", nlohmann::json{{"inserts", {movementInsert("A-B", "B1", 10)}}}).status,
        200);
    const int before = ledgerCount(client);
    nlohmann::json body{{"inserts", {movementInsert("A-B", "B1", -6)}}};
    if (!required.isEmpty())
        body["requires"] = nlohmann::json::parse(required.toStdString());
    const auto reply = client.post("save", body);
    QCOMPARE(reply.status, status);
    // An accepted save adds its single movement; a refused one, whether 400 or 409, adds none.
    QCOMPARE(ledgerCount(client), before + (status == 200 ? 1 : 0));
    if (status == 409) {
        // Compared as raw text, so the machine-readable code, the German message and the order of
        // the two fields are all part of what a client may rely on.
        QCOMPARE(QString::fromStdString(reply.text),
                 QStringLiteral(R"({"code":"insufficientStock","error":"Sie versuchen mehr als )"
                                R"(den Bestand zu entnehmen"})"));
    }
}

// Follows a booking key through its cases: first use, repeat, the same key at a tenant, and a key
// whose first save was refused. A client that lost the reply can thus send the same save again
// without booking twice.
void TestServerProtocol::bookingKeyWritesOnce()
{
    ServerClient client(*m_server);
    QCOMPARE(
        client.post("save", nlohmann::json{{"inserts", {movementInsert("A-K", "K1", 10)}}}).status,
        200);
    // Taken after the put-away of 10, so the sums below count only what follows: 2 for the
    // relocation, then 1 for new stock and 1 for the withdrawal.
    const int before = ledgerCount(client);
    // A relocation of all the stock of K1, with its key.
    const nlohmann::json relocation{{"key", "3f9c0a7d51e24b6a8c0d9e1f2a3b4c5d"},
                                    {"inserts",
                                     {movementInsert("A-K", "K1", -10, "Umlagerung"),
                                      movementInsert("A-K", "K2", 10, "Umlagerung")}},
                                    {"requires",
                                     {{{"Artikelnummer", "A-K"},
                                       {"Lager", "Hauptlager"},
                                       {"Regalplatz", "K1"},
                                       {"Menge", 10}}}}};
    const auto first = client.post("save", relocation);
    QVERIFY2(first.status == 200, first.text.c_str());
    // The field "repeated" must be absent on the first use, because its presence is what tells a
    // client that nothing new was written.
    QVERIFY(!first.body.contains("repeated"));
    QCOMPARE(first.body["ids"].size(), size_t(2));
    // The repeat writes nothing and checks no stock (K1 is empty now): the stored IDs.
    const auto repeat = client.post("save", relocation);
    QVERIFY2(repeat.status == 200, repeat.text.c_str());
    // Compares the whole body, so the repeat must return the first save's IDs and the flag and
    // nothing else. Had the stock been checked again, the requirement of 10 would have met an
    // empty K1 and given 409.
    QCOMPARE(QString::fromStdString(repeat.body.dump()),
             QString::fromStdString(
                 nlohmann::json{{"ids", first.body["ids"]}, {"repeated", true}}.dump()));
    QCOMPARE(ledgerCount(client), before + 2);

    // Keys belong to their tenant's database.
    nlohmann::json putAway{{"key", relocation["key"]},
                           {"inserts", {movementInsert("A-K", "K1", 1)}}};
    // From here the key already used in the main database goes to a tenant. It must count as new
    // there and write its row.
    const int tenantBefore = ledgerCount(client, "mandant01");
    const auto tenant = client.post("save", putAway, "mandant01");
    QVERIFY2(tenant.status == 200 && !tenant.body.contains("repeated"), tenant.text.c_str());
    QCOMPARE(ledgerCount(client, "mandant01"), tenantBefore + 1);

    // A refused save stores no key: once the stock is there, the same key writes.
    putAway["key"] = "a-refused-save-0001";
    // The braces make a JSON array with one insert, the form the save expects even for a single
    // row.
    putAway["inserts"] = {movementInsert("A-K", "K1", -3)};
    putAway["requires"] = {
        {{"Artikelnummer", "A-K"}, {"Lager", "Hauptlager"}, {"Regalplatz", "K1"}, {"Menge", 3}}};
    // The relocation emptied K1 in the main database, and the put-away of 1 went to the tenant, so
    // 3 cannot be taken here.
    QCOMPARE(client.post("save", putAway).status, 409);
    QCOMPARE(
        client.post("save", nlohmann::json{{"inserts", {movementInsert("A-K", "K1", 3)}}}).status,
        200);
    // The body is the same as in the refused save, key included. It now finds the 3 just booked
    // and must write, not answer as a repeat.
    const auto written = client.post("save", putAway);
    QVERIFY2(written.status == 200 && !written.body.contains("repeated"), written.text.c_str());
    // The 4 rows are the two of the relocation, the put-away of 3 and its withdrawal. The refused
    // save and the repeat add nothing.
    QCOMPARE(ledgerCount(client), before + 4);
}

// Each row is one request with its credentials, tenant, operation and body. Bad credentials give
// 401, a lack of rights gives 403, and an unknown tenant or operation gives 404.
void TestServerProtocol::authentication_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("tenant");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");

    const QString select = R"({"sql":"select * from Lager"})";
    // A complete, valid save, so that the 403 of the read-only user comes from the missing right
    // and not from the body.
    const QString save = QString::fromStdString(
        nlohmann::json{{"inserts", {movementInsert("A-1", "R01", 1)}}}.dump());
    QTest::addRow("no credentials") << ""
                                    << ""
                                    << ""
                                    << "connect"
                                    << "" << 401;
    // Differs from the right password in the case of one letter, which shows that passwords are
    // compared exactly.
    QTest::addRow("wrong password") << "dbuser"
                                    << "Quellbox"
                                    << ""
                                    << "connect"
                                    << "" << 401;
    // The password belongs to another user, so a password that exists somewhere must not be
    // enough.
    QTest::addRow("unknown user") << "niemand"
                                  << "quellbox"
                                  << ""
                                  << "query" << select << 401;
    QTest::addRow("read-write user") << "dbuser"
                                     << "quellbox"
                                     << ""
                                     << "connect"
                                     << "" << 200;
    QTest::addRow("read-only user reads") << "leser"
                                          << "nurlesen"
                                          << ""
                                          << "query" << select << 200;
    QTest::addRow("read-only user executes") << "leser"
                                             << "nurlesen"
                                             << ""
                                             << "execute"
                                             << R"({"sql":"DELETE FROM Lager"})" << 403;
    QTest::addRow("read-only user saves") << "leser"
                                          << "nurlesen"
                                          << ""
                                          << "save" << save << 403;
    // The query operation is open to this user, so the server has to judge the statement itself
    // and not just the name of the operation.
    QTest::addRow("read-only user writes through query") << "leser"
                                                         << "nurlesen"
                                                         << ""
                                                         << "query"
                                                         << R"({"sql":"DELETE FROM Lager"})" << 403;
    QTest::addRow("unknown tenant") << "dbuser"
                                    << "quellbox"
                                    << "mandant99"
                                    << "connect"
                                    << "" << 404;
    // Tenant names are matched with their letter case, unlike texts in the database: mandant01
    // exists, Mandant01 does not.
    QTest::addRow("tenant in capitals") << "dbuser"
                                        << "quellbox"
                                        << "Mandant01"
                                        << "connect"
                                        << "" << 404;
    // A name that would mean the parent folder if it were used in a path must get the same answer
    // as an unknown tenant.
    QTest::addRow("tenant as a path") << "dbuser"
                                      << "quellbox"
                                      << ".."
                                      << "connect"
                                      << "" << 404;
    QTest::addRow("known tenant") << "dbuser"
                                  << "quellbox"
                                  << "mandant01"
                                  << "query" << select << 200;
    QTest::addRow("unknown operation") << "dbuser"
                                       << "quellbox"
                                       << ""
                                       << "drop"
                                       << "{}" << 404;
}

void TestServerProtocol::authentication()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, tenant);
    QFETCH(QString, operation);
    QFETCH(QString, body);
    QFETCH(int, status);

    ServerClient client(*m_server, user.toStdString(), password.toStdString());
    const auto reply =
        client.post(operation.toStdString(), body.toStdString(), tenant.toStdString());
    QCOMPARE(reply.status, status);
    // A successful connect tells the client which SQL dialect to write and a version. The server
    // names MSSQL, and the dialect test holds it to that.
    if (status == 200 && operation == "connect") {
        QCOMPARE(QString::fromStdString(reply.body["dialect"].get<std::string>()),
                 QString("MSSQL"));
        QVERIFY(!reply.body["version"].get<std::string>().empty());
    }
    if (status != 200)
        QVERIFY2(reply.body.contains("error"), reply.text.c_str());
    // Looks from a second, read-write login whether the refused request left its mark: the single
    // Lager row must have survived the DELETE statements.
    if (status == 403) {
        ServerClient writer(*m_server);
        QCOMPARE(writer.query("select * from Lager").body["rows"].size(), size_t(1));
    }
}

// Compares the two replies byte for byte. Any difference in the text would let someone find out
// which user names exist.
void TestServerProtocol::unknownUserAndWrongPasswordLookAlike()
{
    ServerClient wrongPassword(*m_server, "dbuser", "falsch");
    ServerClient unknownUser(*m_server, "niemand", "falsch");
    const auto a = wrongPassword.post("connect", std::string());
    const auto b = unknownUser.post("connect", std::string());
    QCOMPARE(a.status, 401);
    QCOMPARE(b.status, 401);
    QCOMPARE(QString::fromStdString(a.text), QString::fromStdString(b.text));
}

// A save for a tenant must raise that tenant's count by one and leave the main database as it was.
void TestServerProtocol::tenantsKeptApart()
{
    ServerClient client(*m_server);
    const int mainBefore = ledgerCount(client);
    const int tenantBefore = ledgerCount(client, "mandant01");
    const auto saved = client.post(
        "save", nlohmann::json{{"inserts", {movementInsert("M-1", "R01", 4)}}}, "mandant01");
    QCOMPARE(saved.status, 200);
    QCOMPARE(ledgerCount(client, "mandant01"), tenantBefore + 1);
    QCOMPARE(ledgerCount(client), mainBefore);
    // The row inserted in initTestCase went to the main database, so the tenant's Lager table must
    // be empty.
    QCOMPARE(client.query("select * from Lager", {}, "mandant01").body["rows"].size(), size_t(0));
}

// Statements in the SQL Server dialect with the rows they must give, written as compact JSON. The
// expected results rest on the Lager row and the four shelves from initTestCase.
void TestServerProtocol::dialect_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("rows");

    // The inner query takes the two highest shelves, R04 and R03, and the outer one the lower of
    // these, R03. If the inner ORDER BY were dropped, the first two inserted rows, R02 and R03,
    // would give R02.
    QTest::addRow("TOP in a subquery with ORDER BY")
        << "SELECT TOP 1 Regalplatz FROM Regalplaetze WHERE Regalplatz IN (SELECT TOP 2 "
           "Regalplatz FROM Regalplaetze ORDER BY Regalplatz DESC) ORDER BY Regalplatz"
        << R"([["R03"]])";
    QTest::addRow("TOP (n) and bracketed names")
        << "SELECT TOP (2) [Regalplatz] FROM [Regalplaetze] ORDER BY [Regalplatz]"
        << R"([["R01"],["R02"]])";
    // Covers two things at once: the N prefix must be accepted, and the doubled quote must come
    // back as one.
    QTest::addRow("N literal with a quote") << "SELECT N'O''Brien' AS n"
                                            << R"([["O'Brien"]])";
    QTest::addRow("ISNULL and LEN") << "SELECT ISNULL(NULL, 'x') AS a, LEN('abc') AS b"
                                    << R"([["x",3]])";
    // The line comment has to end at the line break, here with a carriage return before it, and
    // the block comment after it must be skipped as well.
    QTest::addRow("comments") << "SELECT 1 AS a -- Kommentar\r\n/* und mehr */"
                              << "[[1]]";
    QTest::addRow("equality ignores case") << "SELECT Lager FROM Lager WHERE Lager = 'HAUPTLAGER'"
                                           << R"([["Hauptlager"]])";
    QTest::addRow("LIKE ignores case") << "SELECT Lager FROM Lager WHERE Lager LIKE '%LAGER'"
                                       << R"([["Hauptlager"]])";
}

// Compares the rows as JSON text, so types count too: LEN must give the number 3, not the text
// "3".
void TestServerProtocol::dialect()
{
    QFETCH(QString, sql);
    QFETCH(QString, rows);
    ServerClient client(*m_server);
    const auto reply = client.query(sql.toStdString());
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()), rows);
}

// Requests that must be refused without harm. A malformed request gives 400, a body that is too
// large 413, and a well-formed request whose statement or table is not permitted or not understood
// 422.
void TestServerProtocol::badInput_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::addRow("not JSON") << "query" << QByteArray("{\"sql\": ") << 400;
    QTest::addRow("JSON but no object") << "query" << QByteArray("[1,2]") << 400;
    QTest::addRow("empty body") << "execute" << QByteArray() << 400;
    QTest::addRow("sql a number") << "query" << QByteArray(R"({"sql": 5})") << 400;
    QTest::addRow("parameter a number")
        << "query"
        << QByteArray(R"({"sql":"select * from Artikel where Artikelnummer=:P","params":{"P":5}})")
        << 400;
    QTest::addRow("parameter missing")
        << "query" << QByteArray(R"({"sql":"select * from Artikel where Artikelnummer=:P"})")
        << 400;
    QTest::addRow("inserts not a list") << "save" << QByteArray(R"({"inserts": {}})") << 400;
    // A valid list of inserts for the key rows, so that the key is the one thing wrong with them.
    const QByteArray oneInsert =
        QByteArray::fromStdString(nlohmann::json::array({movementInsert("A-1", "R01", 1)}).dump());
    // Takes the key as raw JSON, quotes included, so that a row can also pass a number.
    const auto keyed = [&](const QByteArray& key) {
        return "{\"key\": " + key + ", \"inserts\": " + oneInsert + "}";
    };
    // Written as text these 17 digits would have a permitted length, so the refusal is about the
    // type.
    QTest::addRow("key a number") << "save" << keyed("12345678901234567") << 400;
    // 15 characters are too few, while the 19-character key in bookingKeyWritesOnce is accepted.
    // The next row tries the other end with 65.
    QTest::addRow("key too short") << "save" << keyed(R"("0123456789abcde")") << 400;
    QTest::addRow("key too long") << "save" << keyed('"' + QByteArray(65, 'a') + '"') << 400;
    // At 17 characters this key and the next are long enough, so the blank and the quote must be
    // what is refused.
    QTest::addRow("key with a blank") << "save" << keyed(R"("0123456789 abcdef")") << 400;
    QTest::addRow("key with a quote") << "save" << keyed(R"("0123456789'abcdef")") << 400;
    // The server keeps its booking keys in this table. Clients may neither read it here nor write
    // to it in the next row, although it lies in the same database as the tables they use.
    QTest::addRow("the key table is the server's")
        << "query" << QByteArray(R"({"sql":"SELECT * FROM brelo_BookingKeys"})") << 422;
    QTest::addRow("saving into the key table")
        << "save"
        << QByteArray(R"({"inserts":[{"table":"brelo_BookingKeys","values":{"Key":"x"}}]})") << 422;
    QTest::addRow("Eingang not whole")
        << "save"
        << QByteArray(
               R"({"inserts":[{"table":"ArtikelRegalplatzBewegungen","values":{"Eingang":1.5}}]})")
        << 400;
    // Two megabytes of blanks. Blanks alone are no JSON either, so 413 instead of 400 shows that
    // the size is judged before the content is parsed.
    QTest::addRow("body over the limit") << "query" << QByteArray(2 * 1024 * 1024, ' ') << 413;
    // ATTACH would open a further database file on the server's disk, outside the tenants it
    // knows.
    QTest::addRow("ATTACH") << "execute"
                            << QByteArray(R"({"sql":"ATTACH DATABASE '/tmp/x.db' AS x"})") << 422;
    QTest::addRow("PRAGMA") << "execute" << QByteArray(R"({"sql":"PRAGMA journal_mode=DELETE"})")
                            << 422;
    QTest::addRow("PRAGMA as a table")
        << "query" << QByteArray(R"x({"sql":"SELECT * FROM pragma_table_info('Lager')"})x") << 422;
    QTest::addRow("DROP") << "execute" << QByteArray(R"({"sql":"DROP TABLE Artikel"})") << 422;
    QTest::addRow("CREATE") << "execute" << QByteArray(R"x({"sql":"CREATE TABLE x (a)"})x") << 422;
    QTest::addRow("extension") << "query"
                               << QByteArray(R"x({"sql":"SELECT load_extension('/tmp/x.so')"})x")
                               << 422;
    // BEGIN opens a transaction that outlasts its own statement, which would interfere with the
    // server's own handling of saves.
    QTest::addRow("transaction control") << "execute" << QByteArray(R"({"sql":"BEGIN"})") << 422;
    // The first statement is permitted by itself; the request must be refused as a whole before it
    // runs. badInput checks this by counting the Lager row.
    QTest::addRow("two statements")
        << "execute" << QByteArray(R"({"sql":"DELETE FROM Lager; DELETE FROM Artikel"})") << 422;
    QTest::addRow("TOP PERCENT") << "query"
                                 << QByteArray(R"({"sql":"SELECT TOP 10 PERCENT * FROM Artikel"})")
                                 << 422;
    QTest::addRow("SQL Server function the server does not support")
        << "query" << QByteArray(R"x({"sql":"SELECT PATINDEX('%a%', 'abc')"})x") << 422;
    QTest::addRow("syntax error") << "query" << QByteArray(R"({"sql":"SELEKT 1"})") << 422;
    QTest::addRow("unterminated text") << "query" << QByteArray(R"({"sql":"SELECT 'abc"})") << 422;
}

// Sends the bad request, expects a JSON object with an error even when the body was no JSON, and
// then makes sure that the next client is served normally.
void TestServerProtocol::badInput()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    ServerClient client(*m_server);
    const auto reply = client.post(operation.toStdString(), body.toStdString());
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.is_object() && reply.body.contains("error"), reply.text.c_str());

    // The server is still there and the schema untouched.
    ServerClient next(*m_server);
    const auto good = next.query("select * from Lager");
    QCOMPARE(good.status, 200);
    // One row means that no DELETE among the bad requests was carried out, not even the first half
    // of the two statements.
    QCOMPARE(good.body["rows"].size(), size_t(1));
}

// Sends a login query with a name and password as parameters, then searches the log for these
// values and for the credentials of the HTTP logins.
void TestServerProtocol::logKeepsSecretsOut()
{
    ServerClient client(*m_server);
    const auto login =
        client.query("Select * FROM Personal WHERE LoginName=:PLoginName AND Password=:PPassword",
                     {{"PLoginName", "Anmeldename"}, {"PPassword", "Torwache"}});
    QCOMPARE(login.status, 200);
    // The log comes from another process and may lag behind the reply, so the line for this
    // request is awaited. Without the wait the checks below could pass on a log that does not hold
    // the request yet.
    QTRY_VERIFY(m_server->serverLog().contains("POST /dizuzaveriz/remotedb/query dbuser 200"));
    const QString log = m_server->serverLog();
    QVERIFY(!log.contains("Torwache"));
    QVERIFY(!log.contains("Anmeldename"));
    QVERIFY(!log.contains("quellbox"));
    QVERIFY(!log.contains("nurlesen"));
    // Nor as the Authorization header's value.
    QVERIFY(!log.contains(QByteArray("dbuser:quellbox").toBase64()));
    QVERIFY(!log.contains(QByteArray("leser:nurlesen").toBase64()));
}

// Checks both halves of the brake on password guessing: failures in a row lead to a delay that the
// log reports, and a correct login ends it.
void TestServerProtocol::repeatedFailuresSlowedDown()
{
    ServerClient wrong(*m_server, "dbuser", "geraten");
    // The delayed attempts must still be answered with 401, so a client sees no other status once
    // the brake is on.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(wrong.post("connect", std::string()).status, 401);
    QTRY_VERIFY(m_server->serverLog().contains("held back"));
    // The right password still gets in, and clears the count: one more wrong one is answered at
    // once.
    const auto logged = [&](const char* text) {
        return m_server->serverLog().count(QString::fromLatin1(text));
    };
    // The log already holds such lines from earlier tests, so the test counts them first and then
    // waits for one more, instead of looking for the text alone.
    const qsizetype admitted = logged("/connect dbuser 200 ");
    ServerClient right(*m_server);
    QCOMPARE(right.post("connect", std::string()).status, 200);
    QTRY_COMPARE(logged("/connect dbuser 200 "), admitted + 1);
    // Taken after the successful login has reached the log, so that delays from the seven failures
    // are part of the starting count.
    const qsizetype heldBack = logged("held back");
    const qsizetype refused = logged("/connect dbuser 401 ");
    QCOMPARE(wrong.post("connect", std::string()).status, 401);
    // Waits until the last failure is in the log before the delays are compared. Otherwise the
    // count could look unchanged simply because the log had not caught up.
    QTRY_COMPARE(logged("/connect dbuser 401 "), refused + 1);
    QCOMPARE(logged("held back"), heldBack);
}

// Runs a server with tight limits, 300 milliseconds per statement and 4096 bytes per result, and
// checks that it stays usable after each limit was hit.
void TestServerProtocol::limits()
{
    const QString folder = m_dir.filePath("limits");
    ServerProcess server(folder);
    QVERIFY(server.setLimits(QJsonObject{{"statementTimeoutMs", 300}, {"maxResultBytes", 4096}}));
    QVERIFY(server.start());
    QCOMPARE(server.execute("INSERT INTO Lager (Lager) VALUES ('Hauptlager')"), 1);

    ServerClient client(server);
    // The recursion has no end condition, so the count never completes and only the time limit can
    // stop it.
    const std::string endless =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c";
    QCOMPARE(client.query(endless).status, 503);
    // A write stopped by the time limit leaves the writer able to go on.
    const auto stopped = client.post(
        "execute", nlohmann::json{{"sql", "UPDATE Lager SET Lager = (" + endless + ")"}});
    QCOMPARE(stopped.status, 503);
    QCOMPARE(
        client.post("save", nlohmann::json{{"inserts", {movementInsert("A-1", "R01", 1)}}}).status,
        200);
    // The stopped UPDATE would have overwritten this name. Finding the old one shows that it left
    // no partial change.
    QCOMPARE(client.query("select * from Lager").body["rows"][0][0].get<std::string>(),
             std::string("Hauptlager"));

    // This recursion ends at 5000, so it is the size that stops it. The digits of 1 to 5000 alone
    // make 18893 bytes, well above 4096.
    const auto big = client.query(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000) SELECT x "
        "FROM c");
    QCOMPARE(big.status, 413);
    QCOMPARE(client.query("select * from Lager").status, 200);
}

// Creates a self-signed certificate, enters it in the configuration before the server starts, and
// then checks HTTPS, the refusal of plain HTTP and the protocol versions and cipher suites.
void TestServerProtocol::https()
{
    const QString folder = m_dir.filePath("tls");
    ServerProcess server(folder);
    const QString key = QDir(folder).filePath("server.key");
    const QString certificate = QDir(folder).filePath("server.crt");
    QProcess openssl;
    // The option -nodes leaves the key without a passphrase, so the server can load it unattended.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                              "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);

    // The configuration exists before the first start. It is read, extended by the "tls" entry and
    // written back, so the users and other settings in it are kept.
    QFile file(server.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    config["tls"] = QJsonObject{{"certificate", "server.crt"}, {"key", "server.key"}};
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(config).toJson());
    file.close();
    QVERIFY(server.start());

    httplib::SSLClient secure(server.host().toStdString(), server.port());
    // The certificate is self-signed, so a client that verified it would refuse the connection.
    secure.enable_server_certificate_verification(false);
    secure.set_basic_auth("dbuser", "quellbox");
    const auto reply = secure.Post("/dizuzaveriz/remotedb/query",
                                   R"({"sql":"select * from Lager"})", "application/json");
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QVERIFY(reply->body.find("\"columns\"") != std::string::npos);

    httplib::Client plain(server.host().toStdString(), server.port());
    plain.set_basic_auth("dbuser", "quellbox");
    const auto refused = plain.Post("/dizuzaveriz/remotedb/connect", "", "application/json");
    // Accepts either way of refusing: no HTTP reply at all, or a reply with a status other than
    // 200.
    QVERIFY(!refused || refused->status != 200);

    // TLS 1.3, and TLS 1.2 with forward-secret AEAD suites only.
    const struct
    {
        // The options for openssl s_client and whether the handshake must succeed. Refused are
        // suites with plain RSA key exchange such as AES128-GCM-SHA256, which lack forward
        // secrecy, and ECDHE-RSA-AES128-SHA, which is no AEAD suite. DHE is refused even with GCM.
        // SECLEVEL=0 makes the client itself willing to speak TLS 1.1, so that the refusal comes
        // from the server.
        QStringList options;
        bool accepted;
    } offers[] = {
        {{"-tls1_3"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, true},
        {{"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, false},
        {{"-tls1_2", "-cipher", "AES256-SHA"}, false},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, false},
        {{"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, false},
        {{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, false},
    };
    for (const auto& offer : offers) {
        QProcess client;
        client.start("openssl", QStringList{"s_client", "-connect",
                                            QStringLiteral("127.0.0.1:%1").arg(server.port())} +
                                    offer.options);
        // s_client stays connected while its input is open. Closing it makes the client end after
        // the handshake, with exit code 0 if that succeeded.
        client.closeWriteChannel();
        QVERIFY(client.waitForFinished(30000));
        QVERIFY2((client.exitCode() == 0) == offer.accepted,
                 qPrintable(offer.options.join(' ') + ": " + client.readAllStandardError()));
    }
}

// Starts the binary without a configuration, as on a new installation, and looks into the demo
// data it creates. Then it removes the configuration and starts again, to see that an existing
// database is kept.
void TestServerProtocol::demoOnFirstStart()
{
    const QString folder = m_dir.filePath("demo");
    const QString config = QDir(folder).filePath("brelolager-server.json");
    QProcess process;
    // Port 0 lets the system choose a free port. The server prints the address it got as its first
    // line of output, which also signals that it is ready.
    process.start(QStringLiteral(BRELOLAGER_SERVER_PATH),
                  {"--config", config, "--listen", "127.0.0.1:0"});
    QVERIFY(process.waitForStarted());
    // Making the demo database (its derived tables filled by the triggers) takes seconds in
    // the release build and far longer in the sanitizer build.
    while (!process.canReadLine())
        QVERIFY(process.waitForReadyRead(180000));
    const QString address = QString::fromUtf8(process.readLine()).trimmed();
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // The demo password must be shown to the user on the error output, since it cannot be looked
    // up later: the configuration is checked below not to contain it.
    QVERIFY2(errors.contains("demo configuration") && errors.contains("quellbox"),
             qPrintable(errors));
    QVERIFY(QFile::exists(QDir(folder).filePath("brelolager.db")));
    QFile configFile(config);
    QVERIFY(configFile.open(QIODevice::ReadOnly));
    QVERIFY(!configFile.readAll().contains("quellbox"));

    // Splits the address at its last colon into host and port.
    const int colon = address.lastIndexOf(':');
    httplib::Client http(address.left(colon).toStdString(), address.mid(colon + 1).toInt());
    http.set_basic_auth("dbuser", "quellbox");
    // Returns the single number of a COUNT query, or -1 when the request fails. With -1 none of
    // the comparisons below holds, so a failure cannot pass for a result.
    auto count = [&](const std::string& sql) {
        const auto reply = http.Post("/dizuzaveriz/remotedb/query",
                                     nlohmann::json{{"sql", sql}}.dump(), "application/json");
        if (!reply || reply->status != 200)
            return -1;
        return nlohmann::json::parse(reply->body)["rows"][0][0].get<int>();
    };
    QCOMPARE(count("select count(*) from Lager"), 2);
    QVERIFY(count("select count(*) from Regalplaetze") >= 150);
    QVERIFY(count("select count(*) from Artikel where Artikelueberschrift <> ''") >= 9000);
    QVERIFY(count("select count(*) from Wareneingang") > 0);
    QVERIFY(count("select count(*) from Auftrag") > 0);
    QVERIFY(count("select count(*) from ArtikelRegalplatzBewegungen") >= 200);
    QCOMPARE(count("select count(*) from Personal where Personalnummer = 1000 and LoginName = "
                   "'LoginName' and Password = 'Torwache' and Schreibzeichen <> ''"),
             1);
    QVERIFY(count("select count(*) from Personal") > 1);
    process.terminate();
    // The same QProcess is started again below, which works only once the first run has ended.
    QVERIFY(process.waitForFinished(15000));

    // Without its configuration but with the database, the server writes a new
    // configuration, keeps the database and says so.
    QVERIFY(QFile::remove(config));
    process.start(QStringLiteral(BRELOLAGER_SERVER_PATH),
                  {"--config", config, "--listen", "127.0.0.1:0"});
    QVERIFY(process.waitForStarted());
    // Waits at most 30 seconds at a time, not 180 as above, because this start has no demo
    // database to build.
    while (!process.canReadLine())
        QVERIFY(process.waitForReadyRead(30000));
    const QString again = QString::fromUtf8(process.readAllStandardError());
    // The message must say that the old database is used and must not claim that a demo database
    // was made.
    QVERIFY2(again.contains("already existed and is used as it is") &&
                 !again.contains("demo database"),
             qPrintable(again));
    process.terminate();
    QVERIFY(process.waitForFinished(15000));
}

// Runs the administration commands on a configuration before its server starts, then starts the
// server and checks over HTTP that it works with what they changed.
void TestServerProtocol::subCommands()
{
    const QString folder = m_dir.filePath("commands");
    ServerProcess server(folder);
    QByteArray errors;
    // The password comes through standard input, not as an argument. The line break that ends it
    // is not part of it, since the login below succeeds without one.
    QCOMPARE(
        runServerCommand({"--config", server.configPath(), "set-user", "lager2", "--read-only"},
                         "Regal-7\n", &errors),
        0);
    // The user dbuser already exists, so here the command replaces the password instead of adding
    // a user.
    QCOMPARE(runServerCommand({"--config", server.configPath(), "set-user", "dbuser"}, "neu-1\n"),
             0);
    QCOMPARE(
        runServerCommand({"--config", server.configPath(), "add-tenant", "mzweig", "zweig.db"}), 0);
    // The relative name given to add-tenant ends up in the server's folder, and the command
    // creates the database file at once.
    QVERIFY(QFile::exists(QDir(folder).filePath("zweig.db")));
    // A tenant name with a capital letter is refused with exit code 2, in line with the 404 for
    // such a name in authentication.
    QCOMPARE(runServerCommand({"--config", server.configPath(), "add-tenant", "Zweig", "z.db"}), 2);
    // The file was just created for the tenant. The command must fail with 1 and not overwrite an
    // existing database.
    QCOMPARE(runServerCommand({"create-database", QDir(folder).filePath("zweig.db")}), 1);
    QFile config(server.configPath());
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray text = config.readAll();
    QVERIFY(!text.contains("Regal-7"));
    QVERIFY(!text.contains("neu-1"));
    QVERIFY(server.start());

    ServerClient reader(server, "lager2", "Regal-7");
    QCOMPARE(reader.post("connect", std::string()).status, 200);
    // The login above worked, so this 403 shows that --read-only was stored along with the user.
    QCOMPARE(reader.post("execute", std::string(R"({"sql":"DELETE FROM Lager"})")).status, 403);
    ServerClient oldPassword(server, "dbuser", "quellbox");
    // The old password must stop working, not merely be joined by the new one.
    QCOMPARE(oldPassword.post("connect", std::string()).status, 401);
    ServerClient newPassword(server, "dbuser", "neu-1");
    // One request covers both the changed password and the added tenant.
    QCOMPARE(newPassword.post("connect", std::string(), "mzweig").status, 200);
}

// Provides main with a QCoreApplication, so the tests run without a display. The moc file has to
// be included after it because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestServerProtocol)
#include "test_serverprotocol.moc"
