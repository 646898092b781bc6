/*
 * Turns a query answer into typed columns, from JSON text or from a binary columns form. For JSON,
 * fromAnswer lets rapidjson call AnswerDecoder event by event and then calls its finish; the
 * binary form goes through ColumnsDecoder, which takes pieces of any size in feed and hands over
 * the result in finish. Both fill the same vectors: texts once per column with a code per row,
 * whole numbers, booleans and date-time keys in ints, doubles apart, null flags beside both. The
 * readers pick the vector by the column's kind, so the vectors a kind uses must hold one entry per
 * row.
 */
#include "remote/columnarresult.h"

#include "common/errors.h"
#include "common/regional.h"

#include <QDate>
#include <QTime>

#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Returned rather than thrown, so that the callers write the throw themselves and the compiler
// sees that control ends there.
RemoteError unexpectedAnswer(const QString& detail)
{
    return RemoteError(QStringLiteral("Unerwartete Antwort des Servers: %1").arg(detail));
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Texts of a column are looked up by their bytes as the answer holds them.
struct TextHash
{
    using is_transparent = void;
    // Hashes a view and a stored std::string alike. With std::equal_to<> this lets find take a
    // view into the answer, so a std::string need only be built for a text that is new to the
    // column.
    std::size_t operator()(std::string_view text) const
    {
        return std::hash<std::string_view>()(text);
    }
};
using TextIndex = std::unordered_map<std::string, qint32, TextHash, std::equal_to<>>;

// The caller must have checked that pos + count lies within the text. A character that is no digit
// gives -1 for the whole number: "1x" is -1, not 1.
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

// The wire form "YYYY-MM-DD[THH:MM:SS[.fff]]" as a date-time key; false when malformed.
bool wireDateTimeKey(std::string_view text, qint64* key)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return false;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    if (!QDate::isValid(year, month, day))
        return false;
    // A date without a time counts as midnight: "2024-03-05" gives the key 20240305000000000.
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
        int scale = 100;
        // The first three digits count as hundreds, tens and ones of milliseconds: ".25" gives 200
        // + 50 = 250. From the fourth digit on scale is 0, so ".1239" gives 123, but those digits
        // must still be digits.
        for (std::size_t i = 20; i < text.size(); ++i) {
            const int digit = digitsAt(text, i, 1);
            if (digit < 0)
                return false;
            msec += digit * scale;
            scale /= 10;
        }
    }
    // A part with a non-digit comes back as -1, which QTime::isValid refuses just as it refuses
    // hour 24 or second 60.
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (!QTime::isValid(hour, minute, second, msec))
        return false;
    *key = ColumnarResult::dateTimeKey(year, month, day, hour, minute, second, msec);
    return true;
}

// Reads the answer event by event and appends each value to its typed column.
class AnswerDecoder final : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, AnswerDecoder>
{
public:
    explicit AnswerDecoder(ColumnarResult& result) : m_result(result) {}

    bool Null()
    {
        // Outside a row a null carries nothing: a column whose "size" is null keeps the default
        // size, one whose "name" is null stays unnamed and is refused in EndObject.
        if (!inRow())
            return other();
        Column& column = nextColumn();
        switch (column.info.kind) {
        case FieldKind::Text:
        case FieldKind::Memo:
            // For text kinds the code -1 is the null mark, and nulls stays unused. The other kinds
            // store a placeholder 0 beside the flag, so that the index in the vector remains the
            // row number.
            column.codes.push_back(-1);
            break;
        case FieldKind::Double:
            column.doubles.push_back(0);
            column.nulls.push_back(true);
            break;
        default:
            column.ints.push_back(0);
            column.nulls.push_back(true);
            break;
        }
        return true;
    }

    bool Bool(bool value)
    {
        if (!inRow())
            return other();
        Column& column = nextColumn();
        switch (column.info.kind) {
        case FieldKind::Int16:
        case FieldKind::Int32:
        case FieldKind::Identity:
        case FieldKind::Boolean:
            appendInt(column, value ? 1 : 0);
            return true;
        default:
            throw mismatch(column);
        }
    }

