/*
 * Writes grids to .xls workbooks and checks what lands on disk. Expected content comes from small
 * literal grids or from movement rows computed from an ID, so a test can rebuild a row it wants to
 * compare. Size and header checks read the raw bytes; the content checks hand the file to a Python
 * process running xlrd and parse its JSON answer into a ReadBack. The failure tests note a
 * folder's entries and a file's bytes before a refused export and expect both unchanged
 * afterwards.
 */
#include "info/biff8writer.h"
#include "info/xlsexport.h"
#include "support/linuxonly.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using Grid = QList<QStringList>;

namespace {

// Reads a workbook with xlrd, a reader that knows nothing of our writer, and
// prints what it found as JSON. Anything xlrd reports about the file's
// structure goes to stderr.
const char* const kXlrdScript = R"PY(
import json, sys, xlrd
from xlrd import compdoc
data = open(sys.argv[1], "rb").read()
book = xlrd.open_workbook(file_contents=data, logfile=sys.stderr)
doc = compdoc.CompDoc(data, logfile=sys.stderr)
sheet = book.sheet_by_index(0)
types = set()
rows = []
for r in range(sheet.nrows):
    row = []
    for cell in sheet.row(r):
        types.add(cell.ctype)
        row.append(cell.value if cell.ctype == xlrd.XL_CELL_TEXT else "")
    rows.append(row)
json.dump({
    "biff": book.biff_version,
    "sheets": book.sheet_names(),
    "streams": {d.name: d.tot_size for d in doc.dirlist if d.etype == 2},
    "types": sorted(types),
    "rows": rows,
}, sys.stdout)
)PY";

// Filled by readWithXlrd, which appends to the lists without clearing them, so each read needs a
// fresh object.
struct ReadBack
{
    int biffVersion = 0;
    QStringList sheets;
    // Stream name to size in bytes. The script keeps only directory entries of type 2, which are
    // streams, not storages.
    QJsonObject streams;
    // The distinct xlrd cell types of the first sheet, in ascending order.
    QList<int> cellTypes;
    // The script puts "" for a cell that is not text, so a number cell looks empty here and only
    // cellTypes gives it away.
    Grid rows;
};

// Succeeds only if Python exits with 0 and stderr stays empty. The second condition matters
// because xlrd logs structural oddities there and still reads the file. On failure the result is
// left untouched.
bool readWithXlrd(const QString& path, ReadBack& result)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kXlrdScript), path});
    // Five minutes leave time for a sheet with the maximum number of rows. The wait also returns
    // false if the interpreter could not be started, and QProcess collects the output meanwhile,
    // so a large JSON text does not block the child.
    if (!python.waitForFinished(300000)) {
        qWarning() << "xlrd did not finish:" << python.errorString();
        return false;
    }
    const QByteArray errors = python.readAllStandardError();
    if (python.exitCode() != 0 || !errors.isEmpty()) {
        qWarning().noquote() << "xlrd reported:" << errors;
        return false;
    }
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    result.biffVersion = root.value(QStringLiteral("biff")).toInt();
    for (const QJsonValue& name : root.value(QStringLiteral("sheets")).toArray())
        result.sheets.append(name.toString());
    result.streams = root.value(QStringLiteral("streams")).toObject();
    for (const QJsonValue& type : root.value(QStringLiteral("types")).toArray())
        result.cellTypes.append(type.toInt());
    const QJsonArray rows = root.value(QStringLiteral("rows")).toArray();
    result.rows.reserve(rows.size());
    for (const QJsonValue& row : rows) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        result.rows.append(cells);
    }
    return true;
}

