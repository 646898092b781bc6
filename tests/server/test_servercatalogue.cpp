// Every statement of the client's query catalogue, character for character, against a small
// fixture whose answers were worked out by hand.

#include "serverclient.h"
#include "serverprocess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

// The client joins the lines of a statement with CR LF.
std::string lines(std::initializer_list<const char*> parts)
{
    // An empty string so far marks the first part, so the break goes between parts and not after
    // the last: {"a", "b"} gives "a\r\nb". A blank at the end of a part stays in front of the
    // break, as in "FROM Wareneingang ", because the catalogue's statements are meant to match
    // character for character.
    std::string sql;
    for (const char* part : parts) {
        if (!sql.empty())
            sql += "\r\n";
        sql += part;
    }
    return sql;
}

// The rows of an answer in the order of their text, for statements that promise no order.
nlohmann::json sortedRows(const nlohmann::json& answer)
{
    // A copy, so the answer itself keeps the order in which the server sent its rows.
    nlohmann::json rows = answer["rows"];
    // The order is that of the JSON text, not of the values, so a row starting with 10 comes
    // before one starting with 9. That is enough for comparing two lists as long as both have gone
    // through this function.
    std::sort(rows.begin(), rows.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a.dump() < b.dump(); });
    return rows;
}

// The article search table: articles, and for each pattern the article numbers the server
// answered before the search used an index (data/article-search.json).
const nlohmann::json& articleSearch();

// A table of data/, read once.
nlohmann::json readData(const char* path)
{
    // A file that can't be opened gives a null value, and text that isn't JSON gives a discarded
    // one, since the last argument of parse turns exceptions off. Neither is an object, so callers
    // test is_object() before they look up a key.
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::json();
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// The heading refresh as the client sends it before each report.
const std::string kHeadingRefresh = lines(
    {"update ArtikelRegalplatzBewegungen SET "
     "ArtikelRegalplatzBewegungen.Artikelueberschrift=Artikel.Artikelueberschrift",
     "FROM ArtikelRegalplatzBewegungen, Artikel",
     "WHERE ArtikelRegalplatzBewegungen.Artikelnummer=Artikel.Artikelnummer",
     "AND (ISNULL(ArtikelRegalplatzBewegungen.Artikelueberschrift, N'') COLLATE "
     "Latin1_General_BIN2 <> ISNULL(Artikel.Artikelueberschrift, N'') COLLATE Latin1_General_BIN2",
     " OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NULL AND "
     "Artikel.Artikelueberschrift IS NOT NULL)",
     " OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NOT NULL AND "
     "Artikel.Artikelueberschrift IS NULL))"});

// The statements of the four reports, by their buttons' captions.
const std::map<std::string, std::string> kReports = {
    {"Bestand nach Artikel",
     lines({"Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, SUM(Menge) AS Bestand "
            "FROM ArtikelRegalplatzBewegungen",
            "GROUP BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz"})},
    {"Bestand nach Regalplatz",
     lines({"Select  Lager, Regalplatz, Artikelnummer, Artikelueberschrift, SUM(Menge) AS Bestand "
            "FROM ArtikelRegalplatzBewegungen",
            "GROUP BY  Lager, Regalplatz, Artikelnummer, Artikelueberschrift"})},
    {"Bewegungen (Letzte 100)",
     lines({"SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen", "ORDER BY ID DESC"})},
    {"Bewegungen (Alle)", lines({"SELECT * FROM ArtikelRegalplatzBewegungen", "ORDER BY ID DESC"})},
};

const nlohmann::json& articleSearch()
{
    // The file is read on the first call and kept for the whole run. initTestCase makes that call
    // and checks the result; the search cases later read the same table, so the articles inserted
    // and the answers expected come from one reading.
    static const nlohmann::json table = readData(BRELO_ARTICLE_SEARCH);
    return table;
}

// Turns the column list of an answer into one string such as "Regalplatz:text20,Lager:text50", so
// a single comparison covers names, kinds, sizes and the order of the columns. Statements with
// SELECT * depend on that order too.
QString columnsOf(const nlohmann::json& answer)
{
    QStringList columns;
    for (const auto& column : answer["columns"]) {
        QString text = QString::fromStdString(column["name"].get<std::string>()) + ':' +
                       QString::fromStdString(column["kind"].get<std::string>());
        // The size goes directly behind the kind, so text with size 20 becomes text20. Kinds sent
        // without a size, such as datetime or memo, stand alone.
        if (column.contains("size"))
            text += QString::number(column["size"].get<int>());
        columns << text;
    }
    return columns.join(',');
}

} // namespace

// The slots share one server, filled once in initTestCase, and Qt Test runs them in the order of
// their declaration. The order matters: catalogue expects the nine movements of the fixture
// unchanged, while headingUpdate adds two and correctAndDeleteMovement corrects and deletes one,
// so both come after it. Slots that need a changing data set of their own start a further server
// in a subfolder of m_dir. A new slot that writes to the shared server belongs behind catalogue.
class TestServerCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void catalogue_data();
    void catalogue();
    void artikelsucheTopTenOfTwelve();
    void artikelsucheAsBefore_data();
    void artikelsucheAsBefore();
    void artikelsucheFollowsChanges();
    void headingUpdate();
    void reportsAsBefore();
    void stockSumsStayExact();
    void correctAndDeleteMovement();

private:
    // Declared before m_server, so it is destroyed after it: the folder has to outlast the server
    // that works in it.
    QTemporaryDir m_dir;
    // Empty until initTestCase has run. The slots that use the shared server dereference it
    // without a check, which holds because Qt Test skips the test functions when initTestCase
    // fails.
    std::unique_ptr<ServerProcess> m_server;
};

