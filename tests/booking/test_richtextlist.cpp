/*
 * Checks a list widget whose items are a markup template filled with named values, and the small
 * HTML dialect behind it. The first tests feed strings through placeholder substitution and
 * through the conversion to Qt rich text, then inspect plain text, character formats and colours.
 * The later ones build a RichTextList, mostly shown on screen, and compare its answers with those
 * of its inner QListView: row counts, heights, focus, paints and pixels. Slots ending in _data
 * supply the rows for the slot of the same name, and each test builds its own widgets, so no state
 * passes between tests apart from the default locale.
 */
#include "booking/minihtml.h"
#include "booking/recentmovements.h"
#include "booking/richtextlist.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The character format of the first occurrence of probe in the rendered markup.
QTextCharFormat formatOf(const QString& markup, const QString& probe)
{
    // Goes through a real QTextDocument, so what is tested is what Qt makes of the generated rich
    // text and not its exact wording.
    QTextDocument document;
    document.setHtml(miniHtmlToRichText(markup));
    const QTextCursor found = document.find(probe);
    // A probe that does not occur yields a format with no properties set.
    if (found.isNull())
        return {};
    // One position past the start of the match puts the cursor right behind the probe's first
    // character. For probe "-5" the format returned is that of the minus sign.
    QTextCursor cursor(&document);
    // charFormat() is the format of the character before the cursor.
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

// Values for one movement under the placeholder names of the movements template. Quantity and kind
// pass through the production markup helpers, so those two values carry tags, while the rest are
// plain text.
NamedValues movementValues(const QString& benutzer, double menge, int eingang)
{
    return {{"DATUMUHRZEIT", "14.12.2026 09:51:02"},
            {"BENUTZER", benutzer},
            {"ARTIKELNUMMER", "A-100"},
            {"LAGER", "Hauptlager"},
            {"REGAL", "R01-01"},
            {"MENGE", movementQuantityMarkup(menge)},
            {"ART", movementKindMarkup(eingang)}};
}

// Counts paint events of the widget it is installed on. For an item view that must be the
// viewport, because the rows are painted there and not on the view itself.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event travel on, so the widget still paints while being
        // counted.
        return false;
    }
};

} // namespace

class TestRichTextList : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The movement rows expect a decimal comma, as in "2,5", which
    // depends on this default locale and not on that of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void fillTemplate_data();
    void fillTemplate();
    void plainText_data();
    void plainText();
    void movementItem_data();
    void movementItem();
    void formats_data();
    void formats();
    void colours();
    void malformedMarkup_data();
    void malformedMarkup();
    void headerAndEmptyList();
    void itemHeights();
    void textSizingScalesAndFloors();
    void notATabStop();
    void refillDrawnOnce();
    void drawing();
};

void TestRichTextList::fillTemplate_data()
{
    QTest::addColumn<QString>("itemTemplate");
    QTest::addColumn<QString>("expected");
    QTest::addRow("Platzhalter") << "a<#X>b"
                                 << "a1b";
    QTest::addRow("Name ohne Wert") << "a<#Y>b"
                                    << "ab";
    QTest::addRow("Gross- und Kleinschreibung") << "<#x>"
                                                << "1";
    // Pins substitution to a single pass: the value of NESTED is itself "<#X>", and it must come
    // out as that text and not as "1". A value that happens to look like a placeholder is
    // therefore left alone.
    QTest::addRow("Wert wird nicht erneut ersetzt") << "<#NESTED>"
                                                    << "<#X>";
    QTest::addRow("offener Platzhalter") << "a<#X"
                                         << "a<#X";
    QTest::addRow("Tags bleiben") << "<b><#X></b>"
                                  << "<b>1</b>";
    QTest::addRow("leere Vorlage") << ""
                                   << "";
}

