/*
 * An edit field that offers matching entries in a list below or above it while the user types. An
 * edit first emits typing(), whose handlers may refill the entries, and then updateList() filters
 * them and shows the list. The rows of the list lead through m_shown to m_entries, so m_shown is
 * valid only as long as the entries stay unchanged. Keys arrive at the field, which steers the
 * open list itself. The focus and mouse events together decide whether the field was newly
 * entered, which selects its text, or merely got the focus back.
 */
#include "booking/lookupedit.h"

#include "common/dialogs.h"
#include "common/errors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

LookupEdit::LookupEdit(QWidget* parent) : QLineEdit(parent)
{
    // textEdited comes only from the user's edits, not from setText(), so text set by the program
    // or by choose() opens no list.
    connect(this, &QLineEdit::textEdited, this, &LookupEdit::onTextEdited);
}

LookupEdit::~LookupEdit()
{
    // The list is a child of the window, not of this field, so it has to be deleted here. If the
    // window went first, the QPointer is null and the delete does nothing.
    delete m_list.data();
}

void LookupEdit::clearLookup()
{
    // The indices in m_shown lose their entries here, so the list must not stay open for a choice.
    m_entries.clear();
    closeList();
}

void LookupEdit::addLookup(const QString& display, const QString& value)
{
    auto less = [](const QString& text, const Entry& entry) {
        return text.compare(entry.display, Qt::CaseInsensitive) < 0;
    };
    auto lessEntry = [](const Entry& entry, const QString& text) {
        return entry.display.compare(text, Qt::CaseInsensitive) < 0;
    };
    // Entries equal but for case stay apart, in the order they came.
    const auto from = std::lower_bound(m_entries.begin(), m_entries.end(), display, lessEntry);
    // from and to enclose the entries equal but for case. With "abc" present, "ABC" is added after
    // it, while a second "abc" is dropped and the first one's value stays.
    const auto to = std::upper_bound(from, m_entries.end(), display, less);
    if (std::any_of(from, to, [&](const Entry& entry) { return entry.display == display; }))
        return;
    m_entries.insert(to, Entry{display, value.isEmpty() ? display : value});
}

QStringList LookupEdit::lookupItems() const
{
    QStringList items;
    items.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        items << entry.display;
    return items;
}

QString LookupEdit::lookupValue(const QString& display) const
{
    // Unlike sorting and filtering, this comparison respects case, since entries may differ in
    // case alone.
    for (const Entry& entry : m_entries) {
        if (entry.display == display)
            return entry.value;
    }
    return QString();
}

void LookupEdit::setLookupEnabled(bool enabled)
{
    m_lookupEnabled = enabled;
    if (!enabled)
        closeList();
}

bool LookupEdit::lookupListShown() const
{
    return m_list && m_list->isVisible();
}

QStringList LookupEdit::shownEntries() const
{
    QStringList entries;
    if (!lookupListShown())
        return entries;
    for (int index : m_shown)
        entries << m_entries.at(index).display;
    return entries;
}

QString LookupEdit::highlightedEntry() const
{
    if (!lookupListShown() || !m_list->currentItem())
        return QString();
    return m_list->currentItem()->text();
}

void LookupEdit::onTextEdited()
{
    // The typing handler (a search) fills the lists before the list is shown.
    emit typing();
    updateList();
}

void LookupEdit::updateList()
{
    const QString typed = text();
    // An empty text closes the list even if the minimum length is 0. With a minimum of 3, "ab"
    // closes it and "abc" filters. Without the focus no list opens, as the keys that steer it
    // would not arrive here.
    if (!m_lookupEnabled || typed.isEmpty() || typed.size() < m_numChars || !hasFocus() ||
        (m_suppressed && m_suppressed())) {
        closeList();
        return;
    }
    // Filled in the order of m_entries, so row n of the list is always entry m_shown[n]; choose()
    // relies on that.
    m_shown.clear();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).display.contains(typed, Qt::CaseInsensitive))
            m_shown.append(int(i));
    }
    if (m_shown.isEmpty()) {
        closeList();
        return;
    }

    QWidget* host = window();
    // The list is a child of the window because a child of the field would be clipped to the
    // field's area. When the field has moved to another window, the list is made anew there.
    if (!m_list || m_list->parentWidget() != host) {
        delete m_list.data();
        m_list = new QListWidget(host);
        m_list->setObjectName(objectName() + QStringLiteral("Lookup"));
        // Never takes the focus: keys keep going to the field.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->viewport()->setFocusPolicy(Qt::NoFocus);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setUniformItemSizes(true);
        connect(m_list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    }
    m_list->clear();
    for (int index : m_shown)
        m_list->addItem(m_entries.at(index).display);
    // The first match is highlighted at once, so Return takes it without an arrow key.
    m_list->setCurrentRow(0);
    // Limits the height, not the contents: of 25 matches with a display count of 10, ten are
    // visible and the rest are reached by scrolling.
    placeList(int(std::min<qsizetype>(m_shown.size(), m_displayCount)));
    m_list->show();
    m_list->raise();
}