// Fills two tenants. The default one gets the small tables whose answers are written out in
// catalogue_data; mandant01 gets 60 movements and the articles of the search table. Each insert is
// compared with its number of rows, so a fixture that is not complete stops the run here instead
// of showing up as wrong answers later.
void TestServerCatalogue::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<ServerProcess>(m_dir.path());
    QVERIFY(m_server->start());
    ServerProcess& s = *m_server;

    QCOMPARE(s.execute("INSERT INTO Regalplaetze (Regalplatz) VALUES ('R01'), ('R02'), ('R03')"),
             3);
    QCOMPARE(s.execute("INSERT INTO Lager (Lager) VALUES ('Hauptlager'), (N'Nebenlager')"), 2);
    // RFID_NFCID, LastAccTime and CreatedTime are not given and have to come back as null.
    // CreatedDate is given without a time and is expected back as midnight.
    QCOMPARE(s.execute("INSERT INTO Personal (Personalnummer, Nachname, Vorname, Schreibzeichen, "
                       "LoginName, FullName, Password, LastAccess, Enabled, CreatedDate, "
                       "AccessCount) VALUES (1000, 'Mustermann', 'Max', 'MM', 'LoginName', "
                       "'Max Mustermann', 'Torwache', '2026-12-01 07:55:00', 1, '2026-01-05', 3)"),
             1);
    // The numbers are chosen around A-100: A-1000 and XA-100Z contain it, A-101 differs in the
    // last digit, and A9100 fits only where the hyphen is replaced by a wildcard. ZZ-9, which has
    // a movement further down, is left out on purpose of the comparison with a missing article.
    QCOMPARE(s.execute("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift, "
                       "Artikelbeschreibung) VALUES ('A-100', 'Schraube M4', 'verzinkt'), "
                       "('A-101', 'Mutter M4', NULL), ('B-200', N'Dübel 6', 'Nylon'), "
                       "('A-1000', 'Winkel', NULL), ('XA-100Z', 'Scheibe', NULL), "
                       "('A9100', 'Ohne Strich', NULL)"),
             6);
    QString many;
    // Two articles more than the TOP 10 of the search lets through. The number is padded to two
    // digits and the second place marker stands twice, so i = 3 gives ('T-03', 'Teil 03', NULL).
    for (int i = 1; i <= 12; ++i)
        many +=
            QString("%1('T-%2', 'Teil %2', NULL)").arg(i > 1 ? ", " : "").arg(i, 2, 10, QChar('0'));
    QCOMPARE(s.execute("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift, "
                       "Artikelbeschreibung) VALUES " +
                       many),
             12);
    QString receipts;
    // Five receipts more than the TOP 100 of the receipt search. Padding to three digits makes the
    // order as text the same as the order by number. The day 1 + i % 28 stays between 1 and 28 and
    // is valid in November: 27 gives day 28, 28 gives day 01. The expected rows in catalogue_data
    // use the same formula, so the two must change together.
    for (int i = 1; i <= 105; ++i)
        receipts += QString("%1('WE-%2', '2026-11-%3 08:00:00', 'L-7')")
                        .arg(i > 1 ? ", " : "")
                        .arg(i, 3, 10, QChar('0'))
                        .arg(1 + i % 28, 2, 10, QChar('0'));
    QCOMPARE(s.execute("INSERT INTO Wareneingang (Nummerkomplett, Datum, Kundennummer) VALUES " +
                       receipts),
             105);
    // AU-1 and AU-10 are there for the order as text, and AU-2 for a number that the pattern
    // %AU-1% must leave out.
    QCOMPARE(s.execute("INSERT INTO Auftrag (Nummerkomplett, Datum, Kundennummer) VALUES "
                       "('AU-1', '2026-12-01 10:00:00', 'K-1'), ('AU-2', '2026-12-02 10:00:00', "
                       "'K-2'), ('AU-10', '2026-12-10 10:00:00', 'K-1')"),
             3);
    // IDs 1 to 9 in this order.
    QCOMPARE(
        s.execute("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, "
                  "Lager, Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES "
                  "('2026-12-14 09:00:01', 'A-100', 'Hauptlager', 'R01', 'WE-001', 'MM', 1, 10),"
                  "('2026-12-14 09:00:02', 'A-100', 'Hauptlager', 'R01', '', 'MM', 2, -4),"
                  "('2026-12-14 09:00:03', 'A-100', 'Nebenlager', 'R02', '', 'MM', 1, 5),"
                  "('2026-12-14 09:00:04', 'A-100', 'Nebenlager', 'R02', 'AU-1', 'MM', 2, -5),"
                  "('2026-12-14 09:00:05', 'A-100', 'Hauptlager', 'R03', '', 'MM', 2, -2),"
                  "('2026-12-14 09:00:06', 'A-101', 'Hauptlager', 'R01', '', 'AS', 1, 7),"
                  "('2026-12-14 09:00:07', 'B-200', 'Hauptlager', 'R01', '', 'AS', 1, 3),"
                  "('2026-12-14 09:00:08', 'B-200', 'Hauptlager', 'R01', '', 'AS', 2, -3),"
                  "('2026-12-14 09:00:09.250', 'ZZ-9', 'Hauptlager', 'R01', NULL, NULL, 1, 1)"),
        9);
    // Tenant mandant01 holds 60 movements of its own, for the bound of the recent list.
    QString movements;
    // The running number serves as article number and as quantity, and the IDs are expected to
    // count from 1 in this tenant as well. So the movement with ID 37 is M-37 with quantity 37,
    // and a row mixed up with another can be told from its own values.
    for (int i = 1; i <= 60; ++i)
        movements +=
            QString("%1('2026-12-15 10:00:00', 'M-%2', 'Hauptlager', 'R09', '', 'MM', 1, %2)")
                .arg(i > 1 ? ", " : "")
                .arg(i);
    QCOMPARE(s.execute("INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, "
                       "Lager, Regalplatz, Nummerkomplett, Benutzer, Eingang, Menge) VALUES " +
                           movements,
                       "mandant01"),
             60);

    // Tenant mandant01's articles are those of the search table.
    const nlohmann::json& search = articleSearch();
    // Has to come before the loop: looking up "articles" in a constant JSON value requires that
    // the key exists. The message is the path of the file, the first thing to check when it is
    // missing or unreadable.
    QVERIFY2(search.is_object(), BRELO_ARTICLE_SEARCH);
    ServerClient client(s);
    // The heading is the position in the list, from H1 upwards. artikelsucheAsBefore counts
    // through the same list again to work out the headings it expects, so inserting in another
    // order or numbering from 0 would break that test.
    int heading = 0;
    for (const auto& article : search["articles"]) {
        // The article number travels as a parameter because the table holds wildcards, umlauts and
        // trailing blanks, which should reach the column unchanged and without quoting in the SQL
        // text.
        const auto reply = client.post(
            "execute",
            nlohmann::json{
                {"sql", "INSERT INTO Artikel (Artikelnummer, Artikelueberschrift) "
                        "VALUES (:PNummer, :PUeberschrift)"},
                {"params",
                 {{"PNummer", article}, {"PUeberschrift", "H" + std::to_string(++heading)}}}},
            "mandant01");
        QVERIFY2(reply.status == 200, reply.text.c_str());
    }
}

void TestServerCatalogue::cleanupTestCase()
{
    // Ends the shared server while its folder still exists, rather than leaving it to the
    // destruction of the test object.
    m_server.reset();
}

