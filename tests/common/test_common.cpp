/*
 * Checks the shared helpers for text, ANSI conversion, dates and window scaling by feeding them
 * fixed inputs and comparing the exact results. The text and band tests take their cases from a
 * partner function ending in _data, whose column names must match the ones fetched in the test.
 * The layout and font tests build widgets that are not shown, so they call the layout or the
 * scaling themselves and read the geometry straight back. The German locale set at the start holds
 * for all tests and decides the decimal comma.
 */
#include "common/ansi.h"
#include "common/regional.h"
#include "common/scaledlayout.h"
#include "common/text.h"

#include <QFontMetricsF>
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
        // Control characters count as blanks too, so both the tab and line ends in front and the
        // 0x01 behind go.
        QTest::addRow("Steuerzeichen außen") << "\t\r\nA\x01"
                                             << "A";
        QTest::addRow("nur Blanks") << "   "
                                    << "";
        // The no-break space U+00A0 stays, although QString::trimmed would remove it.
        QTest::addRow("geschütztes Leerzeichen bleibt")
            << QString(QChar(0xA0)) + "A" << QString(QChar(0xA0)) + "A";
    }
    void trimBlanks()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The leading :: is needed because the test slot of the same name hides the function under
        // test.
        QCOMPARE(::trimBlanks(input), expected);
    }

    void lowerOnlyAsciiLetters()
    {
        // The Ü must stay a capital; QString::toLower would change it as well.
        QCOMPARE(lowerAsciiLetters(QStringLiteral("MANDANT Ü01")), QStringLiteral("mandant Ü01"));
    }

    void ansiRoundTrip()
    {
        const QString text = QStringLiteral("Größe € ü");
        const QByteArray bytes = toAnsi(text);
        // The literal is split after \xDF because the following "e" would otherwise be read as
        // another hex digit.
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
        // The sum is 0.30000000000000004 as a double; rounded to 15 significant digits it is 0,3.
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
        // A time of exactly midnight is left out, so the text is the date alone.
        QCOMPARE(regionalDateTimeText(QDateTime(QDate(2026, 12, 14), QTime(0, 0))),
                 QStringLiteral("14.12.2026"));
    }

    void scaledLayoutStretchesDesignRects()
    {
        QWidget host;
        // Without a stretch band each axis scales on its own: the width factor is 500/1000 = 0.5,
        // the height factor 1200/600 = 2, so x 100 becomes 50 and y 60 becomes 120.
        auto* layout = new ScaledLayout(&host, QSize(1000, 600));
        auto* label = new QLabel(&host);
        layout->addWidget(label, QRect(100, 60, 200, 30));
        host.resize(500, 1200);
        layout->activate();
        QCOMPARE(label->geometry(), QRect(50, 120, 100, 60));
    }

    void stretchBandsTakeTheHeightLeftOver_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QRect>>("placed");
        // A field, a grid (a band), a result line, a panel to the bottom (a band).
        const QList<QRect> design{
            {10, 40, 200, 30}, {10, 100, 580, 200}, {10, 320, 200, 40}, {0, 400, 600, 200}};
        QTest::addRow("Entwurf") << QSize(600, 600) << design;
        // Factor 2 makes the 200 design pixels outside the bands 400 high; the other 800 give each
        // band 400.
        QTest::addRow("doppelt") << QSize(1200, 1200)
                                 << QList<QRect>{{20, 80, 400, 60},
                                                 {20, 200, 1160, 400},
                                                 {20, 640, 400, 80},
                                                 {0, 800, 1200, 400}};
        // Rows scale as the width does; the grid and the panel share the rest of the height.
        QTest::addRow("hochkant") << QSize(810, 1920)
                                  << QList<QRect>{{14, 54, 270, 41},
                                                  {14, 135, 783, 825},
                                                  {14, 987, 270, 54},
                                                  {0, 1095, 810, 825}};
        // Wider than the design: the rows keep the height, the fields grow across.
        QTest::addRow("breit") << QSize(1200, 600)
                               << QList<QRect>{{20, 40, 400, 30},
                                               {20, 100, 1160, 200},
                                               {20, 320, 400, 40},
                                               {0, 400, 1200, 200}};
    }
    void stretchBandsTakeTheHeightLeftOver()
    {
        QFETCH(QSize, size);
        QFETCH(QList<QRect>, placed);
        QWidget host;
        auto* layout = new ScaledLayout(&host, QSize(600, 600));
        // These rectangles repeat the design in the data function, whose row "Entwurf" expects
        // them back unchanged; change both together.
        const QList<QRect> design{
            {10, 40, 200, 30}, {10, 100, 580, 200}, {10, 320, 200, 40}, {0, 400, 600, 200}};
        QList<QLabel*> labels;
        for (const QRect& rect : design) {
            labels << new QLabel(&host);
            layout->addWidget(labels.last(), rect);
        }
        // A band is given by its top and bottom in design pixels, not by top and height. At 810 x
        // 1920 the rows scale by 810/600 = 1.35, so the 200 pixels outside the bands take 270 and
        // each band gets (1920 - 270) / 2 = 825.
        layout->addStretchBand(100, 300);
        layout->addStretchBand(400, 600);
        host.resize(size);
        // The host is never shown, so the layout has to be run by hand before the geometries are
        // read.
        layout->activate();
        QList<QRect> geometries;
        for (QLabel* label : labels)
            geometries << label->geometry();
        QCOMPARE(geometries, placed);
    }

    void textNeverSmallerThanReadable()
    {
        QWidget window;
        const int readable = readableTextPixels(&window);
        QFont font = window.font();
        // Together the two checks pin the smallest fitting pixel size: this one reaches the
        // height, within half a pixel, and the next smaller one does not.
        font.setPixelSize(readable);
        // About 4 mm capital height at the screen's resolution; one pixel less is not.
        const double capital = 4.0 / 25.4 * window.logicalDpiY();
        QVERIFY(QFontMetricsF(font).capHeight() >= capital - 0.5);
        font.setPixelSize(readable - 1);
        QVERIFY(QFontMetricsF(font).capHeight() < capital - 0.5);

        auto* small = new QLabel(&window);
        QFont eight = small->font();
        eight.setPointSize(8);
        small->setFont(eight);
        auto* heading = new QLabel(&window);
        setFontScale(heading, 1.5);
        font.setPixelSize(20);
        window.setFont(font);
        // Half of 20 is 10 pixels, below the readable size, so the minimum applies; it also lifts
        // the label with its own 8 point font. The heading keeps its factor of 1.5 on top of the
        // minimum.
        scaleFonts(&window, 0.5, readable);
        QCOMPARE(window.font().pixelSize(), readable);
        QCOMPARE(small->font().pixelSize(), readable);
        QCOMPARE(heading->font().pixelSize(), qRound(readable * 1.5));
        // The second call must start from the 20 pixels set above, not from the result of the
        // first: 20 * 2 = 40, and the heading 40 * 1.5 = 60.
        scaleFonts(&window, 2, readable);
        QCOMPARE(window.font().pixelSize(), 40);
        QCOMPARE(heading->font().pixelSize(), 60);
    }
};

// Widgets and fonts need the QApplication that this macro creates.
QTEST_MAIN(TestCommon)
#include "test_common.moc"
