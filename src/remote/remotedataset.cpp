/*
 * Runs one statement through the connection and serves its answer as a cursor over rows. Both
 * opening calls end in openAnswer, which fetches the whole answer, binds the declared fields to
 * its columns and sets the row state the reading calls share. A read goes from field name to
 * declared index to result column to typed value; its text form then depends on the declared kind.
 * Parameters have to be set after the statement text, because a new text clears them.
 */
#include "remote/remotedataset.h"

#include "common/errors.h"
#include "common/regional.h"
#include "remote/wirevalues.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

// Only ASCII letters and the underscore start a name, so the colon in a time such as 12:30 begins
// no parameter.
bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The names written as ":Name" in the statement, outside quoted text and names.
QStringList parameterNames(const QString& sql)
{
    QStringList names;
    // The character that ends the quoted stretch being skipped; null while the scan is outside
    // quotes.
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            // A doubled quote as in 'a''b' closes here and reopens on the next character, so the
            // stretch is still skipped correctly.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() && isNameStart(sql.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < sql.size() && isNameChar(sql.at(end)))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            // The first spelling stands for later ones that differ only in case: :Nr and :nr yield
            // just Nr.
            if (!names.contains(name, Qt::CaseInsensitive))
                names.append(name);
            // The loop's own increment follows, so this stops one short. In "a=:Nr)" the name ends
            // at 5, i becomes 4 and the scan resumes at the bracket.
            i = end - 1;
        }
    }
    return names;
}

// Goes by the type the value carries, not by the declared kind. valueText falls back to it when
// the two do not match.
QString typedValueText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return generalNumberText(value.toDouble());
    case QMetaType::QDateTime:
        return regionalDateTimeText(value.toDateTime());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

// The default text form of a value as the declared field's kind shows it.
QString valueText(const QVariant& value, FieldKind kind)
{
    if (!value.isValid())
        return QString();
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return typedValueText(value);
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Identity:
        // A value that came as a double is not rounded to fit the integer kind; it keeps the
        // general number format.
        if (value.metaType().id() == QMetaType::LongLong)
            return QString::number(value.toLongLong());
        return typedValueText(value);
    case FieldKind::Double:
        // Whole numbers take the same path as doubles, so one column does not mix two number
        // formats.
        if (value.metaType().id() == QMetaType::LongLong ||
            value.metaType().id() == QMetaType::Double)
            return generalNumberText(value.toDouble());
        return typedValueText(value);
    case FieldKind::DateTime:
        if (value.metaType().id() == QMetaType::QString) {
            // Text that does not parse as a date-time is shown unchanged rather than as an error
            // or an empty field.
            const QDateTime dateTime = parseWireDateTime(value.toString());
            if (dateTime.isValid())
                return regionalDateTimeText(dateTime);
        }
        return typedValueText(value);
    case FieldKind::Boolean:
        if (value.metaType().id() == QMetaType::LongLong)
            return value.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
        return typedValueText(value);
    }
    return typedValueText(value);
}

// Declared fields bind by name, ignoring letter case, to the returned columns.
QList<int> bindFields(const QList<FieldDef>& fields, const QList<ResultColumn>& columns,
                      const QString& dataset)
{
    // Entry i is the result column of declared field i. Fields A, B over columns B, X, A give 2,
    // 0; the undeclared X is ignored.
    QList<int> fieldColumns;
    fieldColumns.reserve(fields.size());
    for (const FieldDef& field : fields) {
        int column = -1;
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).name.compare(field.name, Qt::CaseInsensitive) == 0) {
                // When two columns share a name, the first one is bound.
                column = i;
                break;
            }
        }
        if (column < 0)
            throw RemoteError(QStringLiteral("Das Feld „%1“ fehlt im Ergebnis der Abfrage „%2“")
                                  .arg(field.name, dataset));
        fieldColumns.append(column);
    }
    return fieldColumns;
}

} // namespace

// The connection is a plain pointer that is not deleted here, so it has to outlive its use by this
// dataset. A null one is accepted and fails only on open or execute.
RemoteDataset::RemoteDataset(QString name, RemoteConnection* connection,
                             const QStringList& sqlLines, QList<FieldDef> fields)
    : m_name(std::move(name)), m_connection(connection), m_sql(sqlLines.join(QLatin1Char('\n'))),
      m_fields(std::move(fields))
{
}

QString RemoteDataset::sql() const
{
    return m_sql;
}

void RemoteDataset::setSql(const QString& sql)
{
    // The held rows and the column binding belong to the old statement and must not be read under
    // the new one.
    close();
    m_sql = sql;
    m_params.clear();
}

// Statement and parameters stay, so closing and opening again reruns the query with the same
// values. Only this object's share of the result is released.
void RemoteDataset::close()
{
    m_active = false;
    m_result.reset();
    m_openedAsColumns = false;
    m_fieldColumns.clear();
    m_row = 0;
    m_eof = true;
}

void RemoteDataset::setParam(const QString& name, const QString& value)
{
    // The statement's own spelling goes to the server, whatever case the caller used.
    const QStringList names = parameterNames(m_sql);
    // Setting a name again replaces its value. Rows already held do not change; the new value
    // counts from the next open or execute.
    for (const QString& known : names) {
        if (known.compare(name, Qt::CaseInsensitive) == 0) {
            m_params.insert(known, value);
            return;
        }
    }
    throw RemoteError(
        QStringLiteral("Die Abfrage „%1“ hat keinen Parameter „%2“").arg(m_name, name));
}

