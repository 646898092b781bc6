/*
 * Runs the datasets of a TDM2 against a real server process and checks what the client makes of
 * the answers: counts, field texts, nulls, cursor moves and error messages. One server, filled
 * once, serves the whole run, while each test gets a TDM2 of its own, so connection state and open
 * datasets do not carry over but database contents do. Tests therefore either read only, have
 * their write refused, or write to a separate tenant. Most of them open a dataset, move its cursor
 * with first, next or locate, and read fields of the current row. A dataset must be closed before
 * a second open fetches fresh rows.
 */
#include "common/errors.h"
#include "errortext.h"
#include "remote/remotedataset.h"
#include "remote/tdm2.h"
#include "remotefixture.h"
#include "serverprocess.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One expected field text: on the first row when locateField is empty, else on
// the row that locate finds.
struct FieldCheck
{
    // Empty selects the first row; everyDatasetOpens branches on this field alone and then ignores
    // locateValue.
    QString locateField;
    QString locateValue;
    QString field;
    // Compared with fieldText, so it is the display text in German form, for example "2,5" for a
    // fraction. An empty string is expected for a null as well as for an empty text.
    QString expected;
};

// Checks the row order too: the expected text must stand on the row the server sent first.
FieldCheck onFirst(const QString& field, const QString& expected)
{
    return {QString(), QString(), field, expected};
}

// Independent of row order, for results where only the row's content matters. locateValue has to
// be the exact display text, since locate compares that.
FieldCheck onRow(const QString& locateField, const QString& locateValue, const QString& field,
                 const QString& expected)
{
    return {locateField, locateValue, field, expected};
}

} // namespace

// QTest::addColumn and QFETCH pass values through Qt's meta type system. Declaring the element
// type is enough for the QList<FieldCheck> column as well.
Q_DECLARE_METATYPE(FieldCheck)
Q_DECLARE_METATYPE(ParamMap)

class TestRemoteCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Qt Test runs the slots in the order they are declared and calls a slot ending in _data first
    // to get the rows for the slot of the same name.
    void connectFailures_data();
    void connectFailures();
    void readOnlyUserCannotWrite();

    void everyDatasetOpens_data();
    void everyDatasetOpens();
    void rowsAreReadInServerOrder();
    void nullStaysApartFromEmptyText();
    void locate_data();
    void locate();
    void missingDeclaredColumnFailsTheOpen();
    void namesBindIgnoringCase();
    void fieldIntRefusesValuesBeyondItsRange_data();
    void fieldIntRefusesValuesBeyondItsRange();
    void closedDatasetCountsNoRecords();
    void openingAnOpenDatasetAsksNothing();
    void statementsWithoutResult();

private:
    // Members are destroyed in reverse order: the data module goes first, then the server, and the
    // directory the server was given goes last. Keep this order when adding members.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<TDM2> m_dm;
};

// Runs once before all tests. A failing QVERIFY here ends the run, so the tests can rely on a
// started server and the filled default database.
void TestRemoteCatalogue::initTestCase()
{
    // The expected texts use German forms such as "2,5" and "14.12.2026". With the default locale
    // fixed, code that formats through QLocale() does not depend on the settings of the machine
    // running the tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QVERIFY(m_server->start());
    QVERIFY(fillWarehouse(*m_server));
}

// Runs before every test and, in data-driven tests, before every data row. The new TDM2 brings
// closed datasets and a request count of zero, which closedDatasetCountsNoRecords and
// openingAnOpenDatasetAsksNothing count from. Nothing connects yet; the writer's login is only
// stored.
void TestRemoteCatalogue::init()
{
    m_dm = std::make_unique<TDM2>();
    m_dm->RemoteDBDatabase1.setServerAddress(endpointOf(*m_server));
    m_dm->RemoteDBDatabase1.setUserName(kWriterUser);
    m_dm->RemoteDBDatabase1.setPassword(kWriterPassword);
}

