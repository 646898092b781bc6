/*
 * Converts date-times between QDateTime and the text form used on the wire. Reading checks length
 * and separators first, because QString::at needs an index inside the text, and then leaves the
 * ranges to the validity checks of QDate and QTime.
 */
#include "remote/wirevalues.h"

namespace {

// Reads count digits at pos; -1 when any of them is not a digit.
int digitsAt(const QString& text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QDateTime parseWireDateTime(const QString& text)
{
    if (text.size() < 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return QDateTime();
    const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    if (!date.isValid())
        return QDateTime();
    if (text.size() == 10)
        return QDateTime(date, QTime(0, 0));

    if (text.size() < 19 || (text.at(10) != QLatin1Char('T') && text.at(10) != QLatin1Char(' ')) ||
        text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return QDateTime();
    int msec = 0;
    if (text.size() > 19) {
        if (text.at(19) != QLatin1Char('.') || text.size() == 20)
            return QDateTime();
        // Milliseconds from the first three digits of the fraction; further digits are dropped.
        int scale = 100;
        for (qsizetype i = 20; i < text.size(); ++i) {
            const int digit = digitsAt(text, i, 1);
            if (digit < 0)
                return QDateTime();
            // The weight falls from 100 to 10, 1 and then 0: ".25" gives 200 + 50 = 250 ms, and
            // ".1239" gives 123 ms.
            msec += digit * scale;
            scale /= 10;
        }
    }
    // A non-digit yields -1 here, which QTime treats as invalid, as it does hour 24.
    const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2), msec);
    if (!time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

QString wireDateTimeText(const QDateTime& value)
{
    // The T is quoted so that it is output literally.
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}