void TestRichTextList::fillTemplate()
{
    QFETCH(QString, itemTemplate);
    QFETCH(QString, expected);
    const NamedValues values{{"X", "1"}, {"NESTED", "<#X>"}};
    // The leading :: is required, since inside the class the plain name finds the test slot, which
    // takes no arguments and hides the free function.
    QCOMPARE(::fillTemplate(itemTemplate, values), expected);
}

void TestRichTextList::plainText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("expected");
    QTest::addRow("Fett") << "<b>a</b>b"
                          << "ab";
    QTest::addRow("Zeilenumbruch") << "a<br/>b<br>c<BR />d"
                                   << "a\nb\nc\nd";
    // Runs of spaces must survive, unlike in ordinary HTML: two spaces before the tag and one
    // inside it give three in a row, and the two trailing ones stay as well.
    QTest::addRow("Leerzeichen bleiben") << "a  <i> b</i>  "
                                         << "a   b  ";
    // Unknown tags vanish but the text between them stays.
    QTest::addRow("unbekannte Tags entfallen") << "<u2>x</u2><img src=\"y\"/>z"
                                               << "xz";
    // A "<" followed by a space or a digit does not start a tag and stays as text.
    QTest::addRow("einzelnes Kleiner-Zeichen") << "a < b<5"
                                               << "a < b<5";
    // Known entities are decoded, while an unknown one such as "&foo;" stays exactly as written.
    QTest::addRow("Entitaeten") << "x &amp; y &lt;b&gt; &foo;"
                                << "x & y <b> &foo;";
    QTest::addRow("Sonderzeichen im Text") << "Müller \"&\" 'ß'"
                                           << "Müller \"&\" 'ß'";
}

void TestRichTextList::plainText()
{
    QFETCH(QString, markup);
    QFETCH(QString, expected);
    RichTextList list;
    list.resize(400, 300);
    // The markup under test is the template itself, so an item without values is enough to run it
    // through the list.
    list.setItemTemplate(markup);
    list.addItem();
    QCOMPARE(list.itemPlainText(0), expected);
}

void TestRichTextList::movementItem_data()
{
    QTest::addColumn<QString>("benutzer");
    QTest::addColumn<double>("menge");
    QTest::addColumn<int>("eingang");
    QTest::addColumn<QString>("expected");
    const QString first =
        "14.12.2026 09:51:02 (MM)\nArtikel: A-100 Lager: Hauptlager Regal: R01-01\n";
    QTest::addRow("an Regalplatz") << "MM" << 5.0 << 1 << first + "Menge: 5 an Regalplatz";
    QTest::addRow("von Regalplatz") << "MM" << -5.0 << 2 << first + "Menge: -5 von Regalplatz";
    QTest::addRow("Dezimalzahl") << "MM" << 2.5 << 1 << first + "Menge: 2,5 an Regalplatz";
    // A quantity of zero gives empty markup, which leaves two adjacent spaces: the one after
    // "Menge:" and the one before the kind.
    QTest::addRow("Menge 0") << "MM" << 0.0 << 1 << first + "Menge:  an Regalplatz";
    // Kinds 1 and 2 have a text; 3 yields nothing, so the line ends in the space that separates
    // quantity and kind.
    QTest::addRow("andere Art") << "MM" << 3.0 << 3 << first + "Menge: 3 ";
    QTest::addRow("ohne Benutzer")
        << "" << 1.0 << 1
        << "14.12.2026 09:51:02 ()\nArtikel: A-100 Lager: Hauptlager Regal: R01-01\nMenge: 1 an "
           "Regalplatz";
}

void TestRichTextList::movementItem()
{
    QFETCH(QString, benutzer);
    QFETCH(double, menge);
    QFETCH(int, eingang);
    QFETCH(QString, expected);
    RichTextList list;
    list.resize(600, 300);
    list.setItemTemplate(recentMovementsTemplate());
    RichTextListItem& item = list.addItem();
    // Values are set after the item has joined the list, through the reference addItem() returned,
    // so the text read below must reflect later changes to an item.
    for (const auto& [name, value] : movementValues(benutzer, menge, eingang))
        item.setValue(name, value);
    QCOMPARE(list.itemPlainText(0), expected);
    // The value was stored as BENUTZER and is read in lower case: names match regardless of case.
    QCOMPARE(list.itemValue(0, "benutzer"), benutzer);
}