// What a reader shows of a grid: trailing empty rows and columns are not part
// of a sheet, and every row is as wide as the widest.
Grid asSheet(const Grid& grid)
{
    // Extent of the filled area, one past the last non-empty cell each way. For
    // {{"a",""},{},{"","b",""}} this gives 3 rows and 2 columns, and the result is
    // {{"a",""},{"",""},{"","b"}}. A grid without any text gives no rows at all.
    int rows = 0, columns = 0;
    for (int r = 0; r < grid.size(); ++r) {
        for (int c = 0; c < grid[r].size(); ++c) {
            if (!grid[r][c].isEmpty()) {
                rows = r + 1;
                columns = std::max(columns, c + 1);
            }
        }
    }
    Grid sheet;
    // Empty rows above the last filled one stay, such as the filter row of a report, because the
    // reader returns them too.
    for (int r = 0; r < rows; ++r) {
        QStringList row = grid[r].mid(0, columns);
        while (row.size() < columns)
            row.append(QString());
        sheet.append(row);
    }
    return sheet;
}

// The order must match the values in movementRow, since both are addressed by the same column
// number.
QStringList movementHeadings()
{
    return {"ID",       "DatumUhrzeit", "Artikel-Nr", "Artikelueberschrift",
            "Lager",    "Regalplatz",   "Menge",      "Referenz",
            "Benutzer", "Art",          "Löschen"};
}

QStringList movementRow(int id)
{
    return {QString::number(id),
            QStringLiteral("14.12.2026 09:%1:02").arg(id % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("A-%1").arg(100 + id % 700),
            QStringLiteral("Schraube M%1 verzinkt, Größe %2").arg(id % 12).arg(id % 37),
            id % 3 == 0 ? QStringLiteral("Außenlager") : QStringLiteral("Hauptlager"),
            QStringLiteral("R%1-%2").arg(id % 40, 2, 10, QLatin1Char('0')).arg(id % 9),
            id % 2 == 0 ? QString::number(id % 50) : QString::number(-(id % 50)),
            QStringLiteral("WE-%1").arg(id),
            QStringLiteral("MM"),
            id % 2 == 0 ? QStringLiteral("AN") : QStringLiteral("VON"),
            QStringLiteral("löschen")};
}

// A movement report as the grid holds it: headings, the empty filter row, then
// one row per movement, highest ID first.
Grid movementReport(int movements)
{
    // The filter row has no cells here; asSheet pads it to full width before a comparison.
    Grid grid{movementHeadings(), QStringList()};
    for (int id = movements; id >= 1; --id)
        grid.append(movementRow(id));
    return grid;
}

// A file that is missing or cannot be opened reads as empty. The tests that expect an unchanged
// folder therefore also compare its entries.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads four bytes as a little-endian number, starting with the highest: 01 02 00 00 gives 0x0201,
// which is 513. The cast to quint8 keeps a byte from 0x80 upwards from being sign-extended over
// the bits already collected. The file must reach at least to offset + 3.
quint32 headerField(const QByteArray& file, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(file.at(offset + i));
    return value;
}

// Being a function, it can be used inside an ordinary condition, and the compiler checks both
// branches on every platform.
constexpr bool runsOnWindows()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// Asks for the effective user, since that is the one permission checks go by.
bool runsAsRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return geteuid() == 0;
#endif
}

// Keeps this process from changing a file or folder: write permission taken
// away (on Windows the read-only attribute), and for root, whom permissions do
// not stop, the immutable attribute.
class WriteProtection
{
public:
    explicit WriteProtection(QString path) : m_path(std::move(path))
    {
        // Counts as active only if chattr succeeded; where the tool is absent or the file system
        // does not support the attribute, the caller has to skip its test.
        if (runsAsRoot()) {
            m_immutable =
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
            m_active = m_immutable;
        } else if (QFileInfo(m_path).isDir() && runsOnWindows()) {
            // Windows keeps the read-only attribute of a folder for the shell alone.
            m_active = false;
        } else {
            // The old permissions must be saved before they are changed, as the destructor
            // restores them. The execute bit stays because a folder without it could not be
            // entered, and the tests still read what is inside.
            m_permissions = QFile::permissions(m_path);
            m_active =
                QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    // Undoes exactly what the constructor managed to do. It has to run before the temporary folder
    // is deleted, because a protected folder or file would resist the removal.
    ~WriteProtection()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else if (m_active)
            QFile::setPermissions(m_path, m_permissions);
    }
    // False means nothing is protected, and a test that expects a failure must not go on.
    bool active() const { return m_active; }

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_active = false;
    // Selects the way back: clearing the attribute if set, otherwise restoring m_permissions.
    bool m_immutable = false;
};

// Hidden entries are included so that a temporary file left behind by an export shows up.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs the slot with the suffix _data first and then calls the test once for each row it
// added.
class TestBiff8Writer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readerShowsTheGrid_data();
    void readerShowsTheGrid();
    void reportAtTheRowLimit();
    void tablesBeyondTheLimitsAreRefused_data();
    void tablesBeyondTheLimitsAreRefused();
    void refusingDeviceFailsTheWrite();

