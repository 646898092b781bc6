/*
 * Checks how a settings record is turned into lines of the form name|value and back. kNames gives
 * the order that all value lists in this file share, so an index means the same field in the
 * defaults, the expected records and the stored texts. Each row of lineForm_data() is read over a
 * record that already holds other values, which shows whether a field was set, emptied or left
 * alone. Rows without an error are also written back, to check the normal form of the output.
 */
#include "config/sonstigesettings.h"

#include "common/errors.h"

#include <QLocale>
#include <QTest>

namespace {

// The position in this list is also the order in which fields are read and written, and stopsAt()
// below relies on it to split new from old values.
const QStringList kNames = {
    QStringLiteral("SPersonalnummer"), QStringLiteral("SBenutzer"),
    QStringLiteral("SSchreibzeichen"), QStringLiteral("FensterTop"),
    QStringLiteral("FensterLeft"),     QStringLiteral("FensterHeight"),
    QStringLiteral("FensterWidth"),    QStringLiteral("StandardLager"),
    QStringLiteral("Scanmodus"),       QStringLiteral("ScanmodEinstellungen"),
    QStringLiteral("ScanmodAbmelden"), QStringLiteral("ScanmodLager"),
};

const QStringList kDefaults = {
    QString(),
    QString(),
    QString(),
    QStringLiteral("10"),
    QStringLiteral("10"),
    QStringLiteral("600"),
    QStringLiteral("800"),
    QStringLiteral("[-]"),
    QStringLiteral("0"),
    QStringLiteral("0"),
    QStringLiteral("0"),
    QStringLiteral("0"),
};

// Written out in full and not built with storedText(), so that a mistake in that helper cannot
// hide one in the output.
const QString kDefaultText = QStringLiteral("SPersonalnummer|\r\n"
                                            "SBenutzer|\r\n"
                                            "SSchreibzeichen|\r\n"
                                            "FensterTop|10\r\n"
                                            "FensterLeft|10\r\n"
                                            "FensterHeight|600\r\n"
                                            "FensterWidth|800\r\n"
                                            "StandardLager|[-]\r\n"
                                            "Scanmodus|0\r\n"
                                            "ScanmodEinstellungen|0\r\n"
                                            "ScanmodAbmelden|0\r\n"
                                            "ScanmodLager|0\r\n");

// The twelve fields as the line form writes them, in the record's order.
QStringList fieldTexts(const TSonstigeSettingsR& r)
{
    return {settingsText(r.SPersonalnummer), settingsText(r.SBenutzer),
            settingsText(r.SSchreibzeichen), QString::number(r.FensterTop),
            QString::number(r.FensterLeft),  QString::number(r.FensterHeight),
            QString::number(r.FensterWidth), settingsText(r.StandardLager),
            settingsText(r.Scanmodus),       settingsText(r.ScanmodEinstellungen),
            settingsText(r.ScanmodAbmelden), settingsText(r.ScanmodLager)};
}

// The twelve lines in order, CR LF after each.
QString storedText(const QStringList& values)
{
    // Takes one value for each name; a shorter list would be read past its end.
    QString text;
    for (qsizetype i = 0; i < kNames.size(); ++i)
        text += kNames.at(i) + QLatin1Char('|') + values.at(i) + QLatin1String("\r\n");
    return text;
}

// Works on a copy, so calls can be chained from one base list. The name must be spelled as in
// kNames, since an unknown one gives the index -1.
QStringList with(QStringList values, const QString& name, const QString& value)
{
    values[kNames.indexOf(name)] = value;
    return values;
}

// Values a record holds before it is read, so untouched fields show.
TSonstigeSettingsR previousRecord()
{
    TSonstigeSettingsR r;
    r.SPersonalnummer = "alt-Pers";
    r.SBenutzer = "alt-Benutzer";
    r.SSchreibzeichen = "alt-SZ";
    r.FensterTop = 1;
    r.FensterLeft = 2;
    r.FensterHeight = 3;
    r.FensterWidth = 4;
    r.StandardLager = "alt-Lager";
    r.Scanmodus = "1";
    r.ScanmodEinstellungen = "1";
    r.ScanmodAbmelden = "1";
    r.ScanmodLager = "1";
    return r;
}

} // namespace

