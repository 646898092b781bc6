/*
 * Compares each key's time stamp with the one before it, and tells keys that carry printable text
 * from the rest.
 */
#include "common/keypace.h"

#include <QKeyEvent>

bool KeyPace::atScannerPace(const QKeyEvent& event)
{
    return atScannerPace(event.timestamp());
}

bool KeyPace::atScannerPace(quint64 timestamp)
{
    const quint64 last = m_last;
    m_last = timestamp;
    if (timestamp == 0 || last == 0)
        return false;
    // X11 counts its milliseconds in 32 bits, which wrap after 49 days.
    const quint32 gap = quint32(timestamp) - quint32(last);
    // Unsigned subtraction gives the right gap across the wrap: 5 after 4294967290 is 11 ms.
    return gap <= kScannerGapMs;
}

bool typesText(const QKeyEvent& event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    return true;
}
