#pragma once

#include <QDateTime>
#include <QString>

#include <string_view>

// Date-times travel as local time without a zone: "YYYY-MM-DDTHH:MM:SS" with an
// optional fraction of a second. A date alone is read as midnight. Returns an
// invalid QDateTime when the text is not of that form.
QDateTime parseWireDateTime(const QString& text);
// The same from the answer's bytes, as a date-time key (ColumnarResult::dateTimeKey); false when
// the text is not of that form.
bool wireDateTimeKey(std::string_view text, qint64* key);

// "YYYY-MM-DDTHH:MM:SS.zzz" in local time.
QString wireDateTimeText(const QDateTime& value);
