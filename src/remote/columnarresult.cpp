/*
 * Reads single cells out of typed column arrays and converts them to variants, display text, whole
 * numbers or floating-point numbers. The column's kind decides which array holds the cell, and
 * each accessor asks isNull before it touches the data. toRows builds the row form from value(),
 * cell by cell. Date-times are stored as whole-number keys, which dateTimeKey packs and
 * dateTimeFromKey unpacks; the two must change together.
 */
#include "remote/columnarresult.h"

#include "common/regional.h"

#include <QDate>
#include <QTime>

#include <cmath>

QList<ResultColumn> ColumnarResult::columnInfos() const
{
    QList<ResultColumn> infos;
    for (const Column& column : m_columns)
        infos.append(column.info);
    return infos;
}

int ColumnarResult::columnIndex(const QString& name) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].info.name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool ColumnarResult::isNull(int col, qsizetype row) const
{
    const Column& c = column(col);
    switch (c.info.kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        // Text columns carry their nulls in the code itself: a negative code points to no text.
        return c.codes[std::size_t(row)] < 0;
    default:
        return c.nulls[std::size_t(row)];
    }
}

QVariant ColumnarResult::value(int col, qsizetype row) const
{
    // Must come first: a null text has code -1, which is no valid index into texts.
    if (isNull(col, row))
        return QVariant();
    const Column& c = column(col);
    const auto r = std::size_t(row);
    switch (c.info.kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return c.texts.at(c.codes[r]);
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Identity:
        // All three whole-number kinds come out as 64-bit values, whatever their size in the
        // database.
        return QVariant::fromValue(c.ints[r]);
    case FieldKind::Double:
        return c.doubles[r];
    case FieldKind::DateTime:
        return dateTimeFromKey(c.ints[r]);
    case FieldKind::Boolean:
        return c.ints[r] != 0;
    }
    return QVariant();
}

QString ColumnarResult::text(int col, qsizetype row) const
{
    if (isNull(col, row))
        return QString();
    const Column& c = column(col);
    const auto r = std::size_t(row);
    switch (c.info.kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return c.texts.at(c.codes[r]);
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Identity:
        return QString::number(c.ints[r]);
    case FieldKind::Double:
        return generalNumberText(c.doubles[r]);
    case FieldKind::DateTime:
        return regionalDateTimeText(dateTimeFromKey(c.ints[r]));
    case FieldKind::Boolean:
        return c.ints[r] != 0 ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString();
}

// Null gives 0 and cannot be told from a stored 0 here; ask isNull where that matters. A Boolean
// gives 0 or 1, a date-time its key.
qint64 ColumnarResult::integer(int col, qsizetype row) const
{
    const Column& c = column(col);
    const auto r = std::size_t(row);
    if (isNull(col, row))
        return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (c.info.kind == FieldKind::Double)
        return std::llround(c.doubles[r]);
    // Text that is not a whole number, such as "abc", gives 0.
    if (c.info.kind == FieldKind::Text || c.info.kind == FieldKind::Memo)
        return c.texts.at(c.codes[r]).trimmed().toLongLong();
    return c.ints[r];
}

double ColumnarResult::number(int col, qsizetype row) const
{
    const Column& c = column(col);
    if (isNull(col, row))
        return 0;
    if (c.info.kind == FieldKind::Double)
        return c.doubles[std::size_t(row)];
    // A double is exact only up to 2^53, about 9.0e15. Date-time keys have 17 digits and may be
    // rounded here, so compare them through integer().
    return double(integer(col, row));
}

ResultSet ColumnarResult::toRows() const
{
    ResultSet result;
    result.columns = columnInfos();
    result.rows.reserve(m_rowCount);
    for (qsizetype row = 0; row < m_rowCount; ++row) {
        QList<QVariant> values;
        values.reserve(columnCount());
        for (int col = 0; col < columnCount(); ++col)
            values.append(value(col, row));
        result.rows.append(std::move(values));
    }
    return result;
}

qint64 ColumnarResult::dateTimeKey(int year, int month, int day, int hour, int minute, int second,
                                   int msec)
{
    // 2024-01-31 13:45:07.250 becomes 202401311345 up to the minute, then 20240131134507250.
    // Seconds and milliseconds reach at most 59999, so they never carry into the minutes. The cast
    // to qint64 keeps the products from overflowing an int.
    return ((((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100000 +
           qint64(second) * 1000 + msec;
}

QDateTime ColumnarResult::dateTimeFromKey(qint64 key)
{
    // Takes the parts off from the right, so the order is fixed: three digits of milliseconds,
    // then two for each part up to the month. What is left, 202401 in the example above, splits
    // into month 1 and year 2024.
    const int msec = int(key % 1000);
    key /= 1000;
    const int second = int(key % 100);
    key /= 100;
    const int minute = int(key % 100);
    key /= 100;
    const int hour = int(key % 100);
    key /= 100;
    const int day = int(key % 100);
    key /= 100;
    const int month = int(key % 100);
    const int year = int(key / 100);
    // Parts that form no real date, such as month 0 from key 0, give an invalid QDateTime.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}