// One row for each case: the statement, its parameters as JSON text, the tenant (empty for the
// default one), the columns in the form of columnsOf, the rows as JSON text, and whether their
// order counts. Quantities and sums are written with a decimal point, 6.0 and not 6, because
// catalogue compares the text of the answer.
void TestServerCatalogue::catalogue_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("tenant");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("rows");
    // True just for the statements with an ORDER BY. For the others catalogue sorts both sides
    // first, so that a different but permitted order is no failure.
    QTest::addColumn<bool>("ordered");

    // The columns of SELECT * on the movements, in the order in which the server has to list them.
    // Eingang is a whole number while Menge is a double, which is why the expected rows end in
    // pairs such as 1,10.0.
    const QString ledgerColumns =
        "ID:identity,DatumUhrzeit:datetime,Artikelnummer:text25,Artikelueberschrift:text50,"
        "Lager:text50,Regalplatz:text20,Nummerkomplett:text10,Benutzer:text50,Eingang:int32,"
        "Menge:double";
    const QString personalColumns =
        "Personalnummer:int16,Nachname:text40,Vorname:text40,Schreibzeichen:text10,"
        "RFID_NFCID:text80,LoginName:text50,FullName:text50,Password:text50,LastAccess:datetime,"
        "Enabled:boolean,CreatedDate:datetime,LastAccTime:datetime,CreatedTime:datetime,"
        "AccessCount:int32";
    // The three nulls are RFID_NFCID, LastAccTime and CreatedTime, which the fixture leaves out.
    // Enabled was inserted as 1 and comes back as true, since its kind is boolean.
    const QString maxRow =
        R"([1000,"Mustermann","Max","MM",null,"LoginName","Max Mustermann",)"
        R"("Torwache","2026-12-01T07:55:00",true,"2026-01-05T00:00:00",null,null,3])";
    auto q = [](const std::string& sql) { return QString::fromStdString(sql); };

    QTest::addRow("XDSRegalplaetze") << "Select * from Regalplaetze"
                                     << "{}"
                                     << ""
                                     << "Regalplatz:text20"
                                     << R"([["R01"],["R02"],["R03"]])" << false;
    QTest::addRow("XDSLager") << "select * from Lager"
                              << "{}"
                              << ""
                              << "Lager:text50"
                              << R"([["Hauptlager"],["Nebenlager"]])" << false;
    QTest::addRow("XDSPersonal") << "Select * FROM Personal"
                                 << "{}"
                                 << "" << personalColumns << "[" + maxRow + "]" << false;

    // No ORDER BY, and fewer than ten matches in the two cases below, so TOP 10 cuts nothing off
    // and the whole set can be compared after sorting.
    const QString artikelsuche = "Select Top 10 Artikelnummer, Artikelueberschrift, "
                                 "Artikelbeschreibung from Artikel WHERE Artikelnummer LIKE "
                                 ":PSuchwert";
    const QString artikelColumns =
        "Artikelnummer:text25,Artikelueberschrift:text50,Artikelbeschreibung:memo";
    // The name is a printf format, so a percent sign has to be doubled. The pattern is in lower
    // case and must still find the three numbers containing A-100, at the start as well as in the
    // middle (XA-100Z). A9100 stays out, because the hyphen in the pattern stands for itself.
    QTest::addRow("XDSArtikelsuche %% anywhere, other case")
        << artikelsuche << R"({"PSuchwert":"%a-100%"})"
        << "" << artikelColumns
        << R"([["A-100","Schraube M4","verzinkt"],["A-1000","Winkel",null],)"
           R"(["XA-100Z","Scheibe",null]])"
        << false;
    // The same search with the hyphen replaced by an underscore, which stands for exactly one
    // character: A9100 now matches with the 9 in that place. A-101 still fails on its last digit.
    QTest::addRow("XDSArtikelsuche _ is a wildcard")
        << artikelsuche << R"({"PSuchwert":"%A_100%"})"
        << "" << artikelColumns
        << R"([["A-100","Schraube M4","verzinkt"],["A-1000","Winkel",null],)"
           R"(["XA-100Z","Scheibe",null],["A9100","Ohne Strich",null]])"
        << false;

    QString receiptRows;
    // Counts down from 105 to 6, which makes 100 rows: WE-105 comes first, and WE-005 to WE-001
    // fall to the TOP 100. For WE-105 the day is 1 + 105 % 28 = 22.
    for (int i = 105; i >= 6; --i)
        receiptRows += QString(R"(%1["WE-%2","2026-11-%3T08:00:00","L-7"])")
                           .arg(i < 105 ? "," : "")
                           .arg(i, 3, 10, QChar('0'))
                           .arg(1 + i % 28, 2, 10, QChar('0'));
    // Checks that the order is applied before the limit: cutting first could keep receipts from
    // the lower end. The pattern in lower case has to match the numbers in upper case.
    QTest::addRow("XDSSucheWareneingang TOP 100 ORDER BY DESC")
        << q(lines({"SELECT TOP 100 Nummerkomplett, Datum, Kundennummer FROM Wareneingang ",
                    "WHERE Nummerkomplett LIKE :PSuchwert", "order by Nummerkomplett DESC"}))
        << R"({"PSuchwert":"%we-%"})"
        << ""
        << "Nummerkomplett:text10,Datum:datetime,Kundennummer:text13"
        << "[" + receiptRows + "]" << true;
    // Nummerkomplett is text, so in descending order AU-10 stands before AU-1, its own beginning.
    // AU-2 does not match the pattern.
    QTest::addRow("xdsSucheAuftrag ORDER BY DESC as text")
        << q(lines({"SELECT TOP 100 Nummerkomplett, Datum, Kundennummer FROM Auftrag ",
                    "WHERE Nummerkomplett LIKE :PSuchwert", "order by Nummerkomplett DESC"}))
        << R"({"PSuchwert":"%AU-1%"})"
        << ""
        << "Nummerkomplett:text10,Datum:datetime,Kundennummer:text13"
        << R"([["AU-10","2026-12-10T10:00:00","K-1"],["AU-1","2026-12-01T10:00:00","K-1"]])"
        << true;

    const QString checkArtikel =
        "Select Artikelnummer from Artikel WHERE Artikelnummer=:PArtikelnummer";
    // The comparison ignores case, but the answer has to carry the number as stored, A-100, and
    // not as asked for.
    QTest::addRow("xdsCheckArtikelnummer other case")
        << checkArtikel << R"({"PArtikelnummer":"a-100"})"
        << ""
        << "Artikelnummer:text25"
        << R"([["A-100"]])" << false;
    // A-10 is the beginning of A-100 and A-101, yet equality must not match a part of a number.
    // Also without a match the answer describes its column.
    QTest::addRow("xdsCheckArtikelnummer unknown") << checkArtikel << R"({"PArtikelnummer":"A-10"})"
                                                   << ""
                                                   << "Artikelnummer:text25"
                                                   << "[]" << false;
    QTest::addRow("xdscheckWareneingang")
        << "Select Nummerkomplett from Wareneingang where Nummerkomplett=:PNummerkomplett"
        << R"({"PNummerkomplett":"we-001"})"
        << ""
        << "Nummerkomplett:text10"
        << R"([["WE-001"]])" << false;
    QTest::addRow("XDScheckauftrag unknown")
        << "Select Nummerkomplett from Auftrag where Nummerkomplett=:PNummerkomplett"
        << R"({"PNummerkomplett":"AU-3"})"
        << ""
        << "Nummerkomplett:text10"
        << "[]" << false;

    const QString anmeldung =
        "Select * FROM Personal WHERE LoginName=:PLoginName AND Password=:PPassword";
    QTest::addRow("xdsCheckAnmeldung")
        << anmeldung << R"({"PLoginName":"LoginName","PPassword":"Torwache"})"
        << "" << personalColumns << "[" + maxRow + "]" << false;
    // The value is one letter short, so a comparison by beginning would let it through. The
    // columns have to be complete even though there is no row.
    QTest::addRow("xdsCheckAnmeldung wrong password")
        << anmeldung << R"({"PLoginName":"LoginName","PPassword":"Torwach"})"
        << "" << personalColumns << "[]" << false;

    // The stock of one article by storage place, with HAVING keeping just the sums above zero.
    const QString ba =
        q(lines({"Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand "
                 "FROM ArtikelRegalplatzBewegungen",
                 "WHERE Artikelnummer=:PArtikelnummer", "GROUP BY Artikelnummer, Lager, Regalplatz",
                 "HAVING SUM(Menge)>0"}));
    const QString baColumns = "Artikelnummer:text25,Lager:text50,Regalplatz:text20,Bestand:double";
    // Of the three places of A-100 one remains: Hauptlager R01 with 10 - 4 = 6. Nebenlager R02 has
    // 5 - 5 = 0 and Hauptlager R03 has -2, and HAVING drops both.
    QTest::addRow("XDSBA positive sums only")
        << ba << R"({"PArtikelnummer":"a-100"})"
        << "" << baColumns << R"([["A-100","Hauptlager","R01",6.0]])" << false;
    // The two movements of B-200 cancel out, 3 - 3 = 0, so its single group is dropped.
    QTest::addRow("XDSBA zero everywhere") << ba << R"({"PArtikelnummer":"B-200"})"
                                           << "" << baColumns << "[]" << false;
    // A-1000 exists in Artikel but has no movement, so there is no group at all. The answer is the
    // same empty list as for a sum of zero, reached in another way.
    QTest::addRow("XDSBA no movements") << ba << R"({"PArtikelnummer":"A-1000"})"
                                        << "" << baColumns << "[]" << false;

    // The contents of one shelf location. Unlike the statement above, the condition is <>0, so
    // negative sums stay in.
    const QString regal =
        q(lines({"Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, SUM(Menge) AS "
                 "Bestand FROM ArtikelRegalplatzBewegungen",
                 "WHERE Regalplatz=:PRegalplatz",
                 "GROUP BY Regalplatz, Lager, Artikelnummer, Artikelueberschrift",
                 "HAVING SUM(Menge)<>0"}));
    const QString regalColumns = "Regalplatz:text20,Lager:text50,Artikelnummer:text25,"
                                 "Artikelueberschrift:text50,Bestand:double";
    // R01 holds four articles, and B-200 is missing from the answer because its sum is 0. ZZ-9 is
    // not in Artikel, so its heading is null, and the group must appear all the same.
    QTest::addRow("XDSBestandRegal zero sums left out")
        << regal << R"({"PRegalplatz":"r01"})"
        << "" << regalColumns
        << R"([["R01","Hauptlager","A-100","Schraube M4",6.0],["R01","Hauptlager","A-101","Mutter M4",7.0],)"
           R"(["R01","Hauptlager","ZZ-9",null,1.0]])"
        << false;
    // R03 has a single movement of -2. The same group was dropped by the >0 of the article
    // statement.
    QTest::addRow("XDSBestandRegal negative sums listed")
        << regal << R"({"PRegalplatz":"R03"})"
        << "" << regalColumns << R"([["R03","Hauptlager","A-100","Schraube M4",-2.0]])" << false;

    // Without HAVING a group exists as soon as it has a movement, so Nebenlager R02 and B-200
    // appear with 0.0. The nine movements form six groups.
    QTest::addRow("xdsBestand zero sums included")
        << q(lines({"Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, SUM(Menge) "
                    "AS Bestand FROM ArtikelRegalplatzBewegungen",
                    "GROUP BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz"}))
        << "{}"
        << ""
        << "Artikelnummer:text25,Artikelueberschrift:text50,Lager:text50,Regalplatz:text20,"
           "Bestand:double"
        << R"([["A-100","Schraube M4","Hauptlager","R01",6.0],["A-100","Schraube M4","Nebenlager","R02",0.0],)"
           R"(["A-100","Schraube M4","Hauptlager","R03",-2.0],["A-101","Mutter M4","Hauptlager","R01",7.0],)"
           R"(["B-200","Dübel 6","Hauptlager","R01",0.0],["ZZ-9",null,"Hauptlager","R01",1.0]])"
        << false;
    // The six groups of the case before, with the location in front. It is listed separately
    // because both the columns and the text of the statement differ.
    QTest::addRow("xdsBestandNachRegal")
        << q(lines({"Select  Lager, Regalplatz, Artikelnummer, Artikelueberschrift, SUM(Menge) "
                    "AS Bestand FROM ArtikelRegalplatzBewegungen",
                    "GROUP BY  Lager, Regalplatz, Artikelnummer, Artikelueberschrift"}))
        << "{}"
        << ""
        << "Lager:text50,Regalplatz:text20,Artikelnummer:text25,Artikelueberschrift:text50,"
           "Bestand:double"
        << R"([["Hauptlager","R01","A-100","Schraube M4",6.0],["Nebenlager","R02","A-100","Schraube M4",0.0],)"
           R"(["Hauptlager","R03","A-100","Schraube M4",-2.0],["Hauptlager","R01","A-101","Mutter M4",7.0],)"
           R"(["Hauptlager","R01","B-200","Dübel 6",0.0],["Hauptlager","R01","ZZ-9",null,1.0]])"
        << false;

    const QString letzte =
        q(lines({"SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen", "ORDER BY ID DESC"}));
    // Nine movements are fewer than the limit, so the whole ledger comes back, newest first. The
    // rows also fix some details: the quarter second of ID 9 is kept, an empty Nummerkomplett
    // stays "" while a NULL stays null, and the headings are those of Artikel although the fixture
    // inserted none.
    QTest::addRow("XDSLetzteBewegungen fewer than 50")
        << letzte << "{}"
        << "" << ledgerColumns
        << R"([[9,"2026-12-14T09:00:09.250","ZZ-9",null,"Hauptlager","R01",null,null,1,1.0],)"
           R"([8,"2026-12-14T09:00:08","B-200","Dübel 6","Hauptlager","R01","","AS",2,-3.0],)"
           R"([7,"2026-12-14T09:00:07","B-200","Dübel 6","Hauptlager","R01","","AS",1,3.0],)"
           R"([6,"2026-12-14T09:00:06","A-101","Mutter M4","Hauptlager","R01","","AS",1,7.0],)"
           R"([5,"2026-12-14T09:00:05","A-100","Schraube M4","Hauptlager","R03","","MM",2,-2.0],)"
           R"([4,"2026-12-14T09:00:04","A-100","Schraube M4","Nebenlager","R02","AU-1","MM",2,-5.0],)"
           R"([3,"2026-12-14T09:00:03","A-100","Schraube M4","Nebenlager","R02","","MM",1,5.0],)"
           R"([2,"2026-12-14T09:00:02","A-100","Schraube M4","Hauptlager","R01","","MM",2,-4.0],)"
           R"([1,"2026-12-14T09:00:01","A-100","Schraube M4","Hauptlager","R01","WE-001","MM",1,10.0]])"
        << true;
    QString newest50;
    // From 60 down to 11, which makes 50 rows. The second place marker stands three times, for ID,
    // article number and quantity, as the fixture set them equal. The heading is null, as the M
    // numbers are not expected to have an article.
    for (int id = 60; id >= 11; --id)
        newest50 +=
            QString(R"(%1[%2,"2026-12-15T10:00:00","M-%2",null,"Hauptlager","R09","","MM",1,%2.0])")
                .arg(id < 60 ? "," : "")
                .arg(id);
    QTest::addRow("XDSLetzteBewegungen TOP 50 of 60")
        << letzte << "{}"
        << "mandant01" << ledgerColumns << "[" + newest50 + "]" << true;
    QString all;
    // The same rows down to ID 1: without TOP the ten oldest movements must appear too.
    for (int id = 60; id >= 1; --id)
        all +=
            QString(R"(%1[%2,"2026-12-15T10:00:00","M-%2",null,"Hauptlager","R09","","MM",1,%2.0])")
                .arg(id < 60 ? "," : "")
                .arg(id);
    QTest::addRow("XDSAlleBewegungen")
        << q(lines({"SELECT * FROM ArtikelRegalplatzBewegungen", "ORDER BY ID DESC"})) << "{}"
        << "mandant01" << ledgerColumns << "[" + all + "]" << true;
}