void TestRemoteCatalogue::connectFailures_data()
{
    // All four refused rows share this text, so the message does not tell an unknown user from a
    // wrong password.
    const QString kRefused = QStringLiteral("Der Server hat die Anmeldung abgelehnt. Bitte "
                                            "RemoteDB-Benutzer und RemoteDB-Passwort in den "
                                            "Einstellungen prüfen.");
    QTest::addColumn<QString>("tenant");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error"); // empty: connects
    QTest::addRow("richtig") << QString() << kWriterUser << kWriterPassword << QString();
    // The tenant becomes part of the server address through endpointOf; user and password are the
    // same as for the default database.
    QTest::addRow("Mandant") << QStringLiteral("mandant01") << kWriterUser << kWriterPassword
                             << QString();
    QTest::addRow("falsches Passwort")
        << QString() << kWriterUser << QStringLiteral("falsch") << kRefused;
    QTest::addRow("Passwort anders geschrieben")
        << QString() << kWriterUser << QStringLiteral("Quellbox") << kRefused;
    QTest::addRow("unbekannter Benutzer")
        << QString() << QStringLiteral("niemand") << kWriterPassword << kRefused;
    // An empty login must be refused by the same path as a wrong one, not let in as a guest.
    QTest::addRow("ohne Benutzer") << QString() << QString() << QString() << kRefused;
}

void TestRemoteCatalogue::connectFailures()
{
    QFETCH(QString, tenant);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, error);
    RemoteConnection& connection = m_dm->RemoteDBDatabase1;
    // Overrides the address and login that init stored; this has to happen before
    // setConnected(true), which uses them.
    connection.setServerAddress(endpointOf(*m_server, tenant));
    connection.setUserName(user);
    connection.setPassword(password);
    // The first line says what happened; the second gives the address.
    QCOMPARE(errorOf([&] { connection.setConnected(true); }).section(QLatin1Char('\n'), 0, 0),
             error.isEmpty() ? QStringLiteral("<kein Fehler>") : error);
    // The flag must agree with the outcome: a refused login leaves the connection unconnected, and
    // a row without an expected error leaves it connected.
    QCOMPARE(connection.connected(), error.isEmpty());
}

// Checks that a refused write is reported as such, leaves the connection usable and changes no
// rows, then that an unknown tenant gives a message of its own.
void TestRemoteCatalogue::readOnlyUserCannotWrite()
{
    RemoteConnection& connection = m_dm->RemoteDBDatabase1;
    connection.setUserName(kReaderUser);
    connection.setPassword(kReaderPassword);
    // Opening the dataset connects by itself; there is no setConnected call before it.
    m_dm->XDSLager.open();
    QCOMPARE(m_dm->XDSLager.recordCount(), 2);

    // Without a WHERE clause the statement would empty the table, so the count of 2 read again
    // below shows that nothing was deleted.
    m_dm->XDSLoeschung.setSql(QStringLiteral("DELETE FROM Lager"));
    const QString error = errorOf([&] { m_dm->XDSLoeschung.execute(); });
    // Only the start is compared, because further text follows the colon.
    QVERIFY2(error.startsWith(QStringLiteral("Der Datenbankbenutzer darf nicht schreiben: ")),
             qPrintable(error));
    // Being refused a write is an error of the statement, not of the connection.
    QVERIFY(connection.connected());

    // The close is needed: open on a dataset that is already open sends no request and would show
    // the old rows again.
    m_dm->XDSLager.close();
    m_dm->XDSLager.open();
    QCOMPARE(m_dm->XDSLager.recordCount(), 2);

    // The connection was up a moment ago. A changed address must make setConnected(true) contact
    // the server again; if the old connected state were kept, no error would come.
    connection.setServerAddress(endpointOf(*m_server, QStringLiteral("mgibtsnicht")));
    QVERIFY(errorOf([&] {
                connection.setConnected(true);
            }).startsWith(QStringLiteral("Mandant oder Adresse auf dem Server unbekannt: ")));
    QVERIFY(!connection.connected());
}