class TestSonstigeSettings : public QObject
{
    Q_OBJECT

private slots:
    // Integers in the line form must stay plain digits under this locale too, without the dots
    // that German uses to group thousands.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void defaultsLineForm()
    {
        // Every value set here differs from its default, so a field that SONSTleeren() forgot
        // would show.
        TSonstigeSettingsR record = previousRecord();
        SONSTleeren(record);
        QCOMPARE(fieldTexts(record), kDefaults);

        SettingsLines list;
        // Writing a record must replace the lines already in the list, not add to them.
        list.add(QStringLiteral("wird ersetzt"));
        SONSTLISTfromRECORD(record, list);
        QCOMPARE(list.lines().size(), 12);
        QCOMPARE(list.text(), kDefaultText);
    }

    void lineForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected"); // the record after reading
        QTest::addColumn<QString>("error");        // empty: no error
        QTest::addColumn<QString>("writtenBack");  // only without error

        // Kept as texts so that it can be joined with parts of custom in stopsAt().
        const QStringList previous = fieldTexts(previousRecord());
        // In the order of kNames. All later rows start from these values and change only what they
        // test.
        QStringList custom = {
            QStringLiteral("4711"), QStringLiteral("mmuster"),   QStringLiteral("MM"),
            QStringLiteral("20"),   QStringLiteral("30"),        QStringLiteral("700"),
            QStringLiteral("900"),  QStringLiteral("Halle Süd"), QStringLiteral("1"),
            QStringLiteral("0"),    QStringLiteral("1"),         QStringLiteral("0")};

        QTest::addRow("Vorgaben hin und zurück")
            << kDefaultText << kDefaults << QString() << kDefaultText;

        QStringList reversed;
        // The index is signed, so the loop can end below zero.
        for (qsizetype i = kNames.size() - 1; i >= 0; --i)
            reversed << kNames.at(i) + QLatin1Char('|') + custom.at(i);
        // Inserted before the line at the front, which then moves this one from index 5 to 6.
        // Neither an unknown name nor a line without a separator may disturb the reading.
        reversed.insert(5, QStringLiteral("Fremd|wird übergangen"));
        reversed.insert(0, QStringLiteral("ohne Trennzeichen"));
        QTest::addRow("andere Reihenfolge, fremde Zeilen")
            << reversed.join(QLatin1String("\r\n")) << custom << QString() << storedText(custom);

        QString otherCase = storedText(custom);
        // The | in the search text ties the change to the name and leaves the values alone. Names
        // are matched without regard to case, but written back in their own spelling.
        otherCase.replace(QLatin1String("FensterTop|"), QLatin1String("fenstertop|"));
        otherCase.replace(QLatin1String("StandardLager|"), QLatin1String("STANDARDLAGER|"));
        otherCase.replace(QLatin1String("SBenutzer|"), QLatin1String("sbeNUTZER|"));
        QTest::addRow("andere Groß- und Kleinschreibung")
            << otherCase << custom << QString() << storedText(custom);

        // The first line of a name wins, also when the second is spelled in another case:
        // FensterTop stays 20 and not 99.
        QTest::addRow("zweite Zeile gleichen Namens")
            << storedText(custom) + QStringLiteral("FensterTop|99\r\nstandardlager|Zweitlager\r\n")
            << custom << QString() << storedText(custom);

        QString lfOnly = storedText(custom);
        lfOnly.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QTest::addRow("nur LF") << lfOnly << custom << QString() << storedText(custom);