    bool Int(int value) { return integerValue(value); }
    bool Uint(unsigned value) { return integerValue(value); }
    bool Int64(int64_t value) { return integerValue(value); }

    bool Uint64(uint64_t value)
    {
        // Beyond the range of qint64 the value goes on as a double: 18446744073709551615 then fits
        // a Double column, is written with 15 significant digits in a text column, and is a
        // mismatch in an integer column.
        if (value > uint64_t(std::numeric_limits<qint64>::max()))
            return Double(double(value));
        return integerValue(qint64(value));
    }

    bool Double(double value)
    {
        if (!inRow())
            return other();
        Column& column = nextColumn();
        switch (column.info.kind) {
        case FieldKind::Text:
        case FieldKind::Memo:
            appendText(column, QString::number(value, 'g', 15));
            return true;
        case FieldKind::Int16:
        case FieldKind::Int32:
        case FieldKind::Identity:
            // A whole number may arrive in floating form: 3.0 is taken as 3, while 3.5 is a
            // mismatch. The bound of 9.0e18 lies below the largest qint64, about 9.22e18, so the
            // cast below cannot overflow.
            if (std::trunc(value) == value && std::abs(value) < 9.0e18) {
                appendInt(column, qint64(value));
                return true;
            }
            throw mismatch(column);
        case FieldKind::Double:
            column.doubles.push_back(value);
            column.nulls.push_back(false);
            return true;
        case FieldKind::Boolean:
            appendInt(column, value != 0 ? 1 : 0);
            return true;
        case FieldKind::DateTime:
            break;
        }
        throw mismatch(column);
    }

    bool String(const char* data, rapidjson::SizeType length, bool /*copy*/)
    {
        const std::string_view value(data, length);
        if (m_state == State::ColumnObject) {
            // The keys of a column description may come in any order, so name and kind are only
            // remembered here and judged together in EndObject.
            if (m_key == "name") {
                m_pending.info.name = fromUtf8(value);
                m_pendingNamed = true;
            } else if (m_key == "kind")
                m_pendingKind = fromUtf8(value);
            return true;
        }
        if (!inRow())
            return other();
        Column& column = nextColumn();
        switch (column.info.kind) {
        case FieldKind::Text:
        case FieldKind::Memo: {
            // nextColumn has already moved m_col on, so the index of the current column is m_col -
            // 1. A text seen before in this column costs one code; a new one gets the next free
            // position in texts as its code.
            auto& index = m_textIndex[std::size_t(m_col - 1)];
            const auto found = index.find(value);
            if (found != index.end()) {
                column.codes.push_back(found->second);
            } else {
                const qint32 code = qint32(column.texts.size());
                column.texts.append(fromUtf8(value));
                index.emplace(std::string(value), code);
                column.codes.push_back(code);
            }
            return true;
        }
        case FieldKind::DateTime: {
            qint64 key = 0;
            if (!wireDateTimeKey(value, &key))
                throw mismatch(column);
            appendInt(column, key);
            return true;
        }
        default:
            throw mismatch(column);
        }
    }

    bool StartObject()
    {
        ++m_depth;
        if (m_depth == 1 && m_state == State::Start) {
            m_state = State::Top;
        } else if (m_state == State::SkipKey) {
            // An unknown key with an object as its value: everything inside is passed over until
            // EndObject is back at depth 1.
            m_state = State::Skipping;
        } else if (m_state == State::Columns && m_depth == 3) {
            m_state = State::ColumnObject;
            // A fresh description, since the last one was moved away and must not lend its size or
            // name to this one.
            m_pending = Column();
            m_pendingKind.clear();
            m_pendingNamed = false;
        } else if (m_state == State::Rows || m_state == State::Row) {
            throw unexpectedAnswer(QStringLiteral("Zeile passt nicht zu den Spalten"));
        } else if (m_state == State::Start) {
            return false;
        }
        return true;
    }