// Each row names a dataset, its parameters, the expected number of records and some field checks.
// A dataset without parameters gets an empty ParamMap, and one without hits an empty list of
// checks.
void TestRemoteCatalogue::everyDatasetOpens_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<ParamMap>("params");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<FieldCheck>>("checks");

    // The value is read as UTF-8 so that it may hold umlauts; the parameter name is plain Latin-1.
    const auto param = [](const char* name, const char* value) {
        return ParamMap{{QString::fromLatin1(name), QString::fromUtf8(value)}};
    };

    QTest::addRow("XDSRegalplaetze") << QStringLiteral("XDSRegalplaetze") << ParamMap() << 3
                                     << QList<FieldCheck>{onFirst("Regalplatz", "R01-01")};
    QTest::addRow("XDSLager") << QStringLiteral("XDSLager") << ParamMap() << 2
                              << QList<FieldCheck>{onFirst("Lager", "Hauptlager")};
    // Covers the text forms of the different kinds of value: a boolean reads "True", a whole
    // number has no decimals, and a date-time appears with its time or as a bare date, as in
    // "05.01.2026 08:00:00" and "05.01.2026". LastAccTime must read as an empty text.
    QTest::addRow("XDSPersonal")
        << QStringLiteral("XDSPersonal") << ParamMap() << 1
        << QList<FieldCheck>{
               onFirst("Personalnummer", "7"),  onFirst("Nachname", "Müller"),
               onFirst("Schreibzeichen", "MM"), onFirst("LoginName", "mmueller"),
               onFirst("Password", "geheim"),   onFirst("LastAccess", "14.12.2026 09:51:02"),
               onFirst("Enabled", "True"),      onFirst("CreatedDate", "05.01.2026"),
               onFirst("LastAccTime", ""),      onFirst("CreatedTime", "05.01.2026 08:00:00"),
               onFirst("AccessCount", "42"),
           };
    // The lower-case "%a-1%" has to find A-100 and A-101, so the search ignores case. The
    // wildcards are part of the parameter value, so the caller supplies them.
    QTest::addRow("XDSArtikelsuche")
        << QStringLiteral("XDSArtikelsuche") << param("PSuchwert", "%a-1%") << 2
        << QList<FieldCheck>{
               onRow("Artikelnummer", "A-100", "Artikelbeschreibung", "Verzinkt, 100 Stück"),
               onRow("Artikelnummer", "A-101", "Artikelbeschreibung", ""),
               onRow("Artikelnummer", "A-101", "Artikelueberschrift", "Mutter M4"),
           };
    // No hit is a successful open with 0 records, not an error.
    QTest::addRow("XDSArtikelsuche ohne Treffer")
        << QStringLiteral("XDSArtikelsuche") << param("PSuchwert", "%X%") << 0
        << QList<FieldCheck>{};
    // WE-002 of 2 December must come before WE-001 of 1 December. The onFirst checks pin this
    // order, and the onRow check reaches the second row.
    QTest::addRow("XDSSucheWareneingang")
        << QStringLiteral("XDSSucheWareneingang") << param("PSuchwert", "%WE%") << 2
        << QList<FieldCheck>{onFirst("Nummerkomplett", "WE-002"),
                             onFirst("Datum", "02.12.2026 10:00:00"),
                             onFirst("Kundennummer", "K-2"),
                             onRow("Nummerkomplett", "WE-001", "Datum", "01.12.2026")};
    QTest::addRow("xdsSucheAuftrag")
        << QStringLiteral("xdsSucheAuftrag") << param("PSuchwert", "%AU-00%") << 2
        << QList<FieldCheck>{onFirst("Nummerkomplett", "AU-002"), onFirst("Datum", "04.12.2026"),
                             onFirst("Kundennummer", "K-3")};
    QTest::addRow("xdsCheckArtikelnummer")
        << QStringLiteral("xdsCheckArtikelnummer") << param("PArtikelnummer", "A-100") << 1
        << QList<FieldCheck>{onFirst("Artikelnummer", "A-100")};
    QTest::addRow("xdsCheckArtikelnummer unbekannt")
        << QStringLiteral("xdsCheckArtikelnummer") << param("PArtikelnummer", "A-999") << 0
        << QList<FieldCheck>{};
    QTest::addRow("xdscheckWareneingang")
        << QStringLiteral("xdscheckWareneingang") << param("PNummerkomplett", "WE-001") << 1
        << QList<FieldCheck>{onFirst("Nummerkomplett", "WE-001")};
    QTest::addRow("XDScheckauftrag")
        << QStringLiteral("XDScheckauftrag") << param("PNummerkomplett", "AU-002") << 1
        << QList<FieldCheck>{onFirst("Nummerkomplett", "AU-002")};
    QTest::addRow("xdsCheckAnmeldung")
        << QStringLiteral("xdsCheckAnmeldung")
        << ParamMap{{QStringLiteral("PLoginName"), QStringLiteral("mmueller")},
                    {QStringLiteral("PPassword"), QStringLiteral("geheim")}}
        << 1
        << QList<FieldCheck>{onFirst("Personalnummer", "7"), onFirst("Schreibzeichen", "MM"),
                             onFirst("Vorname", "Max"), onFirst("RFID_NFCID", "")};
    // A wrong password in this query simply finds no row. It is a parameter of the statement,
    // unlike the connection's login, whose refusal raises an error.
    QTest::addRow("xdsCheckAnmeldung falsches Passwort")
        << QStringLiteral("xdsCheckAnmeldung")
        << ParamMap{{QStringLiteral("PLoginName"), QStringLiteral("mmueller")},
                    {QStringLiteral("PPassword"), QStringLiteral("falsch")}}
        << 0 << QList<FieldCheck>{};
    QTest::addRow("XDSBA") << QStringLiteral("XDSBA") << param("PArtikelnummer", "A-100") << 1
                           << QList<FieldCheck>{onFirst("Lager", "Hauptlager"),
                                                onFirst("Regalplatz", "R01-01"),
                                                onFirst("Bestand", "7")};
    QTest::addRow("XDSBA Bruchteil und Null ausgelassen")
        << QStringLiteral("XDSBA") << param("PArtikelnummer", "A-101") << 1
        << QList<FieldCheck>{onFirst("Regalplatz", "R01-02"), onFirst("Bestand", "2,5")};
    // The next row shows B-200 with a stock of -3 on R01-01, yet XDSBA returns nothing for it:
    // this dataset leaves negative stock out, while XDSBestandRegal, xdsBestand and
    // xdsBestandNachRegal keep it.
    QTest::addRow("XDSBA nur negativ")
        << QStringLiteral("XDSBA") << param("PArtikelnummer", "B-200") << 0 << QList<FieldCheck>{};
    QTest::addRow("XDSBestandRegal")
        << QStringLiteral("XDSBestandRegal") << param("PRegalplatz", "R01-01") << 2
        << QList<FieldCheck>{onRow("Artikelnummer", "A-100", "Bestand", "7"),
                             onRow("Artikelnummer", "B-200", "Bestand", "-3"),
                             onRow("Artikelnummer", "B-200", "Lager", "Außenlager"),
                             onRow("Artikelnummer", "B-200", "Artikelueberschrift", "Winkel")};
    QTest::addRow("xdsBestand") << QStringLiteral("xdsBestand") << ParamMap() << 4
                                << QList<FieldCheck>{
                                       onRow("Regalplatz", "R01-02", "Bestand", "2,5"),
                                       onRow("Artikelnummer", "B-200", "Bestand", "-3")};
    QTest::addRow("xdsBestandNachRegal")
        << QStringLiteral("xdsBestandNachRegal") << ParamMap() << 4
        << QList<FieldCheck>{onRow("Regalplatz", "R01-02", "Bestand", "2,5"),
                             onRow("Lager", "Außenlager", "Bestand", "-3")};
    // Shared by both movement datasets, which must give the same six rows starting with ID 6. The
    // empty texts for ID 2 and ID 3 look alike here; nullStaysApartFromEmptyText tells the empty
    // number from the null one.
    const QList<FieldCheck> movementChecks{
        onFirst("ID", "6"),
        onRow("ID", "1", "DatumUhrzeit", "14.12.2026 09:51:02"),
        onRow("ID", "1", "Menge", "12"),
        onRow("ID", "1", "Nummerkomplett", "WE-001"),
        onRow("ID", "1", "Eingang", "1"),
        onRow("ID", "2", "DatumUhrzeit", "15.12.2026"),
        onRow("ID", "2", "Menge", "-5"),
        onRow("ID", "2", "Nummerkomplett", ""),
        onRow("ID", "3", "Menge", "2,5"),
        onRow("ID", "3", "Benutzer", ""),
        onRow("ID", "4", "Nummerkomplett", "Umlagerung"),
        onRow("ID", "4", "Artikelueberschrift", "Winkel"),
    };
    QTest::addRow("XDSLetzteBewegungen")
        << QStringLiteral("XDSLetzteBewegungen") << ParamMap() << 6 << movementChecks;
    QTest::addRow("XDSAlleBewegungen")
        << QStringLiteral("XDSAlleBewegungen") << ParamMap() << 6 << movementChecks;
}

