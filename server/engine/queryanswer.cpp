#include "queryanswer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace brelo::server {

static_assert(std::endian::native == std::endian::little,
              "the columns form is written as the memory holds it");

namespace {

constexpr char kColumnsMagic[] = "BRC1";
// A block of the columns form ends at this many rows or about this many bytes. Large blocks
// send a repeated text (an article's heading, a shelf) once for many rows.
constexpr size_t kBlockRows = 65536;
constexpr size_t kBlockBytes = 8 * 1024 * 1024;

void appendU32(std::string& out, uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T> void appendArray(std::string& out, const std::vector<T>& values)
{
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// The distinct texts of a column in one block, in their order of first use, as the columns form
// writes them (u32 length, bytes), and where each is found again: an open-addressing table of
// codes over those bytes, so a text seen before costs a hash and a compare, a new one no
// allocation of its own.
class BlockTexts
{
public:
    static uint32_t hashOf(std::string_view text)
    {
        return static_cast<uint32_t>(std::hash<std::string_view>()(text));
    }
    // Room for one more text, and the slot where a text of this hash is looked for on its way
    // into the cache: the lookups of a row's texts then wait for memory together, not in turn.
    void prepare(uint32_t hash)
    {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    }
    // The text's code; a new text is added. After prepare().
    int32_t codeOf(std::string_view text, uint32_t hash, size_t* addedBytes)
    {
        // A slot holds where its text is, so a lookup touches only the slot and, when the hash
        // and length match, the text.
        const auto size = static_cast<uint32_t>(text.size());
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.code < 0) {
                appendU32(m_bytes, size);
                slot = {hash, static_cast<int32_t>(m_count++),
                        static_cast<uint32_t>(m_bytes.size()), size};
                m_bytes += text;
                *addedBytes += text.size() + 4;
                return slot.code;
            }
            if (slot.hash == hash && slot.size == size &&
                std::memcmp(m_bytes.data() + slot.start, text.data(), size) == 0)
                return slot.code;
        }
    }
    uint32_t count() const { return m_count; }
    const std::string& bytes() const { return m_bytes; }
    // Empty for the next block; the memory stays.
    void clear()
    {
        std::fill(m_slots.begin(), m_slots.end(), Slot());
        m_count = 0;
        m_bytes.clear();
    }

private:
    struct Slot
    {
        uint32_t hash = 0;
        int32_t code = -1;
        uint32_t start = 0; // of the text in m_bytes
        uint32_t size = 0;
    };

    void grow()
    {
        std::vector<Slot> slots(std::max<size_t>(64, 2 * m_slots.size()));
        const size_t mask = slots.size() - 1;
        for (const Slot& slot : m_slots) {
            if (slot.code < 0)
                continue;
            size_t i = slot.hash & mask;
            while (slots[i].code >= 0)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        m_slots.swap(slots);
    }

    std::vector<Slot> m_slots; // a power of two, at most half full
    uint32_t m_count = 0;
    std::string m_bytes;
};

// The columns form's number for a whole-number column: what the client reads from the JSON.
void wholeOrMisfit(double real, uint8_t* flag, int64_t* whole)
{
    if (!std::isfinite(real)) {
        *flag = 1;
    } else if (std::trunc(real) == real && std::fabs(real) < 9.0e18) {
        *flag = 0;
        *whole = static_cast<int64_t>(real);
    } else {
        *flag = 2;
    }
}

} // namespace

// The rows of one block of the columns form, column by column.
struct QueryAnswer::Block
{
    struct Column
    {
        std::vector<uint8_t> flags; // 0 value, 1 null, 2 a value the client refuses
        std::vector<int64_t> wholes;
        std::vector<double> reals;
        std::vector<int32_t> codes; // into the block's texts, -1 for null
        BlockTexts texts;
        // This row's text, looked up when the row ends; a text of our own is kept here.
        std::string_view pending;
        uint32_t pendingHash = 0;
        std::string pendingOwn;
    };
    std::vector<Column> columns;
    std::vector<size_t> pending; // the columns with a text of this row still to look up
    uint32_t rows = 0;
    size_t bytes = 0;