    bool Key(const char* data, rapidjson::SizeType length, bool /*copy*/)
    {
        const std::string_view value(data, length);
        if (m_state == State::Top && m_depth == 1) {
            if (value == "columns")
                m_state = State::ColumnsKey;
            else if (value == "rows")
                m_state = State::RowsKey;
            else
                m_state = State::SkipKey;
        } else if (m_state == State::ColumnObject) {
            // Copied, because the parser's buffer is good only for this call and the value comes
            // with a later event.
            m_key = value;
        }
        return true;
    }

    bool EndObject(rapidjson::SizeType /*members*/)
    {
        if (m_state == State::ColumnObject && m_depth == 3) {
            // An expression without alias has the empty name, as on SQL Server.
            if (!m_pendingNamed || !kindFromName(m_pendingKind, &m_pending.info.kind))
                throw unexpectedAnswer(QStringLiteral("Spaltenbeschreibung unvollständig"));
            // The position in this list is what row values are matched against, so the order of
            // the descriptions is the order of the values in a row.
            m_result.columnsForBuilding().push_back(std::move(m_pending));
            m_state = State::Columns;
        }
        --m_depth;
        // The depth is compared after the decrement: 1 means that the skipped value itself has
        // closed, not something nested in it.
        if (m_depth == 1 && m_state == State::Skipping)
            m_state = State::Top;
        return true;
    }

    bool StartArray()
    {
        ++m_depth;
        switch (m_state) {
        case State::ColumnsKey:
            // A second list would add columns that have no entries for rows already read.
            if (m_sawColumns)
                throw unexpectedAnswer(QStringLiteral("Spalten doppelt"));
            m_sawColumns = true;
            m_state = State::Columns;
            break;
        case State::RowsKey:
            // A value can only be stored once the kind of its column is known, so the columns must
            // come first in the answer.
            if (!m_sawColumns)
                throw unexpectedAnswer(QStringLiteral("Zeilen vor den Spalten"));
            // The number of columns is final here; String and appendText index this vector without
            // a check.
            m_textIndex.resize(m_result.columnsForBuilding().size());
            m_state = State::Rows;
            m_sawRows = true;
            break;
        case State::Rows:
            m_state = State::Row;
            m_col = 0;
            break;
        case State::Row:
            throw unexpectedAnswer(QStringLiteral("Zeile passt nicht zu den Spalten"));
        case State::SkipKey:
            m_state = State::Skipping;
            break;
        case State::Start:
            return false;
        default:
            break;
        }
        return true;
    }

    bool EndArray(rapidjson::SizeType /*elements*/)
    {
        if (m_state == State::Row && m_depth == 3) {
            // A row that is too short ends here, one that is too long already in nextColumn.
            // Together they keep the columns at equal length, which the readers depend on.
            if (m_col != int(m_result.columnsForBuilding().size()))
                throw unexpectedAnswer(QStringLiteral("Zeile passt nicht zu den Spalten"));
            ++m_rows;
            m_state = State::Rows;
        } else if (m_state == State::Rows && m_depth == 2) {
            m_state = State::Top;
        } else if (m_state == State::Columns && m_depth == 2) {
            m_state = State::Top;
        }
        --m_depth;
        if (m_depth == 1 && m_state == State::Skipping)
            m_state = State::Top;
        return true;
    }

    // To be called after the parser has succeeded. Empty lists pass, giving a result without rows,
    // but both keys must have been there. The spare capacity left by growing is given back, as the
    // result may be kept for long.
    void finish()
    {
        if (!m_sawColumns || !m_sawRows)
            throw unexpectedAnswer(QStringLiteral("Spalten oder Zeilen fehlen"));
        m_result.setRowCount(m_rows);
        for (Column& column : m_result.columnsForBuilding()) {
            column.ints.shrink_to_fit();
            column.doubles.shrink_to_fit();
            column.codes.shrink_to_fit();
            column.nulls.shrink_to_fit();
        }
    }

private:
    using Column = ColumnarResult::Column;

    // The state says what is being read and m_depth how deep: the top object is depth 1, the
    // columns and rows arrays are depth 2, a column description or a row is depth 3. The states
    // ending in Key last from a key to its value; Skipping covers an array or object under an
    // unknown key.
    enum class State
    {
        Start,
        Top,
        ColumnsKey,
        Columns,
        ColumnObject,
        RowsKey,
        Rows,
        Row,
        SkipKey,
        Skipping,
    };

