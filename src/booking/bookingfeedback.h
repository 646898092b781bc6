#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// What a booking view's result line says of the last booking, in its colour: nothing yet,
// saved, or refused with the message of the check that failed. Each view keeps its line here
// alone, so a further state of a booking joins in this one place.
class BookingFeedback
{
public:
    explicit BookingFeedback(QLabel* label) : m_label(label) {}

    // A new booking starts: whatever the line said of the last one goes.
    void clear();
    // The booking was saved: "erfolgreich gespeichert".
    void saved();
    // A check failed: its text in red, the refusal with the error sound, and then the focus
    // in the field the check is about, its text selected so that the corrected scan replaces
    // it. A field that cannot take the focus leaves it where it was.
    void refused(const QString& text, QWidget* field);

    // The article field was entered for the next booking: the line keeps what it says until
    // the next key reaches that field (keyInArticleField), so the worker sees it meanwhile.
    void clearOnNextKey() { m_clearOnNextKey = true; }
    void keyInArticleField();

    static QString savedText() { return QStringLiteral("erfolgreich gespeichert"); }

private:
    void show(const QString& text, const QColor& colour);

    QLabel* m_label;
    bool m_clearOnNextKey = false;
};