    void xlsExtension_data();
    void xlsExtension();
    void exportReplacesAnExistingFile();
    void failedExportLeavesTheFolderAsItWas_data();
    void failedExportLeavesTheFolderAsItWas();
    void exportIntoAMissingFolderFails();

private:
    // Shared by the tests that only read back what they wrote; bericht.xls is replaced for each
    // data row. Tests that check a folder's entries use a folder of their own.
    QTemporaryDir m_dir;
};

// If this check fails, Qt Test runs none of the test functions.
void TestBiff8Writer::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestBiff8Writer::readerShowsTheGrid_data()
{
    QTest::addColumn<Grid>("grid");
    QTest::addColumn<Grid>("expected");

    // The filter row is the last row here and has no text, so the reader is expected to show the
    // headings alone.
    QTest::addRow("leerer Bericht") << Grid{movementHeadings(), {}} << Grid{movementHeadings()};
    QTest::addRow("eine Bewegung") << movementReport(1) << movementReport(1);
    QTest::addRow("50 Bewegungen") << movementReport(50) << movementReport(50);

    // Mixes an empty row, a row with a gap in the middle and one filled only in its last column.
    // "-3,5" and "12" look like numbers but have to come back as text.
    const Grid stock{{"Artikel-Nr", "Artikelüberschrift", "Lager", "Regalplatz", "Bestand"},
                     {},
                     {"Ä-1", "Fußmatte „Öko“ – grün", "Übergröße", "R01", "0"},
                     {"ß", "Preis 5 € ‰ • ™", "", "", "-3,5"},
                     {"", "", "", "", "12"}};
    QTest::addRow("Umlaute, ß und Zeichen von Windows-1252") << stock << stock;

    // The emoji is a surrogate pair of two UTF-16 units, yet must become a single "?". U+0081 has
    // no character in Windows-1252, and a real "?" stays as it is.
    QTest::addRow("Zeichen außerhalb von Windows-1252 werden zu ?")
        << Grid{{"Ω-Stecker", "Smiley 😀!", "Čapek", "\u0081", "?"}}
        << Grid{{"?-Stecker", "Smiley ?!", "?apek", "?", "?"}};

    // Ten characters repeated 30 times give 300, past the 255 that a one-byte length could
    // express.
    const QString longText = QStringLiteral("Überlänge ").repeated(30);
    QTest::addRow("Text über 255 Zeichen") << Grid{{"kurz", longText}} << Grid{{"kurz", longText}};

    // Several thousand distinct texts fill the shared string table far beyond
    // one record, with 8-bit and 16-bit texts split across record boundaries.
    Grid many{{"Nummer", "Text"}, {}};
    // The running number makes each text distinct. Every third one contains the euro sign, U+20AC,
    // which does not fit into 8 bits; the umlauts in the others do.
    for (int i = 0; i < 6000; ++i) {
        many.append({QString::number(i), i % 3 == 0
                                             ? QStringLiteral("Preis €%1 für Lagerplatz").arg(i)
                                             : QStringLiteral("Lagerplatz Nummer %1 äöü").arg(i)});
    }
    QTest::addRow("Tausende verschiedener Texte") << many << many;

    // Limit minus one plus the final "ä" gives exactly the longest text allowed. The first text
    // fits into one byte per character, while the euro signs force two, so both encodings are
    // tried at full length. The differing last character shows whether the end survived.
    const QString longest8 = QString(kXlsMaxCellChars - 1, QLatin1Char('x')) + QStringLiteral("ä");
    const QString longest16 = QString(kXlsMaxCellChars - 1, QChar(0x20AC)) + QStringLiteral("ä");
    const Grid longest{{"a", longest8}, {longest16, "b"}};
    QTest::addRow("Zellen mit 32.767 Zeichen") << longest << longest;

    QStringList wide;
    // Indices 0 to 255, named "Spalte 1" to "Spalte 256".
    for (int c = 0; c < kXlsMaxColumns; ++c)
        wide.append(QStringLiteral("Spalte %1").arg(c + 1));
    QTest::addRow("256 Spalten") << Grid{wide, {}, wide} << Grid{wide, {}, wide};
}

