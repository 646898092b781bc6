#include "common/ansi.h"
#include "common/regional.h"
#include "common/scaledlayout.h"
#include "common/text.h"

#include <QLabel>
#include <QLocale>
#include <QTest>

class TestCommon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void trimBlanks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addRow("Blanks außen") << "  Lager 1  "
                                      << "Lager 1";
        QTest::addRow("Steuerzeichen außen") << "\t\r\nA\x01"
                                             << "A";
        QTest::addRow("nur Blanks") << "   "
                                    << "";
        QTest::addRow("geschütztes Leerzeichen bleibt")
            << QString(QChar(0xA0)) + "A" << QString(QChar(0xA0)) + "A";
    }
    void trimBlanks()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(::trimBlanks(input), expected);
    }

    void lowerOnlyAsciiLetters()
    {
        QCOMPARE(lowerAsciiLetters(QStringLiteral("MANDANT Ü01")), QStringLiteral("mandant Ü01"));
    }

    void ansiRoundTrip()
    {
        const QString text = QStringLiteral("Größe € ü");
        const QByteArray bytes = toAnsi(text);
        QCOMPARE(bytes, QByteArray("Gr\xF6\xDF"
                                   "e \x80 \xFC"));
        QCOMPARE(fromAnsi(bytes), text);
    }

    // What the code page lacks becomes "?", never a look-alike of it (Windows' "best fit").
    void ansiOutsideTheCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("Omega") << QStringLiteral("Jürgen Ωmega") << QByteArray("J\xFCrgen ?mega");
        QTest::addRow("a mit Strich") << QStringLiteral("Bāder") << QByteArray("B?der");
        QTest::addRow("unendlich") << QStringLiteral("∞ Stück")
                                   << QByteArray("? St\xFC"
                                                 "ck");
        QTest::addRow("Schriftzeichen") << QStringLiteral("日") << QByteArray("?");
    }

    void ansiOutsideTheCodePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(toAnsi(text), expected);
    }

    void generalNumberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::addRow("ganze Zahl") << 12.0 << "12";
        QTest::addRow("negativ") << -5.0 << "-5";
        QTest::addRow("Bruch") << 2.5 << "2,5";
        QTest::addRow("15 Stellen") << 0.1 + 0.2 << "0,3";
        QTest::addRow("groß") << 1e20 << "1E20";
        QTest::addRow("klein") << 1e-7 << "1E-7";
        QTest::addRow("tausend ohne Trenner") << 1234567.0 << "1234567";
    }
    void generalNumberText()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(::generalNumberText(value), expected);
    }

    void regionalDateTime()
    {
        QCOMPARE(regionalDateTimeText(QDateTime(QDate(2026, 12, 14), QTime(9, 51, 2))),
                 QStringLiteral("14.12.2026 09:51:02"));
        QCOMPARE(regionalDateTimeText(QDateTime(QDate(2026, 12, 14), QTime(0, 0))),
                 QStringLiteral("14.12.2026"));
    }

    void scaledLayoutStretchesDesignRects()
    {
        QWidget host;
        auto* layout = new ScaledLayout(&host, QSize(1000, 600));
        auto* label = new QLabel(&host);
        layout->addWidget(label, QRect(100, 60, 200, 30));
        host.resize(500, 1200);
        layout->activate();
        QCOMPARE(label->geometry(), QRect(50, 120, 100, 60));
    }
};

QTEST_MAIN(TestCommon)
#include "test_common.moc"