    bool inRow() const { return m_state == State::Row && m_depth == 3; }

    // A scalar outside the rows: a column's size, or a value that is skipped.
    bool other()
    {
        // A scalar is the whole value of an unknown key, so the skipping ends at once. A document
        // that is just a scalar is still in Start, and the false returned for it stops the parser.
        if (m_state == State::SkipKey)
            m_state = State::Top;
        return m_state != State::Start;
    }

    bool integerValue(qint64 value)
    {
        if (m_state == State::ColumnObject) {
            // Whole numbers outside a row matter only as the size of a column; other numeric
            // entries of a description are ignored.
            if (m_key == "size")
                m_pending.info.size = int(value);
            return true;
        }
        if (!inRow())
            return other();
        Column& column = nextColumn();
        switch (column.info.kind) {
        case FieldKind::Text:
        case FieldKind::Memo:
            appendText(column, QString::number(value));
            return true;
        case FieldKind::Double:
            column.doubles.push_back(double(value));
            column.nulls.push_back(false);
            return true;
        case FieldKind::DateTime:
            // Date-times are accepted as texts only, so a bare number is not mistaken for a key.
            throw mismatch(column);
        case FieldKind::Boolean:
            appendInt(column, value != 0 ? 1 : 0);
            return true;
        default:
            appendInt(column, value);
            return true;
        }
    }

    // Must be called exactly once per row value, as it moves on to the next column. The reference
    // stays good while the value is stored, since no columns are added during the rows.
    Column& nextColumn()
    {
        auto& columns = m_result.columnsForBuilding();
        if (m_col >= int(columns.size()))
            throw unexpectedAnswer(QStringLiteral("Zeile passt nicht zu den Spalten"));
        return columns[std::size_t(m_col++)];
    }

    static void appendInt(Column& column, qint64 value)
    {
        column.ints.push_back(value);
        column.nulls.push_back(false);
    }

    void appendText(Column& column, const QString& text)
    {
        // Numbers in a text column use the same UTF-8 index as String does, so the number 12 and
        // the text "12" in one column share a code.
        const std::string key = text.toStdString();
        auto& index = m_textIndex[std::size_t(m_col - 1)];
        const auto found = index.find(key);
        if (found != index.end()) {
            column.codes.push_back(found->second);
            return;
        }
        const qint32 code = qint32(column.texts.size());
        column.texts.append(text);
        index.emplace(key, code);
        column.codes.push_back(code);
    }

    static RemoteError mismatch(const Column& column)
    {
        return unexpectedAnswer(QStringLiteral("Wert der Spalte „%1“ passt nicht zur Art „%2“")
                                    .arg(column.info.name, kindName(column.info.kind)));
    }

    ColumnarResult& m_result;
    State m_state = State::Start;
    int m_depth = 0;
    // The column the next value of the row goes to; reset when a row starts.
    int m_col = 0;
    qsizetype m_rows = 0;
    bool m_sawColumns = false;
    bool m_sawRows = false;
    std::string m_key;
    Column m_pending;
    QString m_pendingKind;
    bool m_pendingNamed = false;
    // One index per column, from the UTF-8 bytes of a text to its code.
    std::vector<TextIndex> m_textIndex;
};

} // namespace

QList<ResultColumn> ColumnarResult::columnInfos() const
{
    QList<ResultColumn> infos;
    for (const Column& column : m_columns)
        infos.append(column.info);
    return infos;
}

int ColumnarResult::columnIndex(const QString& name) const
{
    // The first match wins when names repeat, and case is ignored. An empty name finds the first
    // column without a name.
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].info.name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// col and row must be in range, as the vectors are read unchecked. The reader methods below ask
// this first, because the entry stored for a null is only a placeholder: code -1 would be no valid
// position in texts.
bool ColumnarResult::isNull(int col, qsizetype row) const
{
    const Column& c = column(col);
    switch (c.info.kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return c.codes[std::size_t(row)] < 0;
    default:
        return c.nulls[std::size_t(row)];
    }
}

