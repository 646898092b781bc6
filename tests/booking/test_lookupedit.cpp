/*
 * Checks a line edit that offers a filtered list while one types, and a quantity field that takes
 * whole numbers, by sending them keys, clicks, pastes and key events with set times. Each data row
 * gets a new window with a LookupEdit and a plain line edit below it; the quantity cases add a
 * QuantityEdit to that window. Selections and Return keys that reach the key handler go into one
 * event log, so a case can compare what happened and in which order. The typing helpers send to
 * the focused widget, so the window must be active and the focus left by one step decides where
 * the next one types.
 */
#include "booking/lookupedit.h"
#include "booking/quantityedit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Keys go to whatever has the focus, as a keyboard's or a scanner's do.
QWidget* focused()
{
    return QApplication::focusWidget();
}

void typeText(const QString& text)
{
    // The focus is read again for each character, so if it moves during the text, the rest goes to
    // the new field. The key code is unknown and the character itself carries the input.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, focused(), Qt::Key_unknown, c, Qt::NoModifier);
}

void press(Qt::Key key)
{
    QTest::keyClick(focused(), key);
}

// Keys through the window to its focus widget, stamped as the window system stamps them:
// `gapMs` apart ("\r" is Return). A gap of 0 sends them without a time, as the program would.
void sendStamped(QWidget* window, const QString& keys, int gapMs)
{
    // Runs on across calls, with a pause of 1000 ms before each, so two calls don't look like one
    // run of keys. With a gap of 8 the first call stamps its keys 51008, 51016 and so on.
    static quint64 timestamp = 50000;
    timestamp += 1000;
    for (QChar c : keys) {
        timestamp += gapMs;
        const bool isReturn = c == QLatin1Char('\r');
        const int key = isReturn ? int(Qt::Key_Return) : int(Qt::Key_unknown);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, QString(c));
            event.setTimestamp(gapMs > 0 ? timestamp : 0);
            QCoreApplication::sendEvent(window->windowHandle(), &event);
        }
    }
}

} // namespace

class TestLookupEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entriesStaySortedPairedAndUnique();
    void listFollowsTheTyping_data();
    void listFollowsTheTyping();
    void keysSteerTheList_data();
    void keysSteerTheList();
    void clickChoosesAndTheFieldKeepsTheFocus();
    void returnWithoutListKillsTheFocusUnlessConsumed();
    void disabledLookupOpensNoList();
    void quantityField_data();
    void quantityField();
    void quantityPasteAndProgramText();
    void quantityRefusesAScan_data();
    void quantityRefusesAScan();
    void enteringSelectsTheWholeText();
    void leadingWholeNumber_data();
    void leadingWholeNumber();

private:
    QWidget* m_window = nullptr;
    LookupEdit* m_edit = nullptr;
    QLineEdit* m_other = nullptr;
    QStringList m_events;
};

void TestLookupEdit::init()
{
    m_window = new QWidget;
    auto* layout = new QVBoxLayout(m_window);
    m_edit = new LookupEdit(m_window);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_other = new QLineEdit(m_window);
    layout->addWidget(m_edit);
    layout->addWidget(m_other);
    layout->addStretch();
    m_window->resize(300, 400);
    m_window->show();
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_edit->setFocus();
    QCOMPARE(focused(), m_edit);
    // The log outlives the row, as the test object does, so entries of the row before have to go.
    m_events.clear();
    connect(m_edit, &LookupEdit::lookupSelected, this,
            [this](const QString& value) { m_events << QStringLiteral("select ") + value; });
    // The key comes by reference, so a handler can consume it; this one just records Return and
    // passes it on.
    m_edit->setKeyDownHandler([this](int& key) {
        if (LookupEdit::isReturn(key))
            m_events << QStringLiteral("keydown Return");
    });
}

void TestLookupEdit::cleanup()
{
    // Deletes m_edit and m_other as children. A QuantityEdit on a test's stack is a child as well,
    // but it's gone by now: it left the window when the test function returned.
    delete m_window;
}

void TestLookupEdit::entriesStaySortedPairedAndUnique()
{
    m_edit->addLookup(QStringLiteral("b-2;Zwei"), QStringLiteral("b-2"));
    m_edit->addLookup(QStringLiteral("A-1;Eins"), QStringLiteral("A-1"));
    m_edit->addLookup(QStringLiteral("Ölkanne"));
    m_edit->addLookup(QStringLiteral("a-3;Drei"), QStringLiteral("a-3"));
    // The text is already there, so the second pair is dropped and A-1 keeps its first value.
    m_edit->addLookup(QStringLiteral("A-1;Eins"), QStringLiteral("anders"));
    QCOMPARE(m_edit->lookupItems(),
             (QStringList{"A-1;Eins", "a-3;Drei", "b-2;Zwei", QStringLiteral("Ölkanne")}));
    QCOMPARE(m_edit->lookupValue(QStringLiteral("b-2;Zwei")), QStringLiteral("b-2"));
    QCOMPARE(m_edit->lookupValue(QStringLiteral("A-1;Eins")), QStringLiteral("A-1"));
    QCOMPARE(m_edit->lookupValue(QStringLiteral("Ölkanne")), QStringLiteral("Ölkanne"));
    m_edit->clearLookup();
    QVERIFY(m_edit->lookupItems().isEmpty());
}