void LookupEdit::placeList(int rows)
{
    QWidget* host = m_list->parentWidget();
    const int rowHeight = std::max(m_list->sizeHintForRow(0), fontMetrics().height());
    const int frame = 2 * m_list->frameWidth();
    int height = rows * rowHeight + frame;
    const QPoint below = mapTo(host, QPoint(0, this->height()));
    // Example: the field is 30 high, its lower edge is at 400 in a window of 450, and the list
    // needs 100. 400 + 100 exceeds 450 and 400 - 30 - 100 = 270 is not negative, so the list
    // starts at 270 and ends at the field's upper edge.
    int y = below.y();
    // Above the field when it does not fit below.
    if (y + height > host->height() && below.y() - this->height() - height >= 0)
        y = below.y() - this->height() - height;
    height = std::min(height, host->height());
    m_list->setGeometry(below.x(), y, width(), height);
}

void LookupEdit::closeList()
{
    if (m_list)
        m_list->hide();
}

void LookupEdit::choose(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    // Copied before the text is set and the signal sent, because their handlers may change
    // m_entries.
    const QString value = m_entries.at(m_shown.at(row)).value;
    closeList();
    setText(value);
    // The field keeps the focus after a click in the list as well.
    if (!hasFocus())
        setFocus(Qt::PopupFocusReason);
    emit lookupSelected(value);
}

void LookupEdit::moveHighlight(int step)
{
    // Stops at both ends instead of wrapping round. The range needs at least one row, which holds
    // because updateList() never shows an empty list.
    const int row = std::clamp(m_list->currentRow() + step, 0, m_list->count() - 1);
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

void LookupEdit::keyPressEvent(QKeyEvent* event)
{
    if (lookupListShown()) {
        switch (event->key()) {
        case Qt::Key_Up:
            moveHighlight(-1);
            event->accept();
            return;
        case Qt::Key_Down:
            moveHighlight(1);
            event->accept();
            return;
        case Qt::Key_Escape:
            closeList();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            choose(m_list->currentRow());
            event->accept();
            return;
        default:
            break;
        }
    }

    int key = event->key();
    if (m_keyDown) {
        try {
            // The handler gets a copy of the key code. Setting it to 0 consumes the key; the event
            // passed to QLineEdit below stays as it came.
            m_keyDown(key);
        } catch (const BreloError& e) {
            // The handler ends here; so does the rest of this key's handling.
            dialogs().error(e.message());
            key = 0;
        }
    }
    if (key == 0) {
        event->accept();
        return;
    }
    // QLineEdit may itself set off handlers on Return that move the focus, so the focus is tested
    // again before it is given up.
    QLineEdit::keyPressEvent(event);
    // Kill focus on Return: the typing ends and the field gives up the focus.
    if (isReturn(key) && hasFocus())
        clearFocus();
}

void LookupEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The window taking the keyboard back returns it to the field that had it: no entry. A
    // field that the focus was moved to meanwhile (a box had the keyboard) is entered now.
    const bool returned =
        event->reason() == Qt::ActiveWindowFocusReason && m_hadFocusWhenWindowLeft;
    m_hadFocusWhenWindowLeft = false;
    // choose() returns the focus with the popup reason, so picking an entry neither selects the
    // text nor counts as an entry.
    if (returned || event->reason() == Qt::PopupFocusReason)
        return;
    selectAll();
    // Set before entered() is emitted and kept until the mouse is released, so that the rest of
    // the same tap is still known as the entering one.
    m_enteringTap = event->reason() == Qt::MouseFocusReason;
    emit entered();
}

void LookupEdit::mousePressEvent(QMouseEvent* event)
{
    // The base class places the cursor and so drops the selection made on entry; it is made again
    // afterwards.
    QLineEdit::mousePressEvent(event);
    if (m_enteringTap)
        selectAll();
}

void LookupEdit::mouseMoveEvent(QMouseEvent* event)
{
    // A finger moves a little while it taps; that is no selection by dragging.
    if (m_enteringTap)
        return;
    QLineEdit::mouseMoveEvent(event);
}

void LookupEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (m_enteringTap) {
        // The entering tap ends here; the next one places the cursor.
        m_enteringTap = false;
        selectAll();
    }
}

void LookupEdit::focusOutEvent(QFocusEvent* event)
{
    m_enteringTap = false;
    m_hadFocusWhenWindowLeft = event->reason() == Qt::ActiveWindowFocusReason;
    // The list stays open when the window loses the keyboard or a popup opens, since the focus is
    // expected back.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        closeList();
    QLineEdit::focusOutEvent(event);
}

void LookupEdit::hideEvent(QHideEvent* event)
{
    // As a child of the window the list would stay visible when only the field is hidden, for
    // instance on a change of view.
    closeList();
    QLineEdit::hideEvent(event);
}