// Runs one row of catalogue_data. The status is checked first, with the server's text as message,
// because the columns and rows can be read just from a successful answer.
void TestServerCatalogue::catalogue()
{
    QFETCH(QString, sql);
    QFETCH(QString, params);
    QFETCH(QString, tenant);
    QFETCH(QString, columns);
    QFETCH(QString, rows);
    QFETCH(bool, ordered);

    ServerClient client(*m_server);
    const auto reply = client.query(sql.toStdString(), nlohmann::json::parse(params.toStdString()),
                                    tenant.toStdString());
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(columnsOf(reply.body), columns);

    auto actual = reply.body["rows"];
    auto expected = nlohmann::json::parse(rows.toStdString());
    // Both sides are sorted by the same rule. The expected list is wrapped in an object with the
    // key "rows", since sortedRows takes a whole answer.
    if (!ordered) {
        actual = sortedRows(reply.body);
        expected = sortedRows(nlohmann::json{{"rows", expected}});
    }
    // Compared as text and not as JSON values: JSON equality counts 6 and 6.0 as equal, the text
    // does not, so a double sent as a whole number is noticed here. A failure also prints both
    // lists.
    QCOMPARE(QString::fromStdString(actual.dump()), QString::fromStdString(expected.dump()));
}

// The article search has TOP 10 and no ORDER BY: any ten of the twelve matching articles, each
// once.
void TestServerCatalogue::artikelsucheTopTenOfTwelve()
{
    ServerClient client(*m_server);
    const auto reply = client.query("Select Top 10 Artikelnummer, Artikelueberschrift, "
                                    "Artikelbeschreibung from Artikel WHERE Artikelnummer LIKE "
                                    ":PSuchwert",
                                    {{"PSuchwert", "%T-%"}});
    QVERIFY2(reply.status == 200, reply.text.c_str());
    // The possible rows as JSON text, built the same way as the fixture built the articles. Which
    // ten of them arrive is left open.
    std::set<std::string> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.insert(
            QString(R"(["T-%1","Teil %1",null])").arg(i, 2, 10, QChar('0')).toStdString());
    std::set<std::string> found;
    for (const auto& row : reply.body["rows"]) {
        // A row outside the set means a wrong match or a wrong value, and the message shows that
        // row.
        QVERIFY2(twelve.count(row.dump()) == 1, row.dump().c_str());
        found.insert(row.dump());
    }
    // Both sizes are needed: the first shows that TOP 10 was used up, the second that no article
    // came twice. Ten rows with one repeated would give 10 and 9.
    QCOMPARE(reply.body["rows"].size(), size_t(10));
    QCOMPARE(found.size(), size_t(10));
}