        QString crOnly = storedText(custom);
        crOnly.replace(QLatin1String("\r\n"), QLatin1String("\r"));
        // Drops the last CR, so the final line ends with the text itself and must still be read.
        crOnly.chop(1);
        QTest::addRow("nur CR, letzte Zeile ohne Umbruch")
            << crOnly << custom << QString() << storedText(custom);

        // Only the first | separates name and value; the others belong to the value, even the one
        // at its end.
        const QStringList pipe = with(custom, QStringLiteral("StandardLager"), "A|B|");
        QTest::addRow("| im Wert") << storedText(pipe) << pipe << QString() << storedText(pipe);

        // Six characters ten times make 60, and the field takes 50, so eight whole repeats and
        // "La" remain. The same row cuts SPersonalnummer from 11 characters to 10 and Scanmodus
        // from "10" to "1".
        const QString sixty = QStringLiteral("Lager-").repeated(10);
        QStringList cut = with(custom, QStringLiteral("StandardLager"), sixty.left(50));
        cut = with(cut, QStringLiteral("SPersonalnummer"), QStringLiteral("1234567890"));
        cut = with(cut, QStringLiteral("Scanmodus"), QStringLiteral("1"));
        QStringList tooLong = with(custom, QStringLiteral("StandardLager"), sixty);
        tooLong = with(tooLong, QStringLiteral("SPersonalnummer"), QStringLiteral("12345678901"));
        tooLong = with(tooLong, QStringLiteral("Scanmodus"), QStringLiteral("10"));
        QTest::addRow("zu lange Texte werden gekürzt")
            << storedText(tooLong) << cut << QString() << storedText(cut);

        // The umlaut exists in the code page and stays. The omega does not and becomes a question
        // mark, which is then also what gets written back.
        const QStringList umlauts = with(custom, QStringLiteral("SBenutzer"), "Jürgen Ωmega");
        QTest::addRow("Zeichen außerhalb der Codepage")
            << storedText(umlauts) << with(custom, QStringLiteral("SBenutzer"), "Jürgen ?mega")
            << QString() << storedText(with(custom, QStringLiteral("SBenutzer"), "Jürgen ?mega"));

        // The two limits are the smallest and the largest signed 32-bit value; both still have to
        // be accepted.
        QStringList negative = with(custom, QStringLiteral("FensterTop"), "-20");
        negative = with(negative, QStringLiteral("FensterLeft"), "-2147483648");
        negative = with(negative, QStringLiteral("FensterWidth"), "2147483647");
        QTest::addRow("negative Position und Grenzwerte")
            << storedText(negative) << negative << QString() << storedText(negative);

        // Leading blanks, a plus sign and leading zeros are read as 20, and the text written back
        // is the plain "20".
        QTest::addRow("Leerzeichen und Vorzeichen vor der Zahl")
            << storedText(with(custom, QStringLiteral("FensterTop"), "  +0020")) << custom
            << QString() << storedText(custom);

        // A missing text line empties its field and does not keep the old value. It is written
        // back as a line with an empty value, so the output has all twelve lines again.
        QString missingText = storedText(custom);
        missingText.remove(QLatin1String("SBenutzer|mmuster\r\n"));
        missingText.remove(QLatin1String("ScanmodAbmelden|1\r\n"));
        QStringList emptied = with(custom, QStringLiteral("SBenutzer"), QString());
        emptied = with(emptied, QStringLiteral("ScanmodAbmelden"), QString());
        QTest::addRow("fehlende Textzeile")
            << missingText << emptied << QString() << storedText(emptied);

