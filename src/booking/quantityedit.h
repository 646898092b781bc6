#pragma once

#include "booking/lookupedit.h"
#include "common/keypace.h"

// A quantity field: digits only, typed or pasted, at most 9 of them, so every
// quantity fits a signed 32-bit number. It never shows an empty text or a
// text that is not a whole number: both show as "0". Its lookup list stays empty.
//
// A scan is never a quantity: when keys at a scanner's pace bring a character the
// field would drop (a letter, a "-", a tenth digit), the field shows "0" again,
// takes the rest of that scan up to and including its Return, and reports
// scanRefused. A key typed by hand that the field drops is just dropped.
class QuantityEdit : public LookupEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxDigits = 9;

    explicit QuantityEdit(QWidget* parent = nullptr);

    static QString scanRefusedText()
    {
        return QStringLiteral("Bitte eine Menge eingeben, keine Artikelnummer");
    }

signals:
    void scanRefused();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void normalise();
    // Whether the field would drop this text, typed where the cursor is.
    bool drops(const QString& typed) const;

    bool m_normalising = false;
    KeyPace m_pace;
    // The keys of this run at scanner pace brought a character the field drops.
    bool m_runDropped = false;
    // The rest of a refused scan is taken, its Return included.
    bool m_takingRest = false;
};

// The whole-number value of a text by its leading digits, after optional
// leading blanks and a sign: "12" is 12, "2,5" is 2, "" and "abc" are 0.
// Values beyond the 64-bit range stop at its bounds.
qint64 leadingWholeNumber(const QString& text);