void TestLookupEdit::listFollowsTheTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::addRow("ein Zeichen, überall enthalten")
        << "1" << QStringList{"R01", "R10", "R11", "R12", "X-1", QStringLiteral("ÖL-1")};
    // "r1" matches R10, R11 and R12 regardless of case, but not R01, where the two characters
    // aren't adjacent.
    QTest::addRow("Groß und klein") << "r1" << QStringList{"R10", "R11", "R12"};
    QTest::addRow("Umlaut klein findet groß") << QStringLiteral("ö") << QStringList{"ÖL-1"};
    QTest::addRow("nichts passt") << "Q" << QStringList{};
}

void TestLookupEdit::listFollowsTheTyping()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    for (const char* entry : {"R12", "R01", "X-1", "R10", "R11", "ÖL-1"})
        m_edit->addLookup(QString::fromUtf8(entry));
    // Limits the visible rows, not the matches: "1" finds six entries, of which three show at a
    // time.
    m_edit->setDisplayCount(3);
    typeText(typed);
    QCOMPARE(m_edit->shownEntries(), shown);
    QCOMPARE(m_edit->lookupListShown(), !shown.isEmpty());
    QCOMPARE(focused(), m_edit);
    if (!shown.isEmpty()) {
        QCOMPARE(m_edit->highlightedEntry(), shown.first());
        // DisplayCount rows, fewer when fewer match.
        const int rows = std::min<int>(3, int(shown.size()));
        QListWidget* list = m_edit->lookupList();
        QCOMPARE(list->viewport()->height() / list->sizeHintForRow(0), rows);
    }
    // Emptied, the list closes.
    m_edit->selectAll();
    press(Qt::Key_Backspace);
    QVERIFY(!m_edit->lookupListShown());
}

void TestLookupEdit::keysSteerTheList_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("listOpen");
    QTest::addColumn<bool>("hasFocus");
    QTest::addRow("Return wählt den ersten")
        << QList<int>{Qt::Key_Return} << "a1" << QStringList{"select a1"} << false << true;
    // Typing highlights the first entry, so the path is a1, a2, a3, then back to a2.
    QTest::addRow("Ab, Ab, Auf, Return")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return} << "a2"
        << QStringList{"select a2"} << false << true;
    // Two steps down reach a3; the third has nowhere to go and doesn't wrap round to a1.
    QTest::addRow("Ab über das Ende hinaus")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "a3"
        << QStringList{"select a3"} << false << true;
    QTest::addRow("Escape schließt")
        << QList<int>{Qt::Key_Escape} << "A" << QStringList{} << false << true;
    // The first Return is spent on the list and doesn't reach the key handler. With the list
    // closed, the second one does, and the focus goes.
    QTest::addRow("zweites Return geht weiter")
        << QList<int>{Qt::Key_Return, Qt::Key_Return} << "a1"
        << QStringList{"select a1", "keydown Return"} << false << false;
}

void TestLookupEdit::keysSteerTheList()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, text);
    QFETCH(QStringList, events);
    QFETCH(bool, listOpen);
    QFETCH(bool, hasFocus);
    m_edit->addLookup(QStringLiteral("A-1 Eins"), QStringLiteral("a1"));
    m_edit->addLookup(QStringLiteral("A-2 Zwei"), QStringLiteral("a2"));
    m_edit->addLookup(QStringLiteral("A-3 Drei"), QStringLiteral("a3"));
    typeText(QStringLiteral("A"));
    QVERIFY(m_edit->lookupListShown());
    for (int key : keys)
        QTest::keyClick(m_edit, Qt::Key(key));
    QCOMPARE(m_edit->text(), text);
    QCOMPARE(m_events, events);
    QCOMPARE(m_edit->lookupListShown(), listOpen);
    QCOMPARE(m_edit->hasFocus(), hasFocus);
}

void TestLookupEdit::clickChoosesAndTheFieldKeepsTheFocus()
{
    m_edit->addLookup(QStringLiteral("A-1 Eins"), QStringLiteral("a1"));
    m_edit->addLookup(QStringLiteral("A-2 Zwei"), QStringLiteral("a2"));
    typeText(QStringLiteral("a-"));
    QListWidget* list = m_edit->lookupList();
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->focusPolicy(), Qt::NoFocus);
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(m_edit->text(), QStringLiteral("a2"));
    QCOMPARE(m_events, QStringList{"select a2"});
    QVERIFY(!m_edit->lookupListShown());
    QCOMPARE(focused(), m_edit);
}