void TestRemoteCatalogue::everyDatasetOpens()
{
    QFETCH(QString, dataset);
    QFETCH(ParamMap, params);
    QFETCH(int, count);
    QFETCH(QList<FieldCheck>, checks);

    RemoteDataset* set = m_dm->dataset(dataset);
    QVERIFY(set);
    // A dataset wired to another connection, or to none, would not use the address and login set
    // in init.
    QCOMPARE(set->connection(), &m_dm->RemoteDBDatabase1);
    // Opened as a whole and decoded into typed columns: the same rows and texts.
    for (const bool typedColumns : {false, true}) {
        // Does nothing on the first pass, where the dataset is still closed; closing a closed
        // dataset must be harmless.
        set->close();
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            set->setParam(it.key(), it.value());
        if (typedColumns)
            set->openColumns();
        else
            set->open();
        QVERIFY(set->active());
        // columns() is set only after openColumns. Without this check the second pass could
        // silently repeat the first.
        QCOMPARE(bool(set->columns()), typedColumns);
        QCOMPARE(set->recordCount(), count);
        // After opening, the cursor stands on the first row, so eof is true at once only for an
        // empty result.
        QCOMPARE(set->eof(), count == 0);
        for (const FieldCheck& check : checks) {
            // An earlier check may have moved the cursor with locate, so the first row has to be
            // sought again.
            if (check.locateField.isEmpty())
                set->first();
            else
                QVERIFY2(set->locate(check.locateField, check.locateValue),
                         qPrintable(check.locateField + QLatin1Char('=') + check.locateValue));
            QCOMPARE(set->fieldText(check.field), check.expected);
        }
        set->close();
        QCOMPARE(set->recordCount(), 0);
    }
}

