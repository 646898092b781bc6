/*
 * Checks writelogentry by fixing the clock, writing entries into a temporary folder and comparing
 * the resulting files byte for byte. The fixed date decides both the file name, such as
 * 2026_12_14.txt, and the stamp at the start of the line, so each test sets the clock before it
 * writes. The folder and the clock are the shared state: init creates a new folder before each
 * test function and data row, and cleanup releases the clock and deletes the folder.
 */
#include "log/activitylog.h"

#include "common/clock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened reads as an empty array, so an entry that was not written shows up
// as a failed comparison.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void setNow(int year, int month, int day, int hour, int minute, int second)
{
    Clock::setFixed(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

} // namespace

class TestActivityLog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;

    QString logFile(const char* name) const { return m_dir->filePath(QLatin1String(name)); }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // The fixed time is global to the process, so it is released here to keep it from leaking
        // into the next test.
        Clock::setFixed(std::nullopt);
        delete m_dir;
        m_dir = nullptr;
    }

    void newDayAndAppending()
    {
        setNow(2026, 12, 14, 9, 51, 2);
        writelogentry(m_dir->path(), QStringLiteral("Programmstart"));
        QCOMPARE(fileBytes(logFile("2026_12_14.txt")),
                 QByteArray("14.12.2026 09:51:02 Programmstart\r\n"));

        setNow(2026, 12, 14, 17, 5, 0);
        writelogentry(m_dir->path(), QStringLiteral("Programmende"));
        const QByteArray firstDay = "14.12.2026 09:51:02 Programmstart\r\n"
                                    "14.12.2026 17:05:00 Programmende\r\n";
        QCOMPARE(fileBytes(logFile("2026_12_14.txt")), firstDay);

        // A later date must start a file of its own and leave the earlier one untouched, hence the
        // second look at firstDay.
        setNow(2027, 1, 5, 7, 0, 9);
        writelogentry(m_dir->path(), QStringLiteral("Programmstart"));
        QCOMPARE(fileBytes(logFile("2027_01_05.txt")),
                 QByteArray("05.01.2027 07:00:09 Programmstart\r\n"));
        QCOMPARE(fileBytes(logFile("2026_12_14.txt")), firstDay);
    }

    // At exactly 00:00:00 the stamp is the date alone; one second later the time is back.
    void midnightHasNoTime()
    {
        setNow(2026, 12, 14, 0, 0, 0);
        writelogentry(m_dir->path(), QStringLiteral("Programmstart"));
        setNow(2026, 12, 14, 0, 0, 1);
        writelogentry(m_dir->path(), QStringLiteral("Programmende"));
        QCOMPARE(fileBytes(logFile("2026_12_14.txt")),
                 QByteArray("14.12.2026 Programmstart\r\n"
                            "14.12.2026 00:00:01 Programmende\r\n"));
    }

    void entryEndingInLineBreak()
    {
        setNow(2026, 12, 14, 9, 51, 2);
        // The text's own line break is kept and the usual one is added, which leaves an empty line
        // before the next entry.
        writelogentry(m_dir->path(),
                      QStringLiteral("DELETE FROM ArtikelRegalplatzBewegungen WHERE ID=5\r\n"));
        writelogentry(m_dir->path(), QStringLiteral("Programmende"));
        QCOMPARE(fileBytes(logFile("2026_12_14.txt")),
                 QByteArray("14.12.2026 09:51:02 DELETE FROM ArtikelRegalplatzBewegungen WHERE "
                            "ID=5\r\n\r\n"
                            "14.12.2026 09:51:02 Programmende\r\n"));
    }

    void ansiBytes()
    {
        setNow(2026, 12, 14, 9, 51, 2);
        writelogentry(m_dir->path(), QStringLiteral("Größe ü"));
        // The expected text is one byte per umlaut. The literal is split after \xDF because the
        // following e would otherwise be read as another hex digit.
        QCOMPARE(fileBytes(logFile("2026_12_14.txt")), QByteArray("14.12.2026 09:51:02 Gr\xF6\xDF"
                                                                  "e \xFC\r\n"));
    }

    void failuresAreSwallowed_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addRow("fehlender Ordner") << QStringLiteral("fehlt");
        QTest::addRow("Datei des Tages ist ein Ordner") << QStringLiteral("gesperrt");
    }

    void failuresAreSwallowed()
    {
        QFETCH(QString, folder);
        // The folder carries the day's file name, so opening that file for writing must fail in
        // the second row.
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("gesperrt/2026_12_14.txt")));
        const QStringList before =
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        setNow(2026, 12, 14, 9, 51, 2);
        writelogentry(m_dir->filePath(folder), QStringLiteral("Programmstart"));

        // Neither row may add an entry: the absent folder is not created and the blocking folder
        // stays a folder.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("gesperrt/2026_12_14.txt"))).isDir());
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("fehlt"))));
    }
};

QTEST_GUILESS_MAIN(TestActivityLog)
#include "test_activitylog.moc"
