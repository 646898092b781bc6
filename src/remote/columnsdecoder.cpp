// The decoder of a query's answer in the columns form (docs/protocol.md, "The columns form"): the
// head, then blocks of rows column by column, read while the answer arrives.

#include "remote/columnsdecoder.h"

#include "remote/answerbuilding.h"
#include "remote/columnarresult.h"
#include "remote/remoteerrors.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Reads a part of the columns form front to back; every read is checked against the end.
class ColumnsReader
{
public:
    explicit ColumnsReader(std::string_view data) : m_data(data) {}

    quint32 u32()
    {
        quint32 value = 0;
        std::memcpy(&value, take(sizeof value), sizeof value);
        return value;
    }
    std::string_view bytes(std::size_t count) { return {take(count), count}; }
    template <class T> void array(std::vector<T>& to, std::size_t count)
    {
        const char* from = take(count * sizeof(T));
        const std::size_t start = to.size();
        to.resize(start + count);
        std::memcpy(to.data() + start, from, count * sizeof(T));
    }
    std::size_t position() const { return m_pos; }

private:
    const char* take(std::size_t count)
    {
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
        m_needed = m_pos + count;
        return false;
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
    std::size_t m_needed = 0;
};

bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

} // namespace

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
    std::vector<ColumnTexts> indexes;
    std::vector<qint32> codes;
    std::vector<quint8> flags;
    qsizetype rows = 0;
    std::size_t retryAt = 0; // bytes from `at` on before the next part is measured again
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
            if (!measure.skip(4) || !measure.u32(&count))
                return missing();
            for (quint32 i = 0; i < count; ++i) {
                quint32 size = 0;
                if (!measure.skipBytes() || !measure.skipBytes() || !measure.u32(&size))
                    return missing();
            }
            return measure.position();
        }
        if (!measure.u32(&count))
            return missing();
        for (const ColumnarResult::Column& column : result.columnsForBuilding()) {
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
        if (blockRows == 0) {
            part = Part::Done;
            return;
        }
        auto& columns = result.columnsForBuilding();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            ColumnarResult::Column& column = columns[c];
            if (isTextKind(column.info.kind)) {
                const quint32 texts = reader.u32();
                codes.clear();
                for (quint32 t = 0; t < texts; ++t)
                    codes.push_back(indexes[c].codeOf(column, reader.bytes(reader.u32())));
                const std::size_t start = column.codes.size();
                reader.array(column.codes, blockRows);
                for (std::size_t r = start; r < column.codes.size(); ++r) {
                    qint32& code = column.codes[r];
                    if (code < -1 || code >= qint32(codes.size()))
                        throw unexpectedAnswer(QStringLiteral("Antwort unvollständig"));
                    if (code >= 0)
                        code = codes[std::size_t(code)];
                }
                continue;
            }
            flags.clear();
            reader.array(flags, blockRows);
            if (column.info.kind == FieldKind::Double)
                reader.array(column.doubles, blockRows);
            else
                reader.array(column.ints, blockRows);
            for (const quint8 flag : flags) {
                if (flag > 1)
                    throw valueMismatch(column.info);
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
        std::size_t read = 0;
        for (;;) {
            const std::string_view rest = data.substr(read);
            if (part == Part::Done) {
                if (!rest.empty())
                    throw unexpectedAnswer(QStringLiteral("keine gültige Antwort auf „query“"));
                return read;
            }
            // A wrong start is told as soon as it is there, not only once the head is whole.
            if (part == Part::Head && rest.size() >= 4 && rest.substr(0, 4) != "BRC1")
                throw unexpectedAnswer(QStringLiteral("keine gültige Antwort auf „query“"));
            if (atEnd)
                retryAt = 0;
            if (rest.size() < retryAt || !wholePart(rest, &retryAt)) {
                if (atEnd) // cut short: reading what there is tells where
                    readPart(rest);
                return read;
            }
            retryAt = 0;
            read += readPart(rest);
        }
    }
};

ColumnsDecoder::ColumnsDecoder() : m(std::make_unique<State>()) {}
ColumnsDecoder::~ColumnsDecoder() = default;
ColumnsDecoder::ColumnsDecoder(ColumnsDecoder&&) noexcept = default;
ColumnsDecoder& ColumnsDecoder::operator=(ColumnsDecoder&&) noexcept = default;

void ColumnsDecoder::feed(const char* data, std::size_t size)
{
    if (m->fault)
        return;
    try {
        if (m->at == m->pending.size()) {
            // Nothing left over: read from the piece itself, keep only what it leaves.
            m->pending.clear();
            m->at = 0;
            const std::size_t read = m->readWholeParts(std::string_view(data, size));
            m->pending.append(data + read, size - read);
            return;
        }
        // What was read goes, once it is most of what is kept.
        if (m->at > (std::size_t(1) << 20) && m->at > m->pending.size() / 2) {
            m->pending.erase(0, m->at);
            m->at = 0;
        }
        m->pending.append(data, size);
        m->at += m->readWholeParts(std::string_view(m->pending).substr(m->at));
    } catch (...) {
        m->fault = std::current_exception();
        m->pending = std::string();
        m->at = 0;
    }
}

ColumnarResult ColumnsDecoder::finish()
{
    if (m->fault)
        std::rethrow_exception(m->fault);
    m->readWholeParts(std::string_view(m->pending).substr(m->at), true);
    if (m->part != State::Part::Done)
        throw unexpectedAnswer(QStringLiteral("Antwort unvollständig"));
    ColumnarResult result = std::move(m->result);
    finishColumns(result, m->rows);
    *m = State();
    return result;
}

ColumnarResult ColumnarResult::fromColumns(const std::string& answer)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the columns form is read as memory holds it");
    ColumnsDecoder decoder;
    decoder.feed(answer.data(), answer.size());
    return decoder.finish();
}