void TestRichTextList::formats_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<double>("pointSize"); // 0: the default size
    QTest::addColumn<QString>("colour");   // empty: the default colour

    // Nests the helpers' markup in a grey 8 point font. The rows using it expect "-5" in bold red
    // 12 point, the kind in italic green 10 point, and "rest" back at grey 8 point, which shows
    // that inner fonts end without closing the outer one.
    const QString menge = "<font size=\"8\" color=\"gcgray\">Menge: " + movementQuantityMarkup(-5) +
                          "<I> " + movementKindMarkup(1) + "<//>rest";
    QTest::addRow("fett") << "<b>x</b>y"
                          << "x" << true << false << 0.0 << "";
    QTest::addRow("nach fett") << "<b>x</b>y"
                               << "y" << false << false << 0.0 << "";
    QTest::addRow("kursiv gross") << "<I>x<//>y"
                                  << "x" << false << true << 0.0 << "";
    QTest::addRow("<//> schliesst kursiv") << "<I>x<//>y"
                                           << "y" << false << false << 0.0 << "";
    QTest::addRow("Schrift") << "<font size=\"8\" color=\"gcgray\">x</font>y"
                             << "x" << false << false << 8.0 << "#808080";
    QTest::addRow("nach Schrift") << "<font size=\"8\" color=\"gcgray\">x</font>y"
                                  << "y" << false << false << 0.0 << "";
    QTest::addRow("verschachtelt") << "<font size=\"12\" color=\"gcblue\">a<b>x</b></font>"
                                   << "x" << true << false << 12.0 << "#0000ff";
    QTest::addRow("Farbname gross") << "<font color=\"GCTEAL\">x</font>"
                                    << "x" << false << false << 0.0 << "#008080";
    QTest::addRow("Menge negativ") << menge << "-5" << true << false << 12.0 << "#ff0000";
    QTest::addRow("Art") << menge << "an R" << false << true << 10.0 << "#008000";
    QTest::addRow("nach Art") << menge << "rest" << false << false << 8.0 << "#808080";
    // Tags may overlap: </b> ends bold although <i> was opened later and is still open, so "y" is
    // italic but no longer bold.
    QTest::addRow("ueberkreuzt") << "<b><i>x</b>y</i>z"
                                 << "y" << false << true << 0.0 << "";
    QTest::addRow("nach ueberkreuzt") << "<b><i>x</b>y</i>z"
                                      << "z" << false << false << 0.0 << "";
    // Closing tags with nothing open are ignored and must not disturb the text that follows.
    QTest::addRow("Schliessen ohne Oeffnen") << "</b></font><//>x"
                                             << "x" << false << false << 0.0 << "";
    // A font tag that names just a size keeps the colour of the enclosing font.
    QTest::addRow("Groesse ohne Farbe erbt Farbe")
        << "<font color=\"gcred\"><font size=\"9\">x</font></font>"
        << "x" << false << false << 9.0 << "#ff0000";
}

void TestRichTextList::formats()
{
    QFETCH(QString, markup);
    QFETCH(QString, probe);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(double, pointSize);
    QFETCH(QString, colour);

    QTextDocument plain;
    // The format of an untouched document serves as the reference for rows whose size is 0.
    const QTextCharFormat defaults = QTextCursor(&plain).charFormat();
    const QTextCharFormat format = formatOf(markup, probe);
    QCOMPARE(format.fontWeight() >= QFont::Bold, bold);
    QCOMPARE(format.fontItalic(), italic);
    if (pointSize > 0)
        QCOMPARE(format.fontPointSize(), pointSize);
    else
        QCOMPARE(format.fontPointSize(), defaults.fontPointSize());
    // Without a colour the property must be absent, not merely black, so that the text takes
    // whatever default colour it is drawn with.
    if (colour.isEmpty())
        QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
    else
        QCOMPARE(format.foreground().color().name(), colour);
}