void TestRemoteCatalogue::rowsAreReadInServerOrder()
{
    RemoteDataset& lager = m_dm->XDSLager;
    lager.open();
    QStringList names;
    for (lager.first(); !lager.eof(); lager.next())
        names << lager.fieldText(QStringLiteral("Lager"));
    // "Hauptlager" before "Außenlager" is not alphabetical, so sorting by name on the client would
    // show up here.
    QCOMPARE(names, QStringList({QStringLiteral("Hauptlager"), QStringLiteral("Außenlager")}));

    RemoteDataset& movements = m_dm->XDSLetzteBewegungen;
    movements.open();
    QList<int> ids;
    QList<int> directions;
    for (movements.first(); !movements.eof(); movements.next()) {
        ids << movements.fieldInt(QStringLiteral("ID"));
        directions << movements.fieldInt(QStringLiteral("Eingang"));
    }
    // Descending IDs confirm that the cursor walks each row once and in the order of the query;
    // the directions, read in the same pass, must belong to the same rows.
    QCOMPARE(ids, QList<int>({6, 5, 4, 3, 2, 1}));
    QCOMPARE(directions, QList<int>({2, 1, 2, 1, 2, 1}));
}

// fieldText gives an empty string in both cases, so only fieldIsNull can tell them apart: movement
// 2 has an empty Nummerkomplett, movement 3 has none.
void TestRemoteCatalogue::nullStaysApartFromEmptyText()
{
    RemoteDataset& movements = m_dm->XDSAlleBewegungen;
    movements.open();
    QVERIFY(movements.locate(QStringLiteral("ID"), QStringLiteral("2")));
    QVERIFY(!movements.fieldIsNull(QStringLiteral("Nummerkomplett")));
    QVERIFY(movements.locate(QStringLiteral("ID"), QStringLiteral("3")));
    QVERIFY(movements.fieldIsNull(QStringLiteral("Nummerkomplett")));
    QVERIFY(movements.fieldIsNull(QStringLiteral("Benutzer")));
    // The cursor is still on ID 3. fieldValue returns the typed date-time rather than the German
    // display text.
    QCOMPARE(movements.fieldValue(QStringLiteral("DatumUhrzeit")).toDateTime(),
             QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
}

// Pins down that locate needs the whole display text exactly: another case, a mere beginning or a
// trailing space finds nothing. Numbers are matched by their text too, so "2,5" is found and "2.5"
// is not.
void TestRemoteCatalogue::locate_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("found");
    QTest::addRow("gefunden") << QStringLiteral("XDSRegalplaetze") << QStringLiteral("Regalplatz")
                              << QStringLiteral("R01-02") << true;
    QTest::addRow("nicht vorhanden")
        << QStringLiteral("XDSRegalplaetze") << QStringLiteral("Regalplatz")
        << QStringLiteral("R09-09") << false;
    QTest::addRow("andere Schreibung")
        << QStringLiteral("XDSRegalplaetze") << QStringLiteral("Regalplatz")
        << QStringLiteral("r01-02") << false;
    QTest::addRow("nur Anfang") << QStringLiteral("XDSRegalplaetze") << QStringLiteral("Regalplatz")
                                << QStringLiteral("R01") << false;
    QTest::addRow("mit Leerzeichen")
        << QStringLiteral("XDSRegalplaetze") << QStringLiteral("Regalplatz")
        << QStringLiteral("R01-02 ") << false;
    QTest::addRow("Umlaut") << QStringLiteral("XDSLager") << QStringLiteral("Lager")
                            << QStringLiteral("Außenlager") << true;
    QTest::addRow("ganze Zahl als Text")
        << QStringLiteral("XDSPersonal") << QStringLiteral("Personalnummer") << QStringLiteral("7")
        << true;
    QTest::addRow("Bruchteil als Text") << QStringLiteral("XDSAlleBewegungen")
                                        << QStringLiteral("Menge") << QStringLiteral("2,5") << true;
    QTest::addRow("Bruchteil mit Punkt")
        << QStringLiteral("XDSAlleBewegungen") << QStringLiteral("Menge") << QStringLiteral("2.5")
        << false;
}

