// The decoder of a query's answer in the JSON form ({"columns": [...], "rows": [[...], ...]},
// docs/protocol.md): read event by event with rapidjson, each value appended to its typed column,
// so the answer is never built as a tree.

#include "remote/answerbuilding.h"
#include "remote/columnarresult.h"
#include "remote/remoteerrors.h"
#include "remote/wirevalues.h"

#include <rapidjson/reader.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Reads the answer event by event and appends each value to its typed column.
class AnswerDecoder final : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, AnswerDecoder>
{
public:
    explicit AnswerDecoder(ColumnarResult& result) : m_result(result) {}

    // A null still adds one entry to its column, so all columns stay equally long. In text columns
    // the code -1 stands for null; the other kinds store a placeholder 0 and mark it in nulls.
    bool Null()
    {
        if (!inRow())
            return other();
        Column& column = nextColumn();
        switch (column.info.kind) {
        case FieldKind::Text:
        case FieldKind::Memo:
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

    // JSON true and false fit whole-number columns as 1 and 0; a text, double or date column
    // refuses them.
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
        // Values above 9223372036854775807 do not fit a qint64 and go on as a double.
        // 9223372036854775808 then lands in a double column as about 9.22e18, while an integer
        // column refuses it because Double() stops at 9.0e18.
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
            // Fifteen significant digits hide binary rounding: 0.1 becomes "0.1", not
            // "0.10000000000000001".
            appendText(column, QString::number(value, 'g', 15));
            return true;
        case FieldKind::Int16:
        case FieldKind::Int32:
        case FieldKind::Identity:
            // A whole number written with a fraction or exponent is accepted: 3.0 is stored as 3,
            // 3.5 is a mismatch. The bound keeps the cast inside the range of qint64, which ends
            // near 9.22e18.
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
        // Name and kind are only collected here, since the keys of a column object may come in any
        // order; EndObject() checks and uses them. Strings under other keys are ignored.
        if (m_state == State::ColumnObject) {
            if (m_key == "name") {
                m_pending.info.name = fromUtf8(value);
                m_pendingNamed = true;
            } else if (m_key == "kind") {
                m_pendingKind = fromUtf8(value);
                m_pendingKinded = true;
            }
            return true;
        }
        if (!inRow())
            return other();
        Column& column = nextColumn();
        switch (column.info.kind) {
        case FieldKind::Text:
        case FieldKind::Memo:
            // nextColumn() has already moved m_col on, so the index of the current column is m_col
            // - 1.
            column.codes.push_back(m_texts[std::size_t(m_col - 1)].codeOf(column, value));
            return true;
        case FieldKind::DateTime: {
            // Dates are stored as an integer key in ints, so a text that cannot be converted has
            // no value to store and is refused.
            qint64 key = 0;
            if (!wireDateTimeKey(value, &key))
                throw mismatch(column);
            appendInt(column, key);
            return true;
        }
        // Strings are not converted to numbers: "12" in an integer column is a mismatch.
        default:
            throw mismatch(column);
        }
    }

    bool StartObject()
    {
        // Objects and arrays share one depth count. The outer object is 1, the columns or rows
        // array 2, and a column object or a row 3; the state checks rely on these numbers.
        ++m_depth;
        if (m_depth == 1 && m_state == State::Start) {
            m_state = State::Top;
        } else if (m_state == State::SkipKey) {
            m_state = State::Skipping;
        } else if (m_state == State::Columns && m_depth == 3) {
            m_state = State::ColumnObject;
            // Everything about the previous column is cleared, so a missing name or kind is
            // noticed instead of being taken over from its predecessor.
            m_pending = Column();
            m_pendingKind.clear();
            m_pendingNamed = false;
            m_pendingKinded = false;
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
        // Only keys of the outer object choose what the next value means. Keys inside a skipped
        // value arrive in state Skipping and change nothing.
        if (m_state == State::Top && m_depth == 1) {
            if (value == "columns")
                m_state = State::ColumnsKey;
            else if (value == "rows")
                m_state = State::RowsKey;
            else
                m_state = State::SkipKey;
        } else if (m_state == State::ColumnObject) {
            // The parser's text is valid only during this call, so the key is copied for the value
            // event that follows.
            m_key = value;
        }
        return true;
    }

    bool EndObject(rapidjson::SizeType /*members*/)
    {
        if (m_state == State::ColumnObject && m_depth == 3) {
            // An expression without alias has the empty name, as on SQL Server.
            if (!m_pendingNamed || !m_pendingKinded)
                throw unexpectedAnswer(QStringLiteral("Spaltenbeschreibung unvollständig"));
            if (!kindFromName(m_pendingKind, &m_pending.info.kind))
                throw unexpectedAnswer(
                    QStringLiteral("unbekannte Spaltenart „%1“").arg(m_pendingKind));
            // The order of the column objects is the order of the cells: rows carry no names and
            // are matched by position.
            m_result.columnsForBuilding().push_back(std::move(m_pending));
            m_state = State::Columns;
        }
        --m_depth;
        // Depth 1 after the decrement means the skipped value itself has closed. For {"x": {"a":
        // [1]}} the depth goes 2, 3, 2, 1, and only the last step returns to Top.
        if (m_depth == 1 && m_state == State::Skipping)
            m_state = State::Top;
        return true;
    }

    bool StartArray()
    {
        ++m_depth;
        switch (m_state) {
        case State::ColumnsKey:
            if (m_sawColumns)
                throw unexpectedAnswer(QStringLiteral("Spalten doppelt"));
            m_sawColumns = true;
            m_state = State::Columns;
            break;
        case State::RowsKey:
            // Cells are stored by the kind of their column, so the columns have to be known before
            // the first row.
            if (!m_sawColumns)
                throw unexpectedAnswer(QStringLiteral("Zeilen vor den Spalten"));
            // One text index per column. The column list cannot grow afterwards, because a second
            // columns array is refused.
            m_texts.resize(m_result.columnsForBuilding().size());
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
            // An answer that is an array at the top is no query answer; false stops the parser,
            // and fromAnswer() reports it as a parse error.
            return false;
        default:
            break;
        }
        return true;
    }

    bool EndArray(rapidjson::SizeType /*elements*/)
    {
        if (m_state == State::Row && m_depth == 3) {
            // Catches rows that are too short; rows that are too long already fail in
            // nextColumn(). With three columns, [1, 2] ends with m_col at 2 and is refused.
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

    // To be called once parsing succeeded: an answer such as {} is valid JSON but lacks both
    // parts, and only this check refuses it.
    void finish()
    {
        if (!m_sawColumns || !m_sawRows)
            throw unexpectedAnswer(QStringLiteral("Spalten oder Zeilen fehlen"));
        finishColumns(m_result, m_rows);
    }

private:
    using Column = ColumnarResult::Column;

    // Where the parser stands. The Key states wait for the value of a top-level key just read;
    // Skipping lasts while an object or array under an unknown key is open.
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
        // A plain value under an unknown key is over at once, unlike an object or array, which
        // needs Skipping until it closes.
        if (m_state == State::SkipKey)
            m_state = State::Top;
        // A bare value as the whole document, such as 42, arrives in state Start and stops the
        // parser.
        return m_state != State::Start;
    }

    bool integerValue(qint64 value)
    {
        // Inside a column description an integer is no cell; only the one under "size" is kept.
        if (m_state == State::ColumnObject) {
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
            throw mismatch(column);
        case FieldKind::Boolean:
            appendInt(column, value != 0 ? 1 : 0);
            return true;
        default:
            appendInt(column, value);
            return true;
        }
    }

    // Hands out the column of the next cell and moves on, so it must be called exactly once per
    // cell, and the caller must append one value. With three columns, a fourth cell finds m_col at
    // 3 and throws.
    Column& nextColumn()
    {
        auto& columns = m_result.columnsForBuilding();
        if (m_col >= int(columns.size()))
            throw unexpectedAnswer(QStringLiteral("Zeile passt nicht zu den Spalten"));
        return columns[std::size_t(m_col++)];
    }

    // ints and nulls grow together; a value without its null flag would shift the flags of all
    // later rows.
    static void appendInt(Column& column, qint64 value)
    {
        column.ints.push_back(value);
        column.nulls.push_back(false);
    }

    // A number in a text column, kept as its text.
    void appendText(Column& column, const QString& text)
    {
        column.codes.push_back(m_texts[std::size_t(m_col - 1)].codeOf(column, text.toStdString()));
    }

    static RemoteError mismatch(const Column& column) { return valueMismatch(column.info); }

    // Filled in place, so the result must outlive the decoder.
    ColumnarResult& m_result;
    State m_state = State::Start;
    int m_depth = 0;
    // Index of the next cell in the row, thus one past the current cell after nextColumn().
    int m_col = 0;
    qsizetype m_rows = 0;
    bool m_sawColumns = false;
    bool m_sawRows = false;
    std::string m_key;
    Column m_pending;
    QString m_pendingKind;
    bool m_pendingNamed = false;
    bool m_pendingKinded = false;
    std::vector<ColumnTexts> m_texts;
};

} // namespace

ColumnarResult ColumnarResult::fromAnswer(const std::string& answer)
{
    ColumnarResult result;
    AnswerDecoder decoder(result);
    rapidjson::Reader reader;
    // The stream does not copy the text and reads up to its terminating zero, so the answer must
    // stay unchanged while parsing.
    rapidjson::StringStream stream(answer.c_str());
    // Full precision makes the parser round doubles correctly; its faster default can be off in
    // the last digits. A handler that returned false shows up here as an error, while the
    // exceptions it throws pass through to the caller unchanged.
    if (reader.Parse<rapidjson::kParseFullPrecisionFlag>(stream, decoder).IsError())
        throw unexpectedAnswer(QStringLiteral("keine gültige Antwort auf „query“"));
    decoder.finish();
    return result;
}