// Makes one case for each pattern of the search table, with the article numbers expected for it in
// their order.
void TestServerCatalogue::artikelsucheAsBefore_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("articles");
    const bool postgres = ServerProcess::engineUnderTest() == ServerProcess::Engine::PostgreSql;
    for (const auto& entry : articleSearch()["cases"]) {
        const std::string pattern = entry["pattern"].get<std::string>();
        // A case may carry an answer of its own for PostgreSQL, which then replaces the common one
        // on that engine. Cases without one expect the same answer from each engine. The reference
        // stays valid because the table is kept for the whole run.
        const auto& articles =
            postgres && entry.contains("postgresql") ? entry["postgresql"] : entry["articles"];
        // The pattern goes in through "%s" because addRow reads its first argument as a printf
        // format, and these patterns contain percent signs of their own.
        QTest::addRow("%s", pattern.c_str())
            << QString::fromStdString(pattern) << QString::fromStdString(articles.dump());
    }
}

// Exactly the answers of the server before the search used an index: the same articles in the
// same order, for case, "ß", umlauts, trailing blanks, wildcards and sets in the text.
void TestServerCatalogue::artikelsucheAsBefore()
{
    QFETCH(QString, pattern);
    QFETCH(QString, articles);

    // From article number to position in the list, counted from 1 just as initTestCase numbered
    // the headings. With it the expected row can be built from the article number alone.
    std::map<std::string, int> headings;
    int heading = 0;
    for (const auto& article : articleSearch()["articles"])
        headings[article.get<std::string>()] = ++heading;
    // Starts as an empty array and not as null, so that a pattern without matches is compared as
    // "[]".
    nlohmann::json expected = nlohmann::json::array();
    // Each expected row is [number, heading, null]; the description is null because the fixture
    // inserted none. at() throws if an answer names an article that the list does not hold, so a
    // mistake in the data file does not pass as a heading.
    for (const auto& article : nlohmann::json::parse(articles.toStdString()))
        expected.push_back(
            {article, "H" + std::to_string(headings.at(article.get<std::string>())), nullptr});

    ServerClient client(*m_server);
    const auto reply = client.query("Select Top 10 Artikelnummer, Artikelueberschrift, "
                                    "Artikelbeschreibung from Artikel WHERE Artikelnummer LIKE "
                                    ":PSuchwert",
                                    {{"PSuchwert", pattern.toStdString()}}, "mandant01");
    QVERIFY2(reply.status == 200, reply.text.c_str());
    // The rows are not sorted first, unlike in catalogue: here the order is part of what has to
    // stay the same, although the statement has no ORDER BY.
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString::fromStdString(expected.dump()));
}