void TestLookupEdit::returnWithoutListKillsTheFocusUnlessConsumed()
{
    typeText(QStringLiteral("xyz"));
    press(Qt::Key_Return);
    QCOMPARE(m_events, QStringList{"keydown Return"});
    QVERIFY(!focused());

    // Setting key to 0 marks the key as consumed, so the field keeps the focus that it gave up
    // under the logging handler.
    m_edit->setKeyDownHandler([](int& key) {
        if (LookupEdit::isReturn(key))
            key = 0;
    });
    m_edit->setFocus();
    press(Qt::Key_Return);
    QCOMPARE(focused(), m_edit);
}

void TestLookupEdit::disabledLookupOpensNoList()
{
    m_edit->addLookup(QStringLiteral("A-1"));
    m_edit->setLookupEnabled(false);
    typeText(QStringLiteral("A"));
    QVERIFY(!m_edit->lookupListShown());
    // Return goes on to the key handler at once.
    press(Qt::Key_Return);
    QCOMPARE(m_events, QStringList{"keydown Return"});

    // Switching it off closes an open list.
    m_edit->setLookupEnabled(true);
    m_edit->setFocus();
    typeText(QStringLiteral("-"));
    QVERIFY(m_edit->lookupListShown());
    m_edit->setLookupEnabled(false);
    QVERIFY(!m_edit->lookupListShown());
}

void TestLookupEdit::quantityField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addRow("Ziffern ersetzen die 0") << "12"
                                            << "12";
    QTest::addRow("Buchstaben und Zeichen fallen weg") << "1a-2,5 "
                                                       << "125";
    QTest::addRow("neun Ziffern") << "123456789"
                                  << "123456789";
    QTest::addRow("die zehnte Ziffer nicht") << "1234567890"
                                             << "123456789";
    QTest::addRow("führende Nullen") << "007"
                                     << "7";
}

void TestLookupEdit::quantityField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QuantityEdit edit(m_window);
    m_window->layout()->addWidget(&edit);
    QCOMPARE(edit.text(), QStringLiteral("0"));
    edit.show();
    edit.setFocus();
    QCOMPARE(focused(), &edit);
    // Removes the selection made on entering and puts the cursor behind the "0". Typing 12 would
    // then read "012", so the field has to drop the leading 0 itself; with the selection left, the
    // digits would simply replace it.
    edit.end(false);
    typeText(typed);
    QCOMPARE(edit.text(), shown);
    QVERIFY(!edit.lookupListShown());

    // Emptied, it shows "0" selected, so the next digit replaces it.
    edit.selectAll();
    press(Qt::Key_Delete);
    QCOMPARE(edit.text(), QStringLiteral("0"));
    typeText(QStringLiteral("4"));
    QCOMPARE(edit.text(), QStringLiteral("4"));
}

void TestLookupEdit::quantityPasteAndProgramText()
{
    QuantityEdit edit(m_window);
    m_window->layout()->addWidget(&edit);
    edit.show();
    edit.setFocus();
    edit.selectAll();
    QApplication::clipboard()->setText(QStringLiteral("12 Stück"));
    edit.paste();
    // A paste is taken whole or not at all: "12 Stück" leaves the text as it was, whereas typed
    // characters are filtered one by one.
    QCOMPARE(edit.text(), QStringLiteral("0"));
    QApplication::clipboard()->setText(QStringLiteral("4711"));
    edit.selectAll();
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("4711"));
    QApplication::clipboard()->setText(QStringLiteral("99999999999"));
    edit.selectAll();
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("4711"));

    for (const char* text : {"2,5", "-3", "", "1234567890", "abc"}) {
        // Starting from 7 proves that the "0" comes from the second setText. Text set by the
        // program that isn't a whole number of one to nine digits turns into "0", even "2,5",
        // which isn't cut to 2.
        edit.setText(QStringLiteral("7"));
        edit.setText(QString::fromLatin1(text));
        QCOMPARE(edit.text(), QStringLiteral("0"));
    }
    edit.setText(QStringLiteral("12"));
    QCOMPARE(edit.text(), QStringLiteral("12"));
}