void TestBiff8Writer::readerShowsTheGrid()
{
    QFETCH(Grid, grid);
    QFETCH(Grid, expected);

    const QString path = m_dir.filePath(QStringLiteral("bericht.xls"));
    exportXlsFile(path, TextRowsSource(grid));
    const QByteArray file = fileContent(path);
    // A second workbook built from the same rows must predict the length of the file written.
    QCOMPARE(file.size(), Biff8Workbook(TextRowsSource(grid)).fileSize());
    // A compound file consists of a 512-byte header and whole 512-byte sectors.
    QCOMPARE(file.size() % 512, 0);

    BRELO_LINUX_ONLY_FROM_HERE("xlrd reads the file");
    ReadBack book;
    QVERIFY(readWithXlrd(path, book));
    // xlrd reports BIFF8 as 80.
    QCOMPARE(book.biffVersion, 80);
    QCOMPARE(book.sheets, QStringList{QStringLiteral("Tabelle1")});
    // A stream below 4,096 bytes would belong in the mini stream; ours is padded.
    QVERIFY(book.streams.value(QStringLiteral("Workbook")).toInt() >= 4096);
    // In xlrd 2 stands for a number cell. Texts such as "12" must not turn into one, and besides
    // text at most one other type, for the empty cells, is accepted.
    QVERIFY(book.cellTypes.size() <= 2 && !book.cellTypes.contains(2));

    const Grid sheet = asSheet(expected);
    // QCOMPARE leaves the function on a mismatch, so the loop below cannot index past the end of
    // either list.
    QCOMPARE(book.rows.size(), sheet.size());
    for (int r = 0; r < sheet.size(); ++r)
        QCOMPARE(book.rows.at(r), sheet.at(r));
}

void TestBiff8Writer::reportAtTheRowLimit()
{
    // "Bewegungen (Alle)" with as many movements as the sheet holds: the two
    // fixed rows and 65,534 movements. Its FAT needs more sectors than the
    // header can list.
    const int movements = kXlsMaxRows - 2;
    // Texts are computed on request, with no grid of 65,536 rows held in memory. Row 2 asks for
    // movement 65,534 and the last row, 65,535, for movement 1, the same falling order as in
    // movementReport.
    const FunctionCellSource report(kXlsMaxRows, 11, [](int row, int column) {
        if (row == 0)
            return movementHeadings().at(column);
        if (row == 1)
            return QString();
        return movementRow(kXlsMaxRows - row).at(column);
    });
    const QString path = m_dir.filePath(QStringLiteral("alle.xls"));
    exportXlsFile(path, report);
    const QByteArray file = fileContent(path);
    // Offset 0x48 of a compound file header holds the number of DIFAT sectors. The header itself
    // lists 109 FAT sectors of 128 entries each, which covers 13,952 sectors or about 7.1 MB; this
    // report has to exceed that.
    QVERIFY2(headerField(file, 0x48) > 0, "the file should need DIFAT sectors");

    BRELO_LINUX_ONLY_FROM_HERE("xlrd reads the file");
    ReadBack book;
    QVERIFY(readWithXlrd(path, book));
    QCOMPARE(book.rows.size(), kXlsMaxRows);
    QCOMPARE(book.rows.at(0), movementHeadings());
    QCOMPARE(book.rows.at(1), QStringList(11, QString()));
    // Turns the row back into its ID: row 2 gives 65,534 and row 65,535 gives 65,534 - 65,533 = 1.
    for (int r = 2; r < kXlsMaxRows; ++r)
        QCOMPARE(book.rows.at(r), movementRow(movements - (r - 2)));
}