void TestRemoteCatalogue::locate()
{
    QFETCH(QString, dataset);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, found);
    RemoteDataset* set = m_dm->dataset(dataset);
    set->open();
    // The text on the first row, where open left the cursor. A failed locate must leave the cursor
    // on that row.
    const QString before = set->fieldText(field);
    QCOMPARE(set->locate(field, value), found);
    QCOMPARE(set->fieldText(field), found ? value : before);
    // Holds after a failure as well: searching to the end without a hit must not leave the cursor
    // behind the last row.
    QVERIFY(!set->eof());
}

// The statement itself is valid, but its result lacks one of the two declared fields. The open
// must fail and name both the field and the dataset, leaving the dataset closed and empty rather
// than half open.
void TestRemoteCatalogue::missingDeclaredColumnFailsTheOpen()
{
    RemoteDataset set(QStringLiteral("XDSTest"), &m_dm->RemoteDBDatabase1,
                      {QStringLiteral("select * from Lager")},
                      {{QStringLiteral("Lager"), FieldKind::Text, 50},
                       {QStringLiteral("Lagerort"), FieldKind::Text, 50}});
    QCOMPARE(errorOf([&] { set.open(); }),
             QStringLiteral("Das Feld „Lagerort“ fehlt im Ergebnis der Abfrage „XDSTest“"));
    QVERIFY(!set.active());
    QCOMPARE(set.recordCount(), 0);
    QVERIFY(set.eof());
}

