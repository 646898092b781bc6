#pragma once

#include "booking/lookupedit.h"

// A quantity field: digits only, typed or pasted, at most 9 of them, so every
// quantity fits a signed 32-bit number. It never shows an empty text or a
// text that is not a whole number: both show as "0". Its lookup list stays empty.
class QuantityEdit : public LookupEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxDigits = 9;

    explicit QuantityEdit(QWidget* parent = nullptr);

private:
    void normalise();

    bool m_normalising = false;
};

// The whole-number value of a text by its leading digits, after optional
// leading blanks and a sign: "12" is 12, "2,5" is 2, "" and "abc" are 0.
// Values beyond the 64-bit range stop at its bounds.
qint64 leadingWholeNumber(const QString& text);