void RemoteDataset::open()
{
    openAnswer(AnswerForm::Json);
}

void RemoteDataset::openColumns()
{
    openAnswer(AnswerForm::Columns);
}

void RemoteDataset::openAnswer(AnswerForm form)
{
    // An open dataset is not asked again, not even for the other form; close it first to read
    // fresh data.
    if (m_active)
        return;
    if (!m_connection)
        throw RemoteError(QStringLiteral("Die Abfrage „%1“ hat keine Verbindung").arg(m_name));
    auto result =
        std::make_shared<const ColumnarResult>(m_connection->queryAnswer(m_sql, m_params, form));
    // Result and binding stay in locals until both steps have succeeded. If either throws, the
    // members still describe a closed dataset.
    QList<int> fieldColumns = bindFields(m_fields, result->columnInfos(), m_name);
    m_result = std::move(result);
    // Records the form asked for, not the one the server answered in.
    m_openedAsColumns = form == AnswerForm::Columns;
    m_fieldColumns = std::move(fieldColumns);
    m_active = true;
    m_row = 0;
    // An empty result is open and at its end at once, so a loop on eof never enters.
    m_eof = m_result->rowCount() == 0;
}

void RemoteDataset::execute()
{
    close();
    if (!m_connection)
        throw RemoteError(QStringLiteral("Die Abfrage „%1“ hat keine Verbindung").arg(m_name));
    m_connection->execute(m_sql, m_params);
}

int RemoteDataset::recordCount() const
{
    return m_active ? int(rowTotal()) : 0;
}

void RemoteDataset::first()
{
    m_row = 0;
    m_eof = !m_active || rowTotal() == 0;
}

// With three rows the calls move from 0 to 1 to 2; the third sets the end flag and fields still
// read row 2.
void RemoteDataset::next()
{
    // Stepping past the last row sets end of data and stays on that row.
    if (m_active && m_row + 1 < rowTotal())
        ++m_row;
    else
        m_eof = true;
}

bool RemoteDataset::eof() const
{
    return !m_active || m_eof;
}

// Every read by field name passes through here. The check for an open dataset also guards valueAt,
// which uses the result pointer unchecked.
int RemoteDataset::fieldIndex(const QString& field) const
{
    if (!m_active)
        throw RemoteError(QStringLiteral("Die Abfrage „%1“ ist nicht geöffnet").arg(m_name));
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw RemoteError(QStringLiteral("Die Abfrage „%1“ hat kein Feld „%2“").arg(m_name, field));
}

int RemoteDataset::columnOf(const QString& field) const
{
    return m_fieldColumns.at(fieldIndex(field));
}

QVariant RemoteDataset::fieldValue(const QString& field) const
{
    // The name is resolved before the row count is looked at, so a wrong name fails on an empty
    // result too.
    const int column = columnOf(field);
    if (rowTotal() == 0)
        return QVariant();
    return valueAt(m_row, column);
}

bool RemoteDataset::fieldIsNull(const QString& field) const
{
    return !fieldValue(field).isValid();
}

QString RemoteDataset::fieldText(const QString& field) const
{
    const int index = fieldIndex(field);
    if (rowTotal() == 0)
        return QString();
    return valueText(valueAt(m_row, m_fieldColumns.at(index)), m_fields.at(index).kind);
}

int RemoteDataset::fieldInt(const QString& field) const
{
    const QVariant value = fieldValue(field);
    switch (value.metaType().id()) {
    // An invalid variant has this type: a null field or an empty result counts as 0.
    case QMetaType::UnknownType:
        return 0;
    // Doubles round half away from zero, so 2.5 gives 3 and -2.5 gives -3.
    case QMetaType::LongLong:
    case QMetaType::Double: {
        // A value beyond the range of int is an error, never a different number.
        const double number = value.metaType().id() == QMetaType::Double
                                  ? std::round(value.toDouble())
                                  : double(value.toLongLong());
        // The condition is written as a negated "inside the range" so that NaN, for which every
        // comparison is false, is refused as well.
        if (!(number >= double(std::numeric_limits<int>::min()) &&
              number <= double(std::numeric_limits<int>::max())))
            throw RemoteError(QStringLiteral("„%1“ liegt außerhalb des Zahlenbereichs (Feld „%2“)")
                                  .arg(value.toString(), field));
        return int(number);
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default: {
        bool ok = false;
        // Blanks around the digits are allowed; empty text or "12,5" fails.
        const int number = value.toString().trimmed().toInt(&ok);
        if (!ok)
            throw RemoteError(QStringLiteral("„%1“ ist keine gültige ganze Zahl (Feld „%2“)")
                                  .arg(value.toString(), field));
        return number;
    }
    }
}

// Compares the same text fieldText shows, so numbers and dates must be passed in their display
// form, and "" finds the first null. The search starts at row 0 whatever the current row is;
// without a match the cursor stays where it was.
bool RemoteDataset::locate(const QString& field, const QString& value)
{
    const int index = fieldIndex(field);
    const int column = m_fieldColumns.at(index);
    const FieldKind kind = m_fields.at(index).kind;
    for (qsizetype row = 0; row < rowTotal(); ++row) {
        if (valueText(valueAt(row, column), kind) == value) {
            m_row = int(row);
            m_eof = false;
            return true;
        }
    }
    return false;
}

void RemoteDataset::moveTo(int row)
{
    if (!m_active || row < 0 || row >= rowTotal())
        return;
    m_row = row;
    // Clearing the flag lets reading go on from this row after an earlier loop ran to the end.
    m_eof = false;
}