// The search index follows articles added, renumbered and removed, by execute and by save, in
// the same write.
void TestServerCatalogue::artikelsucheFollowsChanges()
{
    // A server of its own, starting without articles, so the shared fixture keeps its contents and
    // the answers consist of the few articles added here.
    ServerProcess server(m_dir.filePath("search"));
    QVERIFY(server.start());
    ServerClient client(server);
    // The article numbers found for a pattern, in the order of the answer and joined by blanks,
    // such as "KÜHL-100 kühl-201". No match gives an empty string.
    const auto found = [&](const std::string& pattern) {
        const auto reply = client.query("Select Top 10 Artikelnummer, Artikelueberschrift, "
                                        "Artikelbeschreibung from Artikel WHERE Artikelnummer "
                                        "LIKE :PSuchwert",
                                        {{"PSuchwert", pattern}});
        QString numbers;
        for (const auto& row : reply.body["rows"])
            numbers += QString::fromStdString(row[0].get<std::string>()) + ' ';
        return reply.status == 200 ? numbers.trimmed() : QString::fromStdString(reply.text);
    };
    QCOMPARE(server.execute("INSERT INTO Artikel (Artikelnummer) VALUES ('KÜHL-100'), ('K-200')"),
             2);
    // The outer braces behind "inserts" make a list, the next pair the one insert in it. This
    // article comes in by save, the two before by execute, as both ways have to reach the search
    // index.
    const auto saved = client.post(
        "save",
        nlohmann::json{
            {"inserts", {{{"table", "Artikel"}, {"values", {{"Artikelnummer", "KUEHL-300"}}}}}}});
    QVERIFY2(saved.status == 200, saved.text.c_str());
    // Ü and ü count as the same letter, but ü is not UE: KUEHL-300 must not turn up here, and is
    // found by its own spelling in the next check.
    QCOMPARE(found("%kühl%"), QString("KÜHL-100"));
    QCOMPARE(found("%uehl-3%"), QString("KUEHL-300"));
    // Renumbering has two effects on the index, checked one after the other below: the new number
    // has to be found, and the old one must not be found any longer.
    QCOMPARE(server.execute("UPDATE Artikel SET Artikelnummer = 'kühl-201' WHERE Artikelnummer = "
                            "'K-200'"),
             1);
    QCOMPARE(found("%KÜHL%"), QString("KÜHL-100 kühl-201"));
    // An empty and a null QString compare as equal, so this expects no rows.
    QCOMPARE(found("%K-200%"), QString());
    QCOMPARE(server.execute("DELETE FROM Artikel WHERE Artikelnummer = 'KÜHL-100'"), 1);
    QCOMPARE(found("%kühl%"), QString("kühl-201"));
}

// Works on the shared fixture and leaves it with two more movements, for A-100 and ZZ-9 on R01. A
// test that counts on the nine original ones has to run before.
void TestServerCatalogue::headingUpdate()
{
    ServerClient client(*m_server);
    // The refresh in its plain form, without the condition of kHeadingRefresh that picks out
    // differing headings. It therefore counts each movement with a matching article, even where
    // the heading is right already.
    const auto update = client.post(
        "execute", nlohmann::json{{"sql", lines({"update ArtikelRegalplatzBewegungen SET "
                                                 "ArtikelRegalplatzBewegungen.Artikelueberschrift="
                                                 "Artikel.Artikelueberschrift",
                                                 "FROM ArtikelRegalplatzBewegungen, Artikel",
                                                 "WHERE ArtikelRegalplatzBewegungen.Artikelnummer="
                                                 "Artikel.Artikelnummer"})}});
    QVERIFY2(update.status == 200, update.text.c_str());
    QCOMPARE(update.body["rowsAffected"].get<int>(), 8); // all but the unknown article ZZ-9

    const std::string regal = lines(
        {"Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, SUM(Menge) AS "
         "Bestand FROM ArtikelRegalplatzBewegungen",
         "WHERE Regalplatz=:PRegalplatz",
         "GROUP BY Regalplatz, Lager, Artikelnummer, Artikelueberschrift", "HAVING SUM(Menge)<>0"});
    // The state before the inserts below: 6 for A-100, 7 for A-101, 1 for ZZ-9. B-200 is missing
    // with its sum of 0.
    auto reply = client.query(regal, {{"PRegalplatz", "R01"}});
    QCOMPARE(QString::fromStdString(sortedRows(reply.body).dump()),
             QString(R"([["R01","Hauptlager","A-100","Schraube M4",6.0],)"
                     R"(["R01","Hauptlager","A-101","Mutter M4",7.0],)"
                     R"(["R01","Hauptlager","ZZ-9",null,1.0]])"));

    // A movement saved without a heading gets its article's at once and joins its stock group.
    const auto saved =
        client.post("save", nlohmann::json{{"inserts", {movementInsert("A-100", "R01", 2)}}});
    QVERIFY2(saved.status == 200, saved.text.c_str());
    reply = client.query(regal, {{"PRegalplatz", "R01"}});
    // A-100 goes from 6 to 8 in its existing row. Had the new movement kept a null heading, the
    // grouping by heading would show a second row for A-100 with 2.
    QCOMPARE(QString::fromStdString(sortedRows(reply.body).dump()),
             QString(R"([["R01","Hauptlager","A-100","Schraube M4",8.0],)"
                     R"(["R01","Hauptlager","A-101","Mutter M4",7.0],)"
                     R"(["R01","Hauptlager","ZZ-9",null,1.0]])"));
    // One of an article that Artikel does not hold stays without a heading.
    const auto unknown =
        client.post("save", nlohmann::json{{"inserts", {movementInsert("ZZ-9", "R01", 1)}}});
    QVERIFY2(unknown.status == 200, unknown.text.c_str());
    reply = client.query(regal, {{"PRegalplatz", "R01"}});
    // ZZ-9 goes from 1 to 2 in a single row, because GROUP BY puts null headings together.
    QCOMPARE(QString::fromStdString(sortedRows(reply.body).dump()),
             QString(R"([["R01","Hauptlager","A-100","Schraube M4",8.0],)"
                     R"(["R01","Hauptlager","A-101","Mutter M4",7.0],)"
                     R"(["R01","Hauptlager","ZZ-9",null,2.0]])"));
}