void TestLookupEdit::quantityRefusesAScan_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");
    // At 8 ms a key the input counts as a scan, and one with a character that isn't a digit is
    // refused as a whole.
    QTest::addRow("Artikelnummer gescannt") << "A-10004\r" << 8 << "0" << true;
    QTest::addRow("Buchstabe nur am Anfang") << "A12\r" << 8 << "0" << true;
    // The digits arrive before the A does, so the refusal must also discard what came in ahead of
    // the letter.
    QTest::addRow("Buchstabe am Ende") << "12A\r" << 8 << "0" << true;
    // Digits alone don't make a quantity: thirteen are more than the nine allowed, and at scanner
    // speed they're refused, not cut.
    QTest::addRow("EAN mit 13 Ziffern") << "4006381333931\r" << 8 << "0" << true;
    QTest::addRow("Menge gescannt") << "12\r" << 8 << "12" << false;
    QTest::addRow("von Hand mit Buchstaben") << "1a2-\r" << 150 << "12" << false;
    QTest::addRow("knapp langsamer als ein Scanner") << "1a2\r" << 31 << "12" << false;
    // Without a time the speed can't be judged, so the keys count as typed.
    QTest::addRow("ohne Zeitstempel") << "A-1\r" << 0 << "1" << false;
}

void TestLookupEdit::quantityRefusesAScan()
{
    QFETCH(QString, keys);
    QFETCH(int, gapMs);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    QuantityEdit edit(m_window);
    m_window->layout()->addWidget(&edit);
    edit.show();
    edit.setFocus();
    int refusals = 0;
    // Runs inside the signal, so it proves that the field is already reset when listeners hear of
    // the refusal. A failed QCOMPARE leaves just the lambda, but the case is still marked as
    // failed.
    connect(&edit, &QuantityEdit::scanRefused, this, [&] {
        ++refusals;
        // As the view does: the refusal shows, then the field has the focus again.
        QCOMPARE(edit.text(), QStringLiteral("0"));
        QCOMPARE(edit.selectedText(), QStringLiteral("0"));
    });
    sendStamped(m_window, keys, gapMs);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(refusals, refused ? 1 : 0);
    // The refused scan's Return went with it: the field keeps the focus for the next try.
    // A Return that was not refused ends the typing as in any field of the chain.
    QCOMPARE(edit.hasFocus(), refused);
    if (refused) {
        // The "0" is still selected, so 7 replaces it. That a lone digit at scanner speed is
        // accepted shows that nothing is left over from the refused scan.
        sendStamped(m_window, QStringLiteral("7\r"), 8);
        QCOMPARE(edit.text(), QStringLiteral("7"));
        QCOMPARE(refusals, 1);
    }
}

void TestLookupEdit::enteringSelectsTheWholeText()
{
    m_edit->setText(QStringLiteral("A-99999"));
    m_other->setFocus();
    // A tap, a finger that moves a little while it taps included: the scan replaces the text.
    const QPoint middle = m_edit->rect().center();
    // The press brings the focus and would normally set a cursor, and the move of 6 pixels could
    // select a part of the text. Both must leave the whole text selected.
    QTest::mousePress(m_edit, Qt::LeftButton, {}, middle);
    QTest::mouseMove(m_edit, middle + QPoint(6, 1));
    QTest::mouseRelease(m_edit, Qt::LeftButton, {}, middle + QPoint(6, 1));
    QCOMPARE(focused(), m_edit);
    QCOMPARE(m_edit->selectedText(), QStringLiteral("A-99999"));
    typeText(QStringLiteral("A-10003"));
    QCOMPARE(m_edit->text(), QStringLiteral("A-10003"));

    // Once the field has the focus, a tap places the cursor as in any edit.
    QTest::mouseClick(m_edit, Qt::LeftButton, {}, QPoint(2, middle.y()));
    QVERIFY(!m_edit->hasSelectedText());
    QCOMPARE(m_edit->cursorPosition(), 0);

    // Entered by the program or by Tab, the same.
    m_other->setFocus();
    m_edit->setFocus(Qt::OtherFocusReason);
    QCOMPARE(m_edit->selectedText(), QStringLiteral("A-10003"));
    QTest::keyClick(m_edit, Qt::Key_Tab);
    QTest::keyClick(m_other, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), m_edit);
    QCOMPARE(m_edit->selectedText(), QStringLiteral("A-10003"));
}

void TestLookupEdit::leadingWholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::addRow("ganze Zahl") << "12" << qint64(12);
    QTest::addRow("Komma") << "2,5" << qint64(2);
    QTest::addRow("leer") << "" << qint64(0);
    QTest::addRow("Blanks und Vorzeichen") << "  -7x" << qint64(-7);
    // Reading stops at the first character that isn't a digit, so an exponent isn't applied: 1E20
    // gives 1, as 2,5 gives 2.
    QTest::addRow("Exponent") << "1E20" << qint64(1);
    // Too many digits for 64 bits end at the largest value instead of overflowing.
    QTest::addRow("zu groß") << "99999999999999999999" << std::numeric_limits<qint64>::max();
}

void TestLookupEdit::leadingWholeNumber()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    // The leading :: names the free function; without it the member of the same name would be
    // found.
    QCOMPARE(::leadingWholeNumber(text), value);
}

QTEST_MAIN(TestLookupEdit)
#include "test_lookupedit.moc"