// Each row breaks a single limit by one and keeps within the other two, so the message can name
// only that limit.
void TestBiff8Writer::tablesBeyondTheLimitsAreRefused_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("cellLength");
    QTest::addColumn<QString>("message");

    QTest::addRow("65.537 Zeilen")
        << kXlsMaxRows + 1 << 11 << 5
        << "Der Bericht hat 65.537 Zeilen, eine Excel-97-2003-Datei fasst höchstens 65.536 "
           "Zeilen. Die Datei wurde nicht geschrieben.";
    QTest::addRow("257 Spalten")
        << 3 << kXlsMaxColumns + 1 << 5
        << "Der Bericht hat 257 Spalten, eine Excel-97-2003-Datei fasst höchstens 256 Spalten. "
           "Die Datei wurde nicht geschrieben.";
    // The message counts from 1: in a table of 3 rows and 2 columns the long cell is at index 2,
    // 1.
    QTest::addRow("Zelle mit 32.768 Zeichen")
        << 3 << 2 << kXlsMaxCellChars + 1
        << "Die Zelle in Zeile 3, Spalte 2 hat 32.768 Zeichen, eine Zelle einer "
           "Excel-97-2003-Datei fasst höchstens 32.767 Zeichen. Die Datei wurde nicht "
           "geschrieben.";
}

void TestBiff8Writer::tablesBeyondTheLimitsAreRefused()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, cellLength);
    QFETCH(QString, message);

    // The long cell is the last one, so everything before it has been read.
    const FunctionCellSource table(rows, columns, [=](int row, int column) {
        if (row == rows - 1 && column == columns - 1)
            return QString(cellLength, QLatin1Char('x'));
        return QStringLiteral("Zeile %1").arg(row);
    });
    try {
        // The limits are checked while the workbook is built, before there is a device to write
        // to.
        Biff8Workbook workbook(table);
        QFAIL("the table should have been refused");
    } catch (const XlsLimitError& e) {
        QCOMPARE(e.message(), message);
    }

    // An earlier export of the same name stays as it was.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bericht.xls"));
    exportXlsFile(path, TextRowsSource({{"vorher"}}));
    const QByteArray before = fileContent(path);
    // The same table now goes through the export, which must give up before it touches the
    // existing file. The comparisons below check its bytes and that no second file was left beside
    // it.
    QVERIFY_THROWS_EXCEPTION(XlsLimitError, exportXlsFile(path, table));
    QCOMPARE(fileContent(path), before);
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("bericht.xls")});
}

void TestBiff8Writer::refusingDeviceFailsTheWrite()
{
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    // Qt warns about the write attempt. Announcing the text keeps the log quiet, and the test also
    // fails if the warning never comes, which would mean that nothing was written to the device.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!Biff8Workbook(TextRowsSource({{"a"}})).write(readOnly));
}

// An extension is added only where the file name has none. A dot in a folder name does not count
// as one, a trailing dot is not doubled, and an extension the user typed stays, whatever its case.
void TestBiff8Writer::xlsExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    QTest::addRow("ohne Endung") << "/daten/bericht"
                                 << "/daten/bericht.xls";
    QTest::addRow("mit .xls") << "/daten/bericht.xls"
                              << "/daten/bericht.xls";
    QTest::addRow("mit .XLS") << "/daten/bericht.XLS"
                              << "/daten/bericht.XLS";
    QTest::addRow("andere Endung bleibt") << "/daten/bericht.txt"
                                          << "/daten/bericht.txt";
    QTest::addRow("Punkt im Ordnernamen") << "/daten.alt/bericht"
                                          << "/daten.alt/bericht.xls";
    QTest::addRow("Punkt am Ende") << "/daten/bericht."
                                   << "/daten/bericht.xls";
}

