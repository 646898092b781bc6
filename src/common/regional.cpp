#include "common/regional.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

QString regionalShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Qt's short formats often carry a two-digit year; the system's carries four.
    // Compiled once: the panels format a date and time for every row they show.
    static const QRegularExpression years(QStringLiteral("y+"));
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(years, QStringLiteral("yyyy"));
    return format;
}

QString regionalLongTimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    format.remove(zone);
    return format.trimmed();
}

QString regionalDateTimeText(const QDateTime& value)
{
    const QLocale locale;
    QString text = locale.toString(value.date(), regionalShortDateFormat());
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), regionalLongTimeFormat());
    return text;
}

QString generalNumberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString text = QString::number(value, 'g', 15);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // Exponents read "1E20" and "1E-5": no plus sign, no leading zeros.
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        text = text.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) +
               exponent;
    }
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text;
}