        // Reading stops at the bad number: the fields before it are new, the
        // fields after it keep what the record held.
        const auto stopsAt = [&](const char* row, const QString& field, const QString& value,
                                 bool lineMissing) {
            // The bad value goes into an otherwise complete text, so nothing else can cause the
            // error.
            QString stored = storedText(with(custom, field, value));
            // For a missing line the value is empty, so this removes the bare name and separator.
            // A missing number is then reported exactly like an empty one.
            if (lineMissing)
                stored.remove(field + QLatin1Char('|') + value + QLatin1String("\r\n"));
            // For FensterHeight this is 5: the first five fields come from custom and the other
            // seven from the previous record.
            const qsizetype at = kNames.indexOf(field);
            const QStringList expected = custom.mid(0, at) + previous.mid(at);
            QTest::addRow("%s", row)
                << stored << expected
                << QStringLiteral("'%1' ist kein gültiger Ganzzahlwert für %2").arg(value, field)
                << QString();
        };
        stopsAt("fehlerhafte Ganzzahl", QStringLiteral("FensterHeight"), QStringLiteral("6oo"),
                false);
        stopsAt("leere Ganzzahl", QStringLiteral("FensterTop"), QString(), false);
        stopsAt("fehlende Ganzzahlzeile", QStringLiteral("FensterWidth"), QString(), true);
        // Blanks before a number are accepted, but one after it is an error.
        stopsAt("Leerzeichen nach der Zahl", QStringLiteral("FensterLeft"), QStringLiteral("30 "),
                false);
        // One more than the largest signed 32-bit value; it must be refused and not wrap round to
        // a negative number.
        stopsAt("außerhalb von 32 Bit", QStringLiteral("FensterWidth"),
                QStringLiteral("2147483648"), false);
        stopsAt("nur Vorzeichen", QStringLiteral("FensterTop"), QStringLiteral("-"), false);
    }

    void lineForm()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        QFETCH(QString, writtenBack);

        SettingsLines list;
        QCOMPARE(list.nameValueSeparator(), QLatin1Char('|'));
        list.setText(stored);
        // Starts from the old values, not from an empty record, so that fields left alone by the
        // reading can be told from emptied ones.
        TSonstigeSettingsR record = previousRecord();
        // Stays empty if nothing is thrown, which matches the empty error text of the good rows.
        QString raised;
        try {
            SONSTLISTtoRECORD(list, record);
        } catch (const ConversionError& e) {
            raised = e.message();
        }
        QCOMPARE(raised, error);
        QCOMPARE(fieldTexts(record), expected);
        // After an error the record is a mix of new and old values, so writing it back would prove
        // nothing.
        if (error.isEmpty()) {
            SONSTLISTfromRECORD(record, list);
            QCOMPARE(list.text(), writtenBack);
        }
    }

    void textFieldsAreAnsiBytes()
    {
        QByteArray field;
        setSettingsText(field, QStringLiteral("Süd"), 50);
        // Split before the d, which would otherwise be read as part of the hex escape.
        QCOMPARE(field, QByteArray("S\xFC"
                                   "d"));
        // The umlaut takes one byte in the code page, so a limit of 3 keeps three whole
        // characters. Cutting UTF-8 bytes would keep only two.
        setSettingsText(field, QStringLiteral("Müllerstraße"), 3);
        QCOMPARE(field, QByteArray("M\xFCl"));
    }

    void lineSplitting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");

        QTest::addRow("leer") << QString() << QStringList();
        // One break makes one empty line, while an empty text makes none. A break at the end
        // closes its line and does not open another.
        QTest::addRow("eine leere Zeile") << QStringLiteral("\r\n") << QStringList{QString()};
        QTest::addRow("gemischte Umbrüche")
            << QStringLiteral("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
        QTest::addRow("Leerzeile in der Mitte")
            << QStringLiteral("a\r\n\r\nb\r\n") << QStringList{"a", QString(), "b"};
        // Only CR followed by LF counts as a single break. In the reverse order each ends a line,
        // which leaves an empty one between them.
        QTest::addRow("LF vor CR sind zwei Umbrüche")
            << QStringLiteral("a\n\rb") << QStringList{"a", QString(), "b"};
    }

    void lineSplitting()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        SettingsLines list;
        list.setText(text);
        QCOMPARE(list.lines(), lines);
    }
};

QTEST_GUILESS_MAIN(TestSonstigeSettings)
#include "test_sonstigesettings.moc"