void TestBiff8Writer::xlsExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(withXlsExtension(chosen), written);
}

void TestBiff8Writer::exportReplacesAnExistingFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bericht.xls"));
    exportXlsFile(path, TextRowsSource(movementReport(50)));
    // The shorter report goes second, so anything left over from the longer one would show in the
    // size or in the rows.
    exportXlsFile(path, TextRowsSource(movementReport(2)));
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("bericht.xls")});
    QCOMPARE(fileContent(path).size(), Biff8Workbook(TextRowsSource(movementReport(2))).fileSize());

    BRELO_LINUX_ONLY_FROM_HERE("xlrd reads the file");
    ReadBack book;
    QVERIFY(readWithXlrd(path, book));
    QCOMPARE(book.rows, asSheet(movementReport(2)));
}

void TestBiff8Writer::failedExportLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("protectFolder");
    QTest::addColumn<QString>("reason");

    QTest::addRow("Ordner schreibgeschützt") << false << true << "kann keine Datei angelegt";
    // The folder stays writable here, so a new file could still be created in it; only the
    // protection of the old file stands in the way.
    QTest::addRow("vorhandene Datei schreibgeschützt")
        << true << false << "Die vorhandene Datei ist schreibgeschützt";
}

void TestBiff8Writer::failedExportLeavesTheFolderAsItWas()
{
    QFETCH(bool, existing);
    QFETCH(bool, protectFolder);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bericht.xls"));
    if (existing)
        exportXlsFile(path, TextRowsSource({{"vorher"}}));
    // Empty if there is no earlier file, and it must then still be empty after the failed export.
    const QByteArray before = fileContent(path);
    const QStringList entries = entriesOf(folder.path());

    // Declared after the folder and thus destroyed before it, so the protection is lifted by the
    // time QTemporaryDir removes its content. This also holds when a check or the skip below
    // leaves the function early.
    WriteProtection protection(protectFolder ? folder.path() : path);
    if (!protection.active())
        QSKIP("cannot write-protect files here");
    try {
        exportXlsFile(path, TextRowsSource(movementReport(3)));
        QFAIL("the export should have failed");
    } catch (const XlsExportError& e) {
        // The message shows the path in the notation of the platform, with backslashes on Windows.
        // The reason after the colon is compared only in part, by the next check.
        QVERIFY2(e.message().startsWith(QStringLiteral("Die Datei „%1“ konnte nicht gespeichert "
                                                       "werden: ")
                                            .arg(QDir::toNativeSeparators(path))),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    QCOMPARE(entriesOf(folder.path()), entries);
    QCOMPARE(fileContent(path), before);
}

void TestBiff8Writer::exportIntoAMissingFolderFails()
{
    QTemporaryDir folder;
    // The subfolder is never created. The export has to report it and must not create it either,
    // which the last check confirms.
    const QString path = folder.filePath(QStringLiteral("fehlt/bericht.xls"));
    try {
        exportXlsFile(path, TextRowsSource(movementReport(3)));
        QFAIL("the export should have failed");
    } catch (const XlsExportError& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Die Datei „%1“ konnte nicht gespeichert werden: Den Ordner „%2“ "
                                "gibt es nicht.")
                     .arg(QDir::toNativeSeparators(path),
                          QDir::toNativeSeparators(folder.filePath(QStringLiteral("fehlt")))));
    }
    QVERIFY(entriesOf(folder.path()).isEmpty());
}

// No widgets are involved, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestBiff8Writer)
#include "test_biff8writer.moc"