void TestRichTextList::colours()
{
    const QStringList names{"gcgray", "gcblue", "gcorange", "gcTeal", "gcred", "gcgreen"};
    QSet<QRgb> distinct;
    QString markup;
    for (const QString& name : names) {
        const QColor colour = miniHtmlColor(name);
        QVERIFY2(colour.isValid(), qPrintable(name));
        QCOMPARE(miniHtmlColor(name.toUpper()), colour);
        distinct.insert(colour.rgb());
        markup += QStringLiteral("<font color=\"%1\">%1</font>").arg(name);
    }
    // A set drops duplicates, so equal sizes prove that no two names share a colour.
    QCOMPARE(distinct.size(), names.size());
    QVERIFY(!miniHtmlColor("gcnosuchcolour").isValid());

    // Each colour reaches the rich text that is drawn.
    const QString richText = miniHtmlToRichText(markup);
    // The search text has no space after the colon, so this check depends on the exact style
    // syntax that miniHtmlToRichText() writes.
    for (const QString& name : names)
        QVERIFY2(richText.contains("color:" + miniHtmlColor(name).name()), qPrintable(name));
    QVERIFY(miniHtmlToRichText("<font size=\"12\">x</font>").contains("font-size:12pt"));
}

// Broken input with no prescribed rendering. The test asks that each row can be converted,
// measured and painted, and that it gives non-empty HTML and a positive height even where little
// or no text remains.
void TestRichTextList::malformedMarkup_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addRow("nur <") << "<";
    QTest::addRow("offener Tag") << "<b";
    QTest::addRow("offene Schrift") << "<font color='gcred'";
    QTest::addRow("leerer Tag") << "<>x</>";
    QTest::addRow("Tag-Folge") << "<<<>>>";
    QTest::addRow("leere Attribute") << "<font size= color=>x</font>";
    QTest::addRow("Attribut ohne Ende") << "<font size=\"12>x";
    QTest::addRow("riesige Schrift") << "<font size=\"99999999\">x</font>";
    QTest::addRow("negative Schrift") << "<font size=\"-4\">x</font>";
    QTest::addRow("nur Gleichheitszeichen") << "<font = = =>x";
    QTest::addRow("viele Schliessungen") << "<//><//></b></i></font></font><//>x";
    // 200 repetitions of three tags leave 600 elements open at the end of the input.
    QTest::addRow("nie geschlossen") << QString("<b><i><font size=\"8\">").repeated(200) + "x";
    QTest::addRow("Entitaet am Ende") << "&";
    QTest::addRow("Platzhalter offen") << "<#";
    // The null character is appended as a QChar because a string literal would end at it, and the
    // "c" behind it would be lost.
    QTest::addRow("Steuerzeichen") << QString("a\r\n\tb") + QChar(0) + "c";
}

void TestRichTextList::malformedMarkup()
{
    QFETCH(QString, markup);
    RichTextList list;
    list.resize(300, 200);
    list.setItemTemplate(markup);
    list.addItem();
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QVERIFY(!list.itemHtml(0).isEmpty());
    list.itemPlainText(0);
    QVERIFY(list.itemHeight(0) > 0);
    // Renders the widget at once, so the markup also passes through the painting code.
    list.grab();
}

