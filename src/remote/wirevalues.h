#pragma once

#include <QDateTime>
#include <QString>

// Date-times travel as local time without a zone: "YYYY-MM-DDTHH:MM:SS" with an
// optional fraction of a second. A date alone is read as midnight. Returns an
// invalid QDateTime when the text is not of that form.
QDateTime parseWireDateTime(const QString& text);

// "YYYY-MM-DDTHH:MM:SS.zzz" in local time.
QString wireDateTimeText(const QDateTime& value);
