#include "queryanswer.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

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

} // namespace

// The rows of one block of the columns form, column by column.
struct QueryAnswer::Block
{
    struct Column
    {
        std::vector<uint8_t> flags; // 0 value, 1 null, 2 a value the client refuses
        std::vector<int64_t> wholes;
        std::vector<double> reals;
        std::vector<int32_t> codes; // into the block's new texts, -1 for null
        std::unordered_map<std::string, int32_t> index;
        std::string texts;
        uint32_t textCount = 0;
    };
    std::vector<Column> columns;
    uint32_t rows = 0;
    size_t bytes = 0;

    void writeInto(std::string& out, const std::vector<ColumnKind>& kinds)
    {
        appendU32(out, rows);
        for (size_t i = 0; i < columns.size(); ++i) {
            Column& column = columns[i];
            if (kinds[i].type == ColumnKind::Text || kinds[i].type == ColumnKind::Memo) {
                appendU32(out, column.textCount);
                out += column.texts;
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
            column.index.clear();
            column.texts.clear();
            column.textCount = 0;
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
        if (m_cell.type == ColumnCell::Null) {
            to.codes.push_back(-1);
        } else {
            const auto [found, added] =
                to.index.try_emplace(m_cell.text, static_cast<int32_t>(to.textCount));
            if (added) {
                appendU32(to.texts, static_cast<uint32_t>(m_cell.text.size()));
                to.texts += m_cell.text;
                ++to.textCount;
                m_block->bytes += m_cell.text.size() + 4;
            }
            to.codes.push_back(found->second);
        }
        m_block->bytes += 4;
        return;
    }
    to.flags.push_back(m_cell.type == ColumnCell::Null     ? 1
                       : m_cell.type == ColumnCell::Misfit ? 2
                                                           : 0);
    if (type == ColumnKind::Double)
        to.reals.push_back(m_cell.type == ColumnCell::Real ? m_cell.real : 0);
    else
        to.wholes.push_back(m_cell.type == ColumnCell::Whole ? m_cell.whole : 0);
    m_block->bytes += 9;
}

void QueryAnswer::endBlockRow()
{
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
