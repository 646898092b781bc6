/*
 * Keeps a line edit to whole numbers of at most nine digits and tells a scan from typing. Keys
 * reach keyPressEvent first, which swallows the run of a scan that holds a character the validator
 * refuses; other keys go on to LookupEdit. Text set by the program is corrected after the change
 * by normalise. leadingWholeNumber stands apart from the field and reads a number from the front
 * of a text.
 */
#include "booking/quantityedit.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QValidator>

#include <limits>

namespace {

// Accepts digits only and drops leading zeros, so "0" followed by a typed
// digit becomes that digit. Refuses anything else, also a paste that holds
// other characters. A text set by the program is not refused by a validator;
// the field turns that into "0" itself.
class DigitsValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override
    {
        for (QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        qsizetype zeros = 0;
        // Stops before the last character, so "000" becomes "0", and "007" becomes "7" with the
        // cursor going from 3 to 1.
        while (zeros + 1 < input.size() && input.at(zeros) == QLatin1Char('0'))
            ++zeros;
        if (zeros > 0) {
            input.remove(0, zeros);
            pos = int(std::max<qsizetype>(0, pos - zeros));
        }
        // Counted after the zeros are gone. An empty text passes here, and normalise then turns it
        // into "0".
        return input.size() > QuantityEdit::kMaxDigits ? Invalid : Acceptable;
    }
};

} // namespace

QuantityEdit::QuantityEdit(QWidget* parent) : LookupEdit(parent)
{
    setLookupEnabled(false);
    setValidator(new DigitsValidator(this));
    setInputMethodHints(Qt::ImhDigitsOnly);
    setText(QStringLiteral("0"));
    connect(this, &QLineEdit::textChanged, this, &QuantityEdit::normalise);
}

void QuantityEdit::keyPressEvent(QKeyEvent* event)
{
    const bool scannerPace = m_pace.atScannerPace(*event);
    if (!scannerPace) {
        m_runDropped = false;
        m_takingRest = false;
    }
    if (m_takingRest) {
        if (isReturn(event->key()))
            m_takingRest = false;
        event->accept();
        return;
    }
    if (typesText(*event) && drops(event->text()))
        m_runDropped = true;
    // The dropped character may itself come at hand pace: it only sets m_runDropped, and the next
    // key at scanner pace refuses the run. If that key is already the Return, nothing is left to
    // take.
    if (m_runDropped && scannerPace) {
        m_takingRest = !isReturn(event->key());
        m_runDropped = false;
        setText(QStringLiteral("0"));
        selectAll();
        event->accept();
        emit scanRefused();
        return;
    }
    LookupEdit::keyPressEvent(event);
}

bool QuantityEdit::drops(const QString& typed) const
{
    // Tries the key on a copy, with the selection replaced as typing would do, because validate
    // may strip zeros from the text it gets.
    QString text = this->text();
    int pos = cursorPosition();
    if (hasSelectedText()) {
        pos = selectionStart();
        text.remove(pos, selectedText().size());
    }
    text.insert(pos, typed);
    return validator()->validate(text, pos) == QValidator::Invalid;
}

void QuantityEdit::normalise()
{
    if (m_normalising)
        return;
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
    if (whole.match(text()).hasMatch())
        return;
    m_normalising = true;
    const bool emptied = text().isEmpty();
    setText(QStringLiteral("0"));
    // An emptied field shows "0" selected, so the next digit replaces it.
    if (emptied && hasFocus())
        selectAll();
    m_normalising = false;
}

qint64 leadingWholeNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
         ++i) {
        const int digit = text.at(i).unicode() - '0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // so far, a 7 still fits and an 8 stops at the bound.
        if (value > (kMax - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}
