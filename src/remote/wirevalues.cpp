#include "remote/wirevalues.h"

#include "remote/columnarresult.h"

#include <QByteArray>
#include <QDate>
#include <QTime>

namespace {

// Reads count digits at pos; -1 when any of them is not a digit.
int digitsAt(std::string_view text, std::size_t pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + std::size_t(i)];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

bool wireDateTimeKey(std::string_view text, qint64* key)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return false;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    // A year of other characters than digits reads as -1, which the calendar has.
    if (year < 0 || !QDate::isValid(year, month, day))
        return false;
    if (text.size() == 10) {
        *key = ColumnarResult::dateTimeKey(year, month, day, 0, 0, 0, 0);
        return true;
    }
    if (text.size() < 19 || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':')
        return false;
    int msec = 0;
    if (text.size() > 19) {
        if (text[19] != '.' || text.size() == 20)
            return false;
        // Milliseconds from the first three digits of the fraction; further digits are dropped.
        int scale = 100;
        for (std::size_t i = 20; i < text.size(); ++i) {
            const int digit = digitsAt(text, i, 1);
            if (digit < 0)
                return false;
            msec += digit * scale;
            scale /= 10;
        }
    }
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (!QTime::isValid(hour, minute, second, msec))
        return false;
    *key = ColumnarResult::dateTimeKey(year, month, day, hour, minute, second, msec);
    return true;
}

QDateTime parseWireDateTime(const QString& text)
{
    // Every character of the form is ASCII, so its UTF-8 bytes stand where its characters do.
    const QByteArray bytes = text.toUtf8();
    qint64 key = 0;
    if (!wireDateTimeKey(std::string_view(bytes.constData(), std::size_t(bytes.size())), &key))
        return QDateTime();
    return ColumnarResult::dateTimeFromKey(key);
}

QString wireDateTimeText(const QDateTime& value)
{
    // The T is quoted so that it is output literally.
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}