void TestRichTextList::headerAndEmptyList()
{
    RichTextList list;
    list.resize(300, 200);
    list.setHeaderText("Letzte Bewegungen");
    list.setHeaderFontSize(16);
    QCOMPARE(list.headerText(), "Letzte Bewegungen");
    QCOMPARE(list.headerFontSize(), 16);
    QCOMPARE(list.itemCount(), 0);
    QCOMPARE(list.listView()->model()->rowCount(), 0);

    list.setItemTemplate("<#A>");
    list.addItem().setValue("A", "x");
    list.addItem().setValue("A", "y");
    QCOMPARE(list.listView()->model()->rowCount(), 2);
    // Clearing removes the items from the list and its model together but leaves the header text
    // as it was.
    list.clearItems();
    QCOMPARE(list.itemCount(), 0);
    QCOMPARE(list.listView()->model()->rowCount(), 0);
    QCOMPARE(list.headerText(), "Letzte Bewegungen");
}

void TestRichTextList::itemHeights()
{
    RichTextList list;
    list.resize(400, 400);
    list.setItemTemplate("<#A>");
    list.addItem().setValue("A", "eine Zeile");
    list.addItem().setValue("A", "erste<br/>zweite<br/>dritte");
    list.addItem().setValue("A", "<font size=\"30\">gross</font>");
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Three lines are compared with twice one line, not three times, because spacing around the
    // text counts once per item. With 20 pixel lines and 8 pixels of spacing, the heights are 28
    // and 68: more than 56, but less than 84.
    QVERIFY(list.itemHeight(1) > 2 * list.itemHeight(0));
    QVERIFY(list.itemHeight(2) > list.itemHeight(0));
    // The view lays its rows out with the same heights.
    QListView* view = list.listView();
    // The view may lay out its rows later, from the event loop, hence the retry. Once it has
    // succeeded, the next line can compare directly.
    QTRY_COMPARE(view->visualRect(view->model()->index(1, 0)).height(), list.itemHeight(1));
    QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), list.itemHeight(0));

    // A changed value changes the height.
    list.item(0).setValue("A", "a<br/>b<br/>c");
    // itemHeight() must reflect the new value immediately, whereas the view gets time to catch up.
    QCOMPARE(list.itemHeight(0), list.itemHeight(1));
    QTRY_COMPARE(view->visualRect(view->model()->index(0, 0)).height(), list.itemHeight(1));
}

void TestRichTextList::textSizingScalesAndFloors()
{
    RichTextList list;
    list.resize(400, 400);
    list.setItemTemplate("<font size=\"8\"><#A></font>");
    list.addItem().setValue("A", "Menge");
    list.setHeaderFontSize(16);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Height at the template's own 8 points, the base for the comparison below.
    const int designed = list.itemHeight(0);
    // Twice the window's size: twice the text, the header's too.
    list.setTextSizing(2, 0);
    const int twice = list.itemHeight(0);
    // The factor is 1.5 and not 2 to leave room for parts of the height that do not grow with the
    // text. Multiplying before dividing matters for integers, as 3 / 2 alone would be 1.
    QVERIFY2(twice > designed * 3 / 2,
             qPrintable(QStringLiteral("%1, %2").arg(designed).arg(twice)));
    // The header is 16 points, doubled to 32. An unnamed findChild() returns the first matching
    // child, so this relies on the header coming before the list's other child widgets.
    QCOMPARE(list.findChild<QWidget*>()->font().pointSizeF(), 32.0);
    // At the design's size the 8 points are lifted to what is readable.
    list.setTextSizing(1, 16);
    // The second argument is a minimum size: 8 points at scale 1 are raised to 16, the same as 8
    // points doubled, so the heights must match exactly. The header already has 16 points and
    // stays there.
    QCOMPARE(list.itemHeight(0), twice);
    QCOMPARE(list.findChild<QWidget*>()->font().pointSizeF(), 16.0);
}

