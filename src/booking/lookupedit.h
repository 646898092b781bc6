#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStringList>

#include <functional>

// An input field with a lookup list: display entries kept in ascending order
// without regard to case and without duplicates, each with a value that stays
// with its entry. While the user types, a drop-down shows the entries that
// contain the text; it never takes the keyboard focus from the field, so keys
// keep arriving here and Up, Down, Escape and Return steer the list.
//
// Key handling in order: an open list takes Up, Down, Escape and Return (a
// Return that chooses goes no further); then the key-down handler, which may
// consume the key by setting it to 0; then the field's own handling, where
// Return ends the typing and gives up the focus.
//
// Entering the field, by the program, by Tab or by a tap, selects its whole
// text, so that a scan or a typed value replaces what it holds; once the field
// has the focus, a tap places the cursor as in any edit.
class LookupEdit : public QLineEdit
{
    Q_OBJECT
public:
    // Runs before the field's own handling; set the key to 0 to consume it.
    using KeyDownHandler = std::function<void(int& key)>;

    explicit LookupEdit(QWidget* parent = nullptr);
    ~LookupEdit() override;

    void clearLookup();
    // Adds a display entry with its value (the entry itself when empty).
    void addLookup(const QString& display, const QString& value = QString());
    QStringList lookupItems() const;
    QString lookupValue(const QString& display) const;

    // Whether the list drops down at all.
    void setLookupEnabled(bool enabled);
    bool lookupEnabled() const { return m_lookupEnabled; }
    // Entries visible at once.
    void setDisplayCount(int count) { m_displayCount = count; }
    int displayCount() const { return m_displayCount; }
    // Minimum length of text from which the list drops down.
    void setNumChars(int count) { m_numChars = count; }
    int numChars() const { return m_numChars; }

    void setKeyDownHandler(KeyDownHandler handler) { m_keyDown = std::move(handler); }
    // While this answers true no list opens, whatever the field's own setting:
    // a scanner's burst must not be taken by a list.
    void setListSuppressed(std::function<bool()> suppressed)
    {
        m_suppressed = std::move(suppressed);
    }

    // The drop-down, for tests and for the window's painting; nullptr before it first opened.
    QListWidget* lookupList() const { return m_list; }
    bool lookupListShown() const;
    // The entries the list shows now, in order.
    QStringList shownEntries() const;
    QString highlightedEntry() const;

    static bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

signals:
    // The field got the focus from the user or the program; not when its window takes the
    // keyboard back and returns it to the field that had it.
    void entered();
    // The text was changed by typing or pasting.
    void typing();
    // An entry was chosen; the field's text is now its value.
    void lookupSelected(const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Entry
    {
        QString display;
        QString value;
    };

    void onTextEdited();
    void updateList();
    void closeList();
    void placeList(int rows);
    void choose(int row);
    void moveHighlight(int step);

    QList<Entry> m_entries;
    QList<int> m_shown; // indices into m_entries of what the list shows
    bool m_lookupEnabled = true;
    int m_displayCount = 10;
    int m_numChars = 1;
    KeyDownHandler m_keyDown;
    // The tap that gave the field the focus selects all, whatever the cursor would do.
    bool m_enteringTap = false;
    bool m_hadFocusWhenWindowLeft = false;
    std::function<bool()> m_suppressed;
    // Lives in the window, which may be destroyed before the field.
    QPointer<QListWidget> m_list;
};