// Headings changed in Artikel (also only in letter case, to and from null), articles added,
// removed and renumbered, movements corrected, deleted and edited through execute: each
// report after its heading refresh shows what the server showed before the ledger's headings
// were kept in step (data/heading-steps.json).
void TestServerCatalogue::reportsAsBefore()
{
    const nlohmann::json table = readData(BRELO_HEADING_STEPS);
    QVERIFY2(table.is_object(), BRELO_HEADING_STEPS);
    // A server of its own in an empty folder, since the steps build on each other from the first
    // one and their expected reports count on nothing else being there.
    ServerProcess server(m_dir.filePath("steps"));
    QVERIFY(server.start());
    ServerClient client(server);
    int step = 0;
    for (const auto& entry : table["steps"]) {
        // Counted from 1 for the message below. The steps of the data file have no names, so the
        // number is what leads to the one that failed.
        ++step;
        if (entry.contains("execute")) {
            const auto reply = client.post("execute", nlohmann::json{{"sql", entry["execute"]}});
            QVERIFY2(reply.status == 200, reply.text.c_str());
        } else if (entry.contains("save")) {
            const auto& values = entry["save"];
            // movementInsert supplies the form of an insert, then the warehouse comes from the
            // step and the time is set to a fixed value. The reports of movements list
            // DatumUhrzeit, so a changing time could not be compared with stored rows.
            nlohmann::json insert =
                movementInsert(values["Artikelnummer"], values["Regalplatz"], values["Menge"]);
            insert["values"]["Lager"] = values["Lager"];
            insert["values"]["DatumUhrzeit"] = "2026-12-14T09:51:02";
            const auto reply = client.post("save", nlohmann::json{{"inserts", {insert}}});
            QVERIFY2(reply.status == 200, reply.text.c_str());
        } else if (entry.contains("reports")) {
            for (const auto& [report, expected] : entry["reports"].items()) {
                // Sent again before each report, as the client does it, and not once for the step.
                // It must succeed also when no heading differs and there is nothing to update.
                const auto refresh =
                    client.post("execute", nlohmann::json{{"sql", kHeadingRefresh}});
                QVERIFY2(refresh.status == 200, refresh.text.c_str());
                // The data file names reports by their captions, and at() throws for one that
                // kReports does not have, so a misspelt caption can't go by without a check.
                const auto reply = client.query(kReports.at(report));
                QVERIFY2(reply.status == 200, reply.text.c_str());
                // Compared as JSON values, so 6 and 6.0 are equal here, while the order of the
                // rows counts.
                QVERIFY2(reply.body["rows"] == expected,
                         qPrintable(QString("step %1, %2:\n%3\nexpected:\n%4")
                                        .arg(step)
                                        .arg(QString::fromStdString(report))
                                        .arg(QString::fromStdString(reply.body["rows"].dump()))
                                        .arg(QString::fromStdString(expected.dump()))));
            }
        }
    }
}

