#pragma once

#include "answerstream.h"
#include "requesterror.h"
#include "translatedsql.h"
#include "valueformat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brelo::server {

// The JSON answer of a query, {"columns": [...], "rows": [...]}, written row by row as the
// engine reads the result. Every column has the kind SQL Server gives it (the translation finds
// it); a value that does not fit its column's kind is SQL Server's conversion error (422).
//
// With a stream, an answer that grows past kHeldBackBytes goes out in pieces while the rows are
// still read; below that it stays whole, so an early refusal keeps its own status. A fault after
// the first piece left is still thrown: the connection then breaks the answer off.
class QueryAnswer
{
public:
    // What is held back before the first piece goes out, and the size of the later pieces.
    static constexpr size_t kHeldBackBytes = 1 << 20;
    static constexpr size_t kPieceBytes = 256 * 1024;
    // How often an answer that may go out in pieces offers to give way to the server's other
    // work (AnswerStream::giveWay): a fraction of a millisecond of rows.
    static constexpr size_t kRowsBetweenGiveWays = 256;

    explicit QueryAnswer(size_t maxBytes, const AnswerOptions& options = {});
    ~QueryAnswer();
    QueryAnswer(const QueryAnswer&) = delete;
    QueryAnswer& operator=(const QueryAnswer&) = delete;

    // The columns, before the first row.
    void addColumn(std::string name, const ColumnKind& kind);
    // The columns the translation found (TranslatedSql::columns) for the `count` columns of the
    // engine's result; throws std::logic_error when they do not match.
    void addColumns(const std::vector<ResultColumn>& columns, size_t count);
    size_t columnCount() const { return m_kinds.size(); }
    const ColumnKind& kind(size_t column) const { return m_kinds[column]; }

    // The refusal of an answer that grows past the result limit (413).
    RequestError tooLarge() const;
    // The refusal of a text value that is not UTF-8 (an answer is always valid JSON).
    RequestError notUtf8(size_t column) const;
    // Whether `bytes` more would pass the limit; checked before a row is converted, so a row of
    // huge values is refused without building them.
    bool wouldPassLimit(size_t bytes) const { return rowBytes() + bytes > m_maxBytes; }
    bool passedLimit() const { return rowBytes() > m_maxBytes; }
    // What the answer may still grow by.
    size_t room() const { return m_maxBytes > rowBytes() ? m_maxBytes - rowBytes() : 0; }

    void beginRow()
    {
        if (m_block)
            return;
        m_rows += m_firstRow ? "[" : ",[";
        m_firstRow = false;
    }
    void value(size_t column, const EngineValue& value)
    {
        if (!convertValue(m_kinds[column], value, &m_cell, &m_problem))
            throw RequestError(422, m_problem);
        if (m_block) {
            addCell(column);
            return;
        }
        if (column > 0)
            m_rows += ',';
        appendJsonCell(m_rows, m_cell);
    }
    // A text written straight into the answer by `write`, which must need no escaping.
    template <class Write> void plainText(size_t column, Write&& write)
    {
        if (m_block) {
            m_cell.type = ColumnCell::Text;
            m_cell.own.clear();
            write(m_cell.own);
            m_cell.text = m_cell.own;
            addCell(column);
            return;
        }
        if (column > 0)
            m_rows += ',';
        m_rows += '"';
        write(m_rows);
        m_rows += '"';
    }
    void endRow()
    {
        if (m_block)
            endBlockRow();
        else
            m_rows += ']';
        if (m_stream && m_rows.size() >= (m_streamed ? kPieceBytes : kHeldBackBytes))
            sendPiece();
        if (m_stream && ++m_rowsSinceGiveWay == kRowsBetweenGiveWays) {
            m_rowsSinceGiveWay = 0;
            m_stream->giveWay();
        }
    }

    // The whole answer, or what is left of it when pieces went out (streamed()); the writer is
    // spent.
    std::string finish();
    bool streamed() const { return m_streamed; }

private:
    struct Block;

    // The bytes of the rows so far, sent or not: what the result limit counts.
    size_t rowBytes() const;
    std::string head() const;
    void sendPiece();
    void addCell(size_t column);
    void endBlockRow();

    // The columns form's rows not yet written into m_rows; null in the JSON form.
    std::unique_ptr<Block> m_block;
    ColumnCell m_cell;
    std::string m_problem;
    size_t m_maxBytes;
    AnswerStream* m_stream;
    bool m_streamed = false;
    size_t m_rowsSinceGiveWay = 0;
    size_t m_sentRowBytes = 0;
    std::vector<std::string> m_names;
    std::vector<ColumnKind> m_kinds;
    std::string m_rows = "[";
    bool m_firstRow = true;
};

} // namespace brelo::server