QVariant ColumnarResult::value(int col, qsizetype row) const
{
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
        // All three integer kinds come out as a qint64, whatever their width on the server.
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
    // A null reads as a null QString, which also counts as empty; callers that must tell it from
    // an empty text need isNull.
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

// Null gives 0. Doubles are rounded with halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
// Texts are trimmed first: " 42 " gives 42, and a text that is no whole number gives 0. Booleans
// give 0 or 1, date-times their key.
qint64 ColumnarResult::integer(int col, qsizetype row) const
{
    const Column& c = column(col);
    const auto r = std::size_t(row);
    if (isNull(col, row))
        return 0;
    if (c.info.kind == FieldKind::Double)
        return std::llround(c.doubles[r]);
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
    // Kinds other than Double follow the rules of integer(), including those for texts.
    return double(integer(col, row));
}

qint64 ColumnarResult::dateTimeKey(int year, int month, int day, int hour, int minute, int second,
                                   int msec)
{
    // The parts are packed as decimal digits, YYYYMMDDHHMMSS and three of milliseconds: 2024-03-05
    // 14:07:09.250 becomes 20240305140709250. Keys therefore sort in time order. The year is
    // widened first, so that the whole product is computed in 64 bits.
    return ((((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100000 +
           qint64(second) * 1000 + msec;
}

QDateTime ColumnarResult::dateTimeFromKey(qint64 key)
{
    // Takes the digits off from the right, in the reverse order of dateTimeKey: 20240305140709250
    // yields 250, 9, 7, 14, 5, 3 and leaves 2024. The two methods must change together. The result
    // is in local time.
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
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

ColumnarResult ColumnarResult::fromAnswer(const std::string& answer)
{
    ColumnarResult result;
    AnswerDecoder decoder(result);
    rapidjson::Reader reader;
    // Reads up to the terminating zero without copying, so answer must outlive the parsing.
    rapidjson::StringStream stream(answer.c_str());
    // Full precision makes each double the nearest one to its digits. Handler errors that name a
    // column or a row leave as exceptions from inside Parse; IsError covers broken JSON and a
    // handler that returned false.
    if (reader.Parse<rapidjson::kParseFullPrecisionFlag>(stream, decoder).IsError())
        throw unexpectedAnswer(QStringLiteral("keine gültige Antwort auf „query“"));
    decoder.finish();
    return result;
}

namespace {

// Reads a part of the columns form front to back; every read is checked against the end.
class ColumnsReader
{
public:
    explicit ColumnsReader(std::string_view data) : m_data(data) {}

    quint32 u32()
    {
        quint32 value = 0;
        // Copied byte by byte, because a number may start at an odd address after a text of any
        // length.
        std::memcpy(&value, take(sizeof value), sizeof value);
        return value;
    }
    std::string_view bytes(std::size_t count) { return {take(count), count}; }
    template <class T> void array(std::vector<T>& to, std::size_t count)
    {
        // The bytes are claimed before the vector grows, so a count larger than the data throws
        // instead of allocating. The values are appended behind those of earlier blocks.
        const char* from = take(count * sizeof(T));
        const std::size_t start = to.size();
        to.resize(start + count);
        std::memcpy(to.data() + start, from, count * sizeof(T));
    }
    std::size_t position() const { return m_pos; }

private:
    const char* take(std::size_t count)
    {
        // m_pos stays at or below the size, so the subtraction cannot wrap; m_pos + count > size
        // could, for a huge count.
        if (count > m_data.size() - m_pos)
            throw unexpectedAnswer(QStringLiteral("Antwort unvollständig"));
        const char* at = m_data.data() + m_pos;
        m_pos += count;
        return at;
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
};

// How far a part of the columns form reaches, without reading it: false while bytes are missing.
class PartMeasure
{
public:
    // Unlike ColumnsReader it treats missing bytes as normal, since more may still come, and
    // reports them by a false instead of an exception.
    explicit PartMeasure(std::string_view data) : m_data(data) {}

    bool u32(quint32* value)
    {
        if (!has(sizeof *value))
            return false;
        std::memcpy(value, m_data.data() + m_pos, sizeof *value);
        m_pos += sizeof *value;
        return true;
    }
    bool skip(std::size_t count)
    {
        if (!has(count))
            return false;
        m_pos += count;
        return true;
    }
    bool skipBytes()
    {
        quint32 size = 0;
        return u32(&size) && skip(size);
    }
    std::size_t position() const { return m_pos; }
    // After a false: how many bytes the part needs at least.
    std::size_t needed() const { return m_needed; }

private:
    bool has(std::size_t count)
    {
        if (m_data.size() - m_pos >= count)
            return true;
        // A lower bound: lengths that lie behind the missing bytes are not known yet.
        m_needed = m_pos + count;
        return false;
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
    std::size_t m_needed = 0;
};

// Tells which vectors a column uses: codes and texts for these kinds, nulls with ints or doubles
// for the others.
bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

} // namespace

// The progress of one answer: a head, then blocks of rows, then a block of zero rows as the end. A
// part is decoded only when all its bytes are there, because readHead and readBlock append
// straight to the result and could not take a half-read part back.
struct ColumnsDecoder::State
{
    enum class Part
    {
        Head,
        Block,
        Done
    };

    std::string pending; // what came and is not decoded yet, from `at` on
    std::size_t at = 0;
    Part part = Part::Head;
    ColumnarResult result;
    // Texts are kept once per column, whatever block they came in.
    std::vector<TextIndex> indexes;
    // Work space of readBlock, kept here to reuse its memory: for the text column being read, the
    // position of a text in the block leads to its code in the column.
    std::vector<qint32> codes;
    // Work space as well: one byte per row, 1 for null and 0 for a value.
    std::vector<quint8> flags;
    qsizetype rows = 0;
    std::size_t retryAt = 0; // bytes from `at` on before the next part is measured again
    // The first error met in feed, held back until finish.
    std::exception_ptr fault;

    // The length of the next part when all of it is there; else how long `data` must be at least
    // before it is measured again.
    std::optional<std::size_t> wholePart(std::string_view data, std::size_t* retryAt)
    {
        PartMeasure measure(data);
        const auto missing = [&] {
            // Measured again once half as much again came: a part of many texts is then measured
            // a few times, not once for every piece of the transfer.
            *retryAt = std::max(measure.needed(), data.size() + data.size() / 2);
            return std::nullopt;
        };
        quint32 count = 0;
        if (part == Part::Head) {
            // The head is the 4-byte mark, the column count, and per column a name, a kind and a
            // size, with a 4-byte length before each text. One column with a 2-byte name and a
            // 5-byte kind takes 4 + 4 + 6 + 9 + 4 = 27 bytes.
            if (!measure.skip(4) || !measure.u32(&count))
                return missing();
            for (quint32 i = 0; i < count; ++i) {
                quint32 size = 0;
                if (!measure.skipBytes() || !measure.skipBytes() || !measure.u32(&size))
                    return missing();
            }
            return measure.position();
        }
        // A block starts with its row count. With 3 rows, a text column bringing the texts "A" and
        // "BC" and one integer column, it takes 4 for the count, 4 + 5 + 6 + 12 for the texts and
        // codes, and 3 * 9 for the flags and values: 58 bytes.
        if (!measure.u32(&count))
            return missing();
        for (const ColumnarResult::Column& column : result.columnsForBuilding()) {
            // The closing block is its count alone; nothing follows for the columns.
            if (count == 0)
                break;
            if (isTextKind(column.info.kind)) {
                quint32 texts = 0;
                if (!measure.u32(&texts))
                    return missing();
                for (quint32 t = 0; t < texts; ++t)
                    if (!measure.skipBytes())
                        return missing();
                if (!measure.skip(std::size_t(count) * sizeof(qint32)))
                    return missing();
            } else if (!measure.skip(std::size_t(count) * (1 + 8))) {
                return missing();
            }
        }
        return measure.position();
    }

    void readHead(ColumnsReader& reader)
    {
        if (reader.bytes(4) != "BRC1")
            throw unexpectedAnswer(QStringLiteral("keine gültige Antwort auf „query“"));
        auto& columns = result.columnsForBuilding();
        const quint32 count = reader.u32();
        for (quint32 i = 0; i < count; ++i) {
            ColumnarResult::Column column;
            // The inner call reads the length and moves past it, so that bytes then starts at the
            // text itself.
            column.info.name = fromUtf8(reader.bytes(reader.u32()));
            const QString kind = fromUtf8(reader.bytes(reader.u32()));
            column.info.size = int(reader.u32());
            if (!kindFromName(kind, &column.info.kind))
                throw unexpectedAnswer(QStringLiteral("Spaltenbeschreibung unvollständig"));
            columns.push_back(std::move(column));
        }
        indexes.resize(columns.size());
        part = Part::Block;
    }

    void readBlock(ColumnsReader& reader)
    {
        const quint32 blockRows = reader.u32();
        // Zero rows mark the end of the answer, which is how finish tells a complete answer from
        // one cut off between two blocks.
        if (blockRows == 0) {
            part = Part::Done;
            return;
        }
        auto& columns = result.columnsForBuilding();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            ColumnarResult::Column& column = columns[c];
            if (isTextKind(column.info.kind)) {
                const quint32 texts = reader.u32();
                // Codes on the wire count within the texts of this block. If the column already
                // holds "A" as 0 and "B" as 1 and the block brings "B" and "C", codes becomes 1,
                // 2, and the row codes 0, 1, -1 turn into 1, 2, -1.
                codes.clear();
                for (quint32 t = 0; t < texts; ++t) {
                    const std::string_view text = reader.bytes(reader.u32());
                    auto& index = indexes[c];
                    const auto found = index.find(text);
                    if (found != index.end()) {
                        codes.push_back(found->second);
                    } else {
                        const qint32 code = qint32(column.texts.size());
                        column.texts.append(fromUtf8(text));
                        index.emplace(std::string(text), code);
                        codes.push_back(code);
                    }
                }
                const std::size_t start = column.codes.size();
                reader.array(column.codes, blockRows);
                // Starts at the first row of this block; earlier codes are already those of the
                // column and must not be translated twice.
                for (std::size_t r = start; r < column.codes.size(); ++r) {
                    qint32& code = column.codes[r];
                    // Checked against the texts of the block before it is used as a position; -1
                    // is the null mark and stays as it is.
                    if (code < -1 || code >= qint32(codes.size()))
                        throw unexpectedAnswer(QStringLiteral("Antwort unvollständig"));
                    if (code >= 0)
                        code = codes[std::size_t(code)];
                }
                continue;
            }
            flags.clear();
            // All flags of a column come before its values. A null has 8 bytes of value as well,
            // so flags and values stay in step.
            reader.array(flags, blockRows);
            if (column.info.kind == FieldKind::Double)
                reader.array(column.doubles, blockRows);
            else
                reader.array(column.ints, blockRows);
            for (const quint8 flag : flags) {
                if (flag > 1)
                    throw unexpectedAnswer(
                        QStringLiteral("Wert der Spalte „%1“ passt nicht zur Art „%2“")
                            .arg(column.info.name, kindName(column.info.kind)));
                column.nulls.push_back(flag == 1);
            }
        }
        rows += blockRows;
    }

    // Reads the part at `at` from `data`; throws when it is malformed or cut short.
    std::size_t readPart(std::string_view data)
    {
        ColumnsReader reader(data);
        if (part == Part::Head)
            readHead(reader);
        else
            readBlock(reader);
        return reader.position();
    }

    // Reads the whole parts at the start of `data`, the answer from where reading stopped; at the
    // end of the answer whatever is left. How many bytes were read.
    std::size_t readWholeParts(std::string_view data, bool atEnd = false)
    {
        // Goes on until the next part is not whole or the end is reached. The count returned
        // covers whole parts only; the caller keeps the rest and brings it again with more bytes
        // behind it.
        std::size_t read = 0;
        for (;;) {
            const std::string_view rest = data.substr(read);
            if (part == Part::Done) {
                // After the closing block even one more byte makes the answer invalid.
                if (!rest.empty())
                    throw unexpectedAnswer(QStringLiteral("keine gültige Antwort auf „query“"));
                return read;
            }
            // A wrong start is told as soon as it is there, not only once the head is whole.
            if (part == Part::Head && rest.size() >= 4 && rest.substr(0, 4) != "BRC1")
                throw unexpectedAnswer(QStringLiteral("keine gültige Antwort auf „query“"));
            // No more bytes will come, so the wait set by wholePart is dropped; otherwise a last
            // part that is whole but shorter than retryAt would be left unread.
            if (atEnd)
                retryAt = 0;
            if (rest.size() < retryAt || !wholePart(rest, &retryAt)) {
                if (atEnd) // cut short: reading what there is tells where
                    readPart(rest);
                return read;
            }
            // The wait belonged to the part now being read; the next one is measured afresh.
            retryAt = 0;
            read += readPart(rest);
        }
    }
};

// State is complete only in this file, so the constructor, the destructor and the moves are
// defined here. A decoder that was moved from has no state and must not be fed.
ColumnsDecoder::ColumnsDecoder() : m(std::make_unique<State>()) {}
ColumnsDecoder::~ColumnsDecoder() = default;
ColumnsDecoder::ColumnsDecoder(ColumnsDecoder&&) noexcept = default;
ColumnsDecoder& ColumnsDecoder::operator=(ColumnsDecoder&&) noexcept = default;

void ColumnsDecoder::feed(const char* data, std::size_t size)
{
    // After an error the remaining pieces are dropped, so the sender can run to its end and the
    // error comes out in finish.
    if (m->fault)
        return;
    try {
        if (m->at == m->pending.size()) {
            // Nothing left over: read from the piece itself, keep only what it leaves.
            m->pending.clear();
            m->at = 0;
            const std::size_t read = m->readWholeParts(std::string_view(data, size));
            // The unread rest is copied, as the piece is not kept beyond this call.
            m->pending.append(data + read, size - read);
            return;
        }
        // What was read goes, once it is most of what is kept.
        if (m->at > (std::size_t(1) << 20) && m->at > m->pending.size() / 2) {
            // Done only with more than 1 MiB read and more than half of the kept bytes behind at:
            // fewer bytes are then moved than dropped. retryAt counts from at and so stays right.
            m->pending.erase(0, m->at);
            m->at = 0;
        }
        m->pending.append(data, size);
        // The view is made after the append, which may move the bytes to a new place. On an
        // exception at is not advanced, but the handler below discards everything anyway.
        m->at += m->readWholeParts(std::string_view(m->pending).substr(m->at));
    } catch (...) {
        m->fault = std::current_exception();
        // Assigning a new string instead of clearing gives the memory back.
        m->pending = std::string();
        m->at = 0;
    }
}

ColumnarResult ColumnsDecoder::finish()
{
    // The held error comes first, since the result behind it is incomplete.
    if (m->fault)
        std::rethrow_exception(m->fault);
    m->readWholeParts(std::string_view(m->pending).substr(m->at), true);
    if (m->part != State::Part::Done)
        throw unexpectedAnswer(QStringLiteral("Antwort unvollständig"));
    // Taken out before the state is replaced by a new one, which leaves the decoder ready for
    // another answer. The row count is set here because the blocks only added to rows.
    ColumnarResult result = std::move(m->result);
    result.setRowCount(m->rows);
    for (ColumnarResult::Column& column : result.columnsForBuilding()) {
        column.ints.shrink_to_fit();
        column.doubles.shrink_to_fit();
        column.codes.shrink_to_fit();
        column.nulls.shrink_to_fit();
    }
    *m = State();
    return result;
}

ColumnarResult ColumnarResult::fromColumns(const std::string& answer)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the columns form is read as memory holds it");
    ColumnsDecoder decoder;
    // The whole answer in one piece is read in place. Errors met here are thrown by finish.
    decoder.feed(answer.data(), answer.size());
    return decoder.finish();
}
