#pragma once

#include <QDateTime>
#include <QString>

// Texts in the user's regional formats, taken from the default QLocale (the
// system locale unless a test sets another).

// Short date with a four-digit year, e.g. "14.12.2026" under a German locale.
QString regionalShortDateFormat();
// Long time without a time zone, e.g. "09:51:02" under a German locale.
QString regionalLongTimeFormat();

// Short date, a blank and the long time; the time part is left out at exactly midnight.
QString regionalDateTimeText(const QDateTime& value);

// General number format: shortest form with up to 15 significant digits,
// the regional decimal separator, no thousands separator.
QString generalNumberText(double value);