void TestRichTextList::notATabStop()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    // Created between the two line edits, the list sits between them in the tab order, so Tab
    // would stop here if it accepted focus.
    auto* list = new RichTextList(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(list);
    layout->addWidget(after);
    list->setItemTemplate("<#A>");
    list->addItem().setValue("A", "x");
    window.resize(300, 400);
    window.show();
    // Keyboard focus needs an active window; being exposed is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // List, view and viewport are separate widgets with their own focus policies, so all three are
    // checked.
    QCOMPARE(list->focusPolicy(), Qt::NoFocus);
    QCOMPARE(list->listView()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(list->listView()->viewport()->focusPolicy(), Qt::NoFocus);

    before->setFocus();
    QTRY_VERIFY(before->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(after->hasFocus());

    // A click on an item selects it and leaves the focus where it was.
    QListView* view = list->listView();
    const QRect itemRect = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, itemRect.center());
    QVERIFY(view->selectionModel()->isRowSelected(0, {}));
    QVERIFY(after->hasFocus());
}

void TestRichTextList::refillDrawnOnce()
{
    RichTextList list;
    list.resize(400, 400);
    list.setItemTemplate("<#A>");
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Works off paints still pending from showing the window, so that they are not counted later.
    QCoreApplication::processEvents();

    PaintCounter counter;
    list.listView()->viewport()->installEventFilter(&counter);
    QAbstractItemModel* model = list.listView()->model();
    // The spies are set up before the bracket opens, so signals from clearing and adding would be
    // recorded too.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);

    list.beginUpdate();
    list.beginUpdate(); // nested brackets end with the outermost
    list.clearItems();
    list.setHeaderText("Letzte Bewegungen");
    for (int i = 0; i < 50; ++i) {
        list.addItem().setValue("A", QString::number(i));
        // Requests a repaint and runs the event loop for every item, giving a premature paint
        // every chance to happen while the bracket is open.
        list.update();
        QCoreApplication::processEvents();
    }
    // Closes the inner bracket; one is still open, so there must be no paint yet.
    list.endUpdate();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    list.endUpdate();

    // Fifty added items and the clearing collapse into one model reset with no insert signals. The
    // counts are read without running the event loop, so the reset has to come from within
    // endUpdate().
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(layouts.count(), 0);
    QTRY_VERIFY(counter.paints > 0);
    QCOMPARE(list.itemCount(), 50);
    QCOMPARE(model->rowCount(), 50);
    QCOMPARE(list.itemPlainText(49), "49");
}

void TestRichTextList::drawing()
{
    RichTextList list;
    list.resize(400, 300);
    list.setHeaderText("Letzte Bewegungen");
    list.setItemTemplate("<#A>");
    list.addItem().setValue("A", "erste");
    list.addItem().setValue("A", "zweite");
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QListView* view = list.listView();
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select);

    const QImage image = list.grab().toImage();
    // The corner pixel belongs to the frame, and two pixels further in lies the header's
    // background.
    QCOMPARE(image.pixelColor(0, 0), QColor(0xB2, 0xB2, 0xB2));
    QCOMPARE(image.pixelColor(2, 2), QColor(0xF9, 0xF9, 0xF9));

    // visualRect() is relative to the viewport but the image covers the whole list, so the item
    // rectangles are shifted by the viewport's position.
    const QPoint origin = view->viewport()->mapTo(&list, QPoint(0, 0));
    const QRect first = view->visualRect(view->model()->index(0, 0)).translated(origin);
    const QRect second = view->visualRect(view->model()->index(1, 0)).translated(origin);
    // QRect::bottom() is the last pixel row inside the rectangle, so the separator line is part of
    // the item's own height.
    QCOMPARE(image.pixelColor(first.left() + 2, first.bottom()), QColor(0xC8, 0xC7, 0xCC));
    // The second item was selected above, so this is the selection background, sampled near the
    // corner.
    QCOMPARE(image.pixelColor(second.left() + 2, second.top() + 2), QColor(0xD9, 0xD9, 0xD9));
    // The scroll bar must show even with just two one-line items.
    QVERIFY(view->verticalScrollBar()->isVisible());
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestRichTextList)
#include "test_richtextlist.moc"