// The stock statements read the stock table; the same statements with a condition on ID read
// the ledger. After inserts, corrections, deletions, moves between groups, changes of many rows
// at once and fractions, both give the same groups with the same sums, in the same order.
void TestServerCatalogue::stockSumsStayExact()
{
    // A new server also means that the IDs start at 1. The corrections and deletions below address
    // movements by these IDs, so an added save has to go behind the others or the numbers must
    // follow.
    ServerProcess server(m_dir.filePath("stock"));
    QVERIFY(server.start());
    ServerClient client(server);
    // Returns the status, so that each call can be compared with 200 on its own line and a failure
    // points at the movement concerned.
    const auto save = [&](const std::string& article, const std::string& shelf, double menge) {
        const auto reply = client.post(
            "save", nlohmann::json{{"inserts", {movementInsert(article, shelf, menge)}}});
        return reply.status;
    };
    // Each statement with %1 where the condition goes that makes it read the ledger.
    struct Statement
    {
        std::string sql;
        nlohmann::json params;
        // The form for statements without a WHERE. Those that have one already pass " AND ID > 0"
        // instead. IDs start at 1, so the condition holds for each movement: it changes where the
        // sums are read from, not which movements count.
        QString condition = " WHERE ID > 0";
    };
    // Called on the spot, so the list is built once and the same statements are repeated after
    // each change.
    const auto statements = [&] {
        std::vector<Statement> list;
        const std::string bestand =
            "Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, "
            "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen%1 GROUP "
            "BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz";
        list.push_back({bestand, nlohmann::json::object()});
        list.push_back({"Select  Lager, Regalplatz, Artikelnummer, Artikelueberschrift, SUM(Menge) "
                        "AS Bestand FROM ArtikelRegalplatzBewegungen%1 GROUP BY  Lager, "
                        "Regalplatz, Artikelnummer, Artikelueberschrift",
                        nlohmann::json::object()});
        // Z-1 is never added to Artikel, so the statements also cover movements of an unknown
        // article. Articles without movements yet are asked for too and have to give two empty
        // answers.
        for (const char* article : {"A-1", "A-2", "A-3", "Z-1"})
            list.push_back({"Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                            "ArtikelRegalplatzBewegungen WHERE Artikelnummer=:PArtikelnummer%1 "
                            "GROUP BY Artikelnummer, Lager, Regalplatz HAVING SUM(Menge)>0",
                            {{"PArtikelnummer", article}},
                            " AND ID > 0"});
        // The shelf locations used in the course of the test. Some are empty at first and some
        // become empty again, R02 for one, so groups are seen appearing and disappearing.
        for (const char* shelf : {"R01", "R02", "R04", "R05", "R09"})
            list.push_back({"Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, "
                            "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen WHERE "
                            "Regalplatz=:PRegalplatz%1 GROUP BY Regalplatz, Lager, Artikelnummer, "
                            "Artikelueberschrift HAVING SUM(Menge)<>0",
                            {{"PRegalplatz", shelf}},
                            " AND ID > 0"});
        return list;
    }();
    // Asks each statement twice, with an empty string and with the condition in place of %1, and
    // expects equal rows in equal order. QVERIFY2 returns just from this lambda; the test then
    // counts as failed, but the following steps still run.
    const auto compare = [&](const QString& step) {
        for (const Statement& statement : statements) {
            const QString sql = QString::fromStdString(statement.sql);
            const auto stock = client.query(sql.arg("").toStdString(), statement.params);
            const auto ledger =
                client.query(sql.arg(statement.condition).toStdString(), statement.params);
            QVERIFY2(stock.status == 200 && ledger.status == 200,
                     (stock.text + " / " + ledger.text).c_str());
            // Doubles have to be equal exactly, with no tolerance. That works for the steps chosen
            // here, where adding in sequence and the exact sum give the same double.
            QVERIFY2(stock.body["rows"] == ledger.body["rows"],
                     qPrintable(step + ": " + sql + "\n" +
                                QString::fromStdString(stock.body["rows"].dump()) + "\n" +
                                QString::fromStdString(ledger.body["rows"].dump())));
        }
    };
    // Checks that the statement went through, not how many rows it changed; compare shows the
    // effect.
    const auto execute = [&](const QString& sql) { QVERIFY(server.execute(sql) >= 0); };

    // A-3 has a null heading and Z-1 no article, two different ways to a group without a heading.
    execute("INSERT INTO Artikel (Artikelnummer, Artikelueberschrift) VALUES ('A-1', 'Eins'), "
            "('A-2', 'Zwei'), ('A-3', NULL)");
    QCOMPARE(save("A-1", "R01", 10), 200); // ID 1
    QCOMPARE(save("A-1", "R01", -3), 200); // 2
    QCOMPARE(save("A-2", "R02", 5), 200);  // 3
    // Another case and a trailing blank, and in the next line a shelf location in lower case: the
    // stock must assign such spellings to the same groups as GROUP BY does in the ledger.
    QCOMPARE(save("a-1 ", "R01", 2), 200); // 4
    QCOMPARE(save("Z-1", "r01", 1), 200);  // 5
    QCOMPARE(save("A-2", "R01", 4), 200);  // 6
    compare("saved");
    execute("UPDATE ArtikelRegalplatzBewegungen SET Menge=-1 where ID=2");
    compare("corrected");
    // ID 3 was the only movement on R02. The group has to vanish altogether: a stock row left
    // behind with 0 would show in the two statements without HAVING, where the ledger has no
    // group.
    execute("DELETE FROM ArtikelRegalplatzBewegungen where ID=3");
    compare("the last movement of a group deleted");
    // One change touches two groups: the 10 has to leave R01 and arrive on R09.
    execute("UPDATE ArtikelRegalplatzBewegungen SET Regalplatz = 'R09' WHERE ID = 1");
    compare("moved to another shelf location");
    // Changes the group and the quantity in the same statement, for several movements. The old
    // quantity must leave the old group and the tripled one enter the new group; mixing them up
    // would leave a remainder.
    execute("UPDATE ArtikelRegalplatzBewegungen SET Lager = 'Nebenlager', Menge = Menge * 3 "
            "WHERE Artikelnummer = 'A-1'");
    compare("many rows changed at once");
    QCOMPARE(save("A-3", "R04", 0.1), 200);  // 7
    QCOMPARE(save("A-3", "R04", 0.2), 200);  // 8
    QCOMPARE(save("A-3", "R04", 0.7), 200);  // 9
    QCOMPARE(save("A-3", "R05", 0.1), 200);  // 10
    // Cancels ID 10, so the sum on R05 is exactly zero and the statement with <>0 has to leave the
    // group out. A tiny remainder from adding fractions would let it appear.
    QCOMPARE(save("A-3", "R05", -0.1), 200); // 11
    compare("fractions");
    // No compare after this step, because from here the two ways of adding differ in the last
    // digit. Both answers are checked separately instead.
    execute("DELETE FROM ArtikelRegalplatzBewegungen where ID=8");
    // The stock holds the exact sum of the quantities as written, rounded once (0.1 + 0.7 is
    // 0.8); the ledger's SUM adds the doubles one after another (0.7999999999999999).
    const QString ofA3 = "Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                         "ArtikelRegalplatzBewegungen WHERE Artikelnummer=:PArtikelnummer%1 "
                         "GROUP BY Artikelnummer, Lager, Regalplatz HAVING SUM(Menge)>0";
    auto reply = client.query(ofA3.arg("").toStdString(), {{"PArtikelnummer", "A-3"}});
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["A-3","Hauptlager","R04",0.8]])"));
    reply = client.query(ofA3.arg(" AND ID > 0").toStdString(), {{"PArtikelnummer", "A-3"}});
    QCOMPARE(QString::fromStdString(reply.body["rows"].dump()),
             QString(R"([["A-3","Hauptlager","R04",0.7999999999999999]])"));
    // With ID 7 set to 5 below, R04 holds 5 + 0.8, which gives 5.8 in both ways, so compare can be
    // used again.
    execute("UPDATE ArtikelRegalplatzBewegungen SET Menge = 0.8 WHERE ID = 9");
    execute("UPDATE ArtikelRegalplatzBewegungen SET Menge = 5 WHERE ID = 7");
    compare("fractions corrected to whole numbers");
    // Changes the heading in letter case only, and names the article in the other case. The groups
    // have to show the new spelling without a refresh being sent.
    execute("UPDATE Artikel SET Artikelueberschrift = 'ZWEI' WHERE Artikelnummer = 'a-2'");
    // ID 5 leaves the unknown article Z-1 and joins A-2, which already has ID 6 in R01. The
    // heading has to change along with the number for both to fall into one group.
    execute("UPDATE ArtikelRegalplatzBewegungen SET Artikelnummer = 'A-2' WHERE ID = 5");
    compare("a heading and an article number changed");
    // Deletes several movements at once, among them the one moved to R09, so more than one group
    // loses its last movement in a single statement.
    execute("DELETE FROM ArtikelRegalplatzBewegungen WHERE Artikelnummer = 'A-1'");
    compare("an article's movements deleted");
}

// The last slot, as it changes ID 2 of the shared fixture and then deletes it. After each step a
// neighbouring movement is read as well, to show that the condition on ID touched nothing else.
void TestServerCatalogue::correctAndDeleteMovement()
{
    ServerClient client(*m_server);
    auto execute = [&](const std::string& sql) {
        return client.post("execute", nlohmann::json{{"sql", sql}});
    };
    // Returns the list of rows and not the number itself, so a deleted movement shows as [] and
    // can be told from one with quantity 0, which would be [[0.0]].
    auto menge = [&](int id) {
        const auto reply = client.query("SELECT Menge FROM ArtikelRegalplatzBewegungen WHERE ID=" +
                                        std::to_string(id));
        return reply.body["rows"];
    };

    // The table name is written with a small b here, unlike in the other statements, and the
    // server has to find the table all the same.
    auto reply = execute("UPDATE ArtikelRegalplatzbewegungen SET Menge=-3 where ID=2");
    QVERIFY2(reply.status == 200, reply.text.c_str());
    QCOMPARE(reply.body["rowsAffected"].get<int>(), 1);
    QCOMPARE(QString::fromStdString(menge(2).dump()), QString("[[-3.0]]"));
    QCOMPARE(QString::fromStdString(menge(1).dump()), QString("[[10.0]]"));

    reply = execute("DELETE FROM ArtikelRegalplatzbewegungen where ID=2");
    QCOMPARE(reply.body["rowsAffected"].get<int>(), 1);
    QCOMPARE(QString::fromStdString(menge(2).dump()), QString("[]"));
    QCOMPARE(QString::fromStdString(menge(3).dump()), QString("[[5.0]]"));

    // Deleting a movement that is already gone is not an error but affects 0 rows.
    reply = execute("DELETE FROM ArtikelRegalplatzbewegungen where ID=2");
    QCOMPARE(reply.body["rowsAffected"].get<int>(), 0);
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc file is included at the
// end because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServerCatalogue)
#include "test_servercatalogue.moc"