// Field and parameter names are each written differently where they are declared, bound and read:
// REGALPLATZ, regalplatz and RegalPlatz for the column, :PSuchwert and psuchwert for the
// parameter.
void TestRemoteCatalogue::namesBindIgnoringCase()
{
    RemoteDataset set(QStringLiteral("XDSTest"), &m_dm->RemoteDBDatabase1,
                      {QStringLiteral("select Regalplatz AS REGALPLATZ from Regalplaetze"),
                       QStringLiteral("where Regalplatz LIKE :PSuchwert")},
                      {{QStringLiteral("regalplatz"), FieldKind::Text, 20}});
    set.setParam(QStringLiteral("psuchwert"), QStringLiteral("R02%"));
    set.open();
    QCOMPARE(set.recordCount(), 1);
    QCOMPARE(set.fieldText(QStringLiteral("RegalPlatz")), QStringLiteral("R02-01"));

    // Unknown names are refused at the call, with the name in the message, instead of being
    // ignored or read as empty.
    QVERIFY(errorOf([&] {
                set.setParam(QStringLiteral("PAndere"), QString());
            }).contains(QLatin1String("PAndere")));
    QVERIFY(
        errorOf([&] { set.fieldText(QStringLiteral("Lager")); }).contains(QLatin1String("Lager")));
}

void TestRemoteCatalogue::fieldIntRefusesValuesBeyondItsRange_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("value");
    QTest::addRow("größte Zahl") << "2147483647" << true << 2147483647;
    // The literal 2147483648 does not fit an int, so the negated value has a wider type. The cast
    // makes it match the int column, whose type QTest checks when the row is filled.
    QTest::addRow("kleinste Zahl") << "-2147483648" << true << int(-2147483648LL);
    QTest::addRow("eins zu groß") << "2147483648" << false << 0;
    QTest::addRow("eins zu klein") << "-2147483649" << false << 0;
    // 4294967297 is 2^32 + 1. Cutting it to 32 bits would give a plausible 1, so the range must be
    // checked before narrowing.
    QTest::addRow("64 Bit") << "4294967297" << false << 0;
    // A fraction is rounded, not cut off: 2.5 gives 3, whereas truncation or rounding half to even
    // would give 2.
    QTest::addRow("Kommazahl") << "2.5E0" << true << 3;
    // A floating-point value takes the same range check as a whole number.
    QTest::addRow("Kommazahl zu groß") << "1.0E12" << false << 0;
}

void TestRemoteCatalogue::fieldIntRefusesValuesBeyondItsRange()
{
    QFETCH(QString, expression);
    QFETCH(bool, fits);
    QFETCH(int, value);
    // The expression goes into the SQL text itself, so the server decides the type of the value,
    // whatever kind the field declares.
    RemoteDataset set(QStringLiteral("XDSTest"), &m_dm->RemoteDBDatabase1,
                      {QStringLiteral("select %1 AS N").arg(expression)},
                      {{QStringLiteral("N"), FieldKind::Int32, 0}});
    // Opening succeeds even for a value too large for the declared Int32; the refusal comes only
    // when fieldInt reads it.
    set.open();
    if (fits) {
        QCOMPARE(set.fieldInt(QStringLiteral("N")), value);
    } else {
        const QString error = errorOf([&] { set.fieldInt(QStringLiteral("N")); });
        QVERIFY2(error.contains(QStringLiteral("außerhalb des Zahlenbereichs")), qPrintable(error));
    }
}

// Asking a closed dataset for its count or its end gives 0 and true without opening it, both
// before the first open and after a close.
void TestRemoteCatalogue::closedDatasetCountsNoRecords()
{
    for (RemoteDataset* set : m_dm->datasets()) {
        QCOMPARE(set->recordCount(), 0);
        QVERIFY(set->eof());
    }
    // Neither building the TDM2 nor the questions in the loop may have contacted the server.
    QCOMPARE(m_dm->RemoteDBDatabase1.requestCount(), 0);
    m_dm->XDSRegalplaetze.open();
    QCOMPARE(m_dm->XDSRegalplaetze.recordCount(), 3);
    m_dm->XDSRegalplaetze.close();
    QCOMPARE(m_dm->XDSRegalplaetze.recordCount(), 0);
    QVERIFY(m_dm->XDSRegalplaetze.eof());
}