    void writeInto(std::string& out, const std::vector<ColumnKind>& kinds)
    {
        appendU32(out, rows);
        for (size_t i = 0; i < columns.size(); ++i) {
            Column& column = columns[i];
            if (kinds[i].type == ColumnKind::Text || kinds[i].type == ColumnKind::Memo) {
                appendU32(out, column.texts.count());
                out += column.texts.bytes();
                appendArray(out, column.codes);
            } else {
                appendArray(out, column.flags);
                if (kinds[i].type == ColumnKind::Double)
                    appendArray(out, column.reals);
                else
                    appendArray(out, column.wholes);
            }
            column.flags.clear();
            column.wholes.clear();
            column.reals.clear();
            column.codes.clear();
            column.texts.clear();
        }
        rows = 0;
        bytes = 0;
    }
};

QueryAnswer::QueryAnswer(size_t maxBytes, const AnswerOptions& options)
    : m_maxBytes(maxBytes), m_stream(options.stream)
{
    if (options.form == AnswerForm::Columns) {
        m_block = std::make_unique<Block>();
        m_rows.clear();
    }
}

QueryAnswer::~QueryAnswer() = default;

size_t QueryAnswer::rowBytes() const
{
    return m_sentRowBytes + m_rows.size() + (m_block ? m_block->bytes : 0);
}

void QueryAnswer::addCell(size_t column)
{
    Block::Column& to = m_block->columns[column];
    const ColumnKind::Type type = m_kinds[column].type;
    if (type == ColumnKind::Text || type == ColumnKind::Memo) {
        m_block->bytes += 4;
        if (m_cell.type == ColumnCell::Null) {
            to.codes.push_back(-1);
            return;
        }
        // The engine's text stays valid for this row; ours is overwritten by the next value.
        to.pending = m_cell.text;
        if (!m_cell.own.empty() && m_cell.text.data() == m_cell.own.data()) {
            to.pendingOwn = m_cell.text;
            to.pending = to.pendingOwn;
        }
        to.pendingHash = BlockTexts::hashOf(to.pending);
        to.texts.prepare(to.pendingHash);
        m_block->pending.push_back(column);
        return;
    }
    uint8_t flag = 0;
    int64_t whole = 0;
    double real = 0;
    // A value of a column of no known kind: the client takes none.
    const ColumnCell::Type cell = type == ColumnKind::Unknown && m_cell.type != ColumnCell::Null
                                      ? ColumnCell::Text
                                      : m_cell.type;
    switch (cell) {
    case ColumnCell::Null:
        flag = 1;
        break;
    case ColumnCell::Whole:
    case ColumnCell::Truth:
        whole = m_cell.whole;
        break;
    case ColumnCell::Real:
        if (type == ColumnKind::Double) {
            if (std::isfinite(m_cell.real))
                real = m_cell.real;
            else
                flag = 1;
        } else {
            wholeOrMisfit(m_cell.real, &flag, &whole);
        }
        break;
    case ColumnCell::Moment: {
        const DateTimeParts& parts = m_cell.moment;
        if (!isCalendarDate(parts)) {
            flag = 2;
            break;
        }
        whole = ((((parts.year * 100LL + parts.month) * 100 + parts.day) * 100 + parts.hour) * 100 +
                 parts.minute) *
                    100000 +
                parts.second * 1000LL + parts.millis;
        break;
    }
    case ColumnCell::Text:
        flag = 2;
        break;
    }
    to.flags.push_back(flag);
    if (type == ColumnKind::Double)
        to.reals.push_back(real);
    else
        to.wholes.push_back(whole);
    m_block->bytes += 9;
}

void QueryAnswer::endBlockRow()
{
    for (const size_t column : m_block->pending) {
        Block::Column& to = m_block->columns[column];
        to.codes.push_back(to.texts.codeOf(to.pending, to.pendingHash, &m_block->bytes));
    }
    m_block->pending.clear();
    ++m_block->rows;
    if (m_block->rows >= kBlockRows || m_block->bytes >= kBlockBytes)
        m_block->writeInto(m_rows, m_kinds);
}

void QueryAnswer::addColumn(std::string name, const ColumnKind& kind)
{
    m_names.push_back(std::move(name));
    m_kinds.push_back(kind);
    if (m_block)
        m_block->columns.emplace_back();
}

void QueryAnswer::addColumns(const std::vector<ResultColumn>& columns, size_t count)
{
    if (columns.size() != count)
        throw std::logic_error("the database answered " + std::to_string(count) +
                               " columns where the statement has " +
                               std::to_string(columns.size()));
    for (const ResultColumn& column : columns)
        addColumn(column.name, column.kind);
}

RequestError QueryAnswer::tooLarge() const
{
    return RequestError(413, "the result is larger than the limit of " +
                                 std::to_string(m_maxBytes) + " bytes");
}

RequestError QueryAnswer::notUtf8(size_t column) const
{
    const std::string name = m_names[column].empty() ? std::to_string(column + 1) : m_names[column];
    return RequestError(422, "column " + name +
                                 " holds text that is not valid UTF-8; binary values come as hex "
                                 "digits when they are not cast to text");
}

std::string QueryAnswer::head() const
{
    if (m_block) {
        std::string answer(kColumnsMagic, 4);
        appendU32(answer, static_cast<uint32_t>(m_kinds.size()));
        for (size_t i = 0; i < m_kinds.size(); ++i) {
            appendU32(answer, static_cast<uint32_t>(m_names[i].size()));
            answer += m_names[i];
            const std::string kind = kindName(m_kinds[i].type);
            appendU32(answer, static_cast<uint32_t>(kind.size()));
            answer += kind;
            // A size only for text, as in the JSON form.
            appendU32(answer, static_cast<uint32_t>(
                                  m_kinds[i].type == ColumnKind::Text ? m_kinds[i].size : 0));
        }
        return answer;
    }
    std::string answer = "{\"columns\":[";
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        if (i > 0)
            answer += ',';
        appendJsonColumn(answer, m_names[i], m_kinds[i]);
    }
    answer += "],\"rows\":";
    return answer;
}

void QueryAnswer::sendPiece()
{
    std::string piece = m_streamed ? std::string() : head();
    piece += m_rows;
    m_sentRowBytes += m_rows.size();
    m_rows.clear();
    m_streamed = true;
    if (!m_stream->push(std::move(piece)))
        throw RequestError(499, "the client closed the connection before the answer was sent");
}

std::string QueryAnswer::finish()
{
    if (m_block) {
        if (m_block->rows > 0)
            m_block->writeInto(m_rows, m_kinds);
        appendU32(m_rows, 0); // the end: a block of no rows
        std::string answer = m_streamed ? std::string() : head();
        answer += m_rows;
        return answer;
    }
    m_rows += ']';
    std::string answer = m_streamed ? std::string() : head();
    answer += m_rows;
    answer += '}';
    return answer;
}

} // namespace brelo::server