// Follows the request count: connecting makes it 1, the first open 2, a second open leaves it at
// 2, and closing and opening again makes it 3. Closing therefore costs no request. Connecting
// explicitly first keeps its request apart from that of the open.
void TestRemoteCatalogue::openingAnOpenDatasetAsksNothing()
{
    RemoteConnection& connection = m_dm->RemoteDBDatabase1;
    connection.setConnected(true);
    QCOMPARE(connection.requestCount(), 1);
    m_dm->XDSLager.open();
    QCOMPARE(connection.requestCount(), 2);
    m_dm->XDSLager.open();
    QCOMPARE(connection.requestCount(), 2);
    m_dm->XDSLager.close();
    m_dm->XDSLager.open();
    QCOMPARE(connection.requestCount(), 3);
}

// Checks execute, which runs a statement without opening the dataset, and that its effect stays
// within the tenant. The changed rows remain on the shared server, so a test added after this one
// must not expect the full fixture in this tenant.
void TestRemoteCatalogue::statementsWithoutResult()
{
    // A tenant of its own, so the other tests keep their fixture.
    const QString tenant = QStringLiteral("mandant01");
    QVERIFY(fillWarehouse(*m_server, tenant));
    m_dm->RemoteDBDatabase1.setServerAddress(endpointOf(*m_server, tenant));

    RemoteDataset& movements = m_dm->XDSAlleBewegungen;
    movements.open();
    // The movements carry their article's heading already; the refresh has nothing to do.
    QVERIFY(movements.locate(QStringLiteral("ID"), QStringLiteral("1")));
    QCOMPARE(movements.fieldText(QStringLiteral("Artikelueberschrift")),
             QStringLiteral("Schraube M4"));

    m_dm->xdsUpdateArtikelueberschrift.execute();
    // execute leaves the dataset closed, since the statement has no rows to show.
    QVERIFY(!m_dm->xdsUpdateArtikelueberschrift.active());
    movements.close();
    movements.open();
    QVERIFY(movements.locate(QStringLiteral("ID"), QStringLiteral("1")));
    QCOMPARE(movements.fieldText(QStringLiteral("Artikelueberschrift")),
             QStringLiteral("Schraube M4"));

    // XDSLoeschung starts without a statement; the caller sets one before each execute, and the
    // same dataset can carry a DELETE and then an UPDATE.
    QCOMPARE(m_dm->XDSLoeschung.sql(), QString());
    m_dm->XDSLoeschung.setSql(QStringLiteral("DELETE FROM ArtikelRegalplatzBewegungen WHERE ID=6"));
    m_dm->XDSLoeschung.execute();
    m_dm->XDSLoeschung.setSql(
        QStringLiteral("UPDATE ArtikelRegalplatzBewegungen SET Menge=3 WHERE ID=5"));
    m_dm->XDSLoeschung.execute();
    movements.close();
    movements.open();
    // Six movements less the deleted ID 6 leave five. Opening puts the cursor on the first row,
    // now ID 5, so the updated quantity can be read without locate.
    QCOMPARE(movements.recordCount(), 5);
    QCOMPARE(movements.fieldText(QStringLiteral("ID")), QStringLiteral("5"));
    QCOMPARE(movements.fieldText(QStringLiteral("Menge")), QStringLiteral("3"));

    // The default database did not change.
    m_dm->RemoteDBDatabase1.setServerAddress(endpointOf(*m_server));
    // The dataset still holds the tenant's rows; only closing and opening it again reads from the
    // new address. Six records show that ID 6 was deleted in the tenant alone.
    movements.close();
    movements.open();
    QCOMPARE(movements.recordCount(), 6);
}

// Supplies main for this test program. The class with Q_OBJECT is defined in a .cpp file, so its
// generated moc code has to be included after it.
QTEST_MAIN(TestRemoteCatalogue)
#include "test_remotecatalogue.moc"
