#pragma once

#include "requesterror.h"
#include "valueformat.h"

#include <cstddef>
#include <string>
#include <vector>

namespace brelo::server {

// The JSON answer of a query, {"columns": [...], "rows": [...]}, written row by row as the
// engine reads the result. A column whose kind the engine does not know (sums, counts, other
// expressions) is described by the values it held.
class QueryAnswer
{
public:
    explicit QueryAnswer(size_t maxBytes) : m_maxBytes(maxBytes) {}

    // The columns, before the first row.
    void addColumn(std::string name, const ColumnKind& kind);
    size_t columnCount() const { return m_kinds.size(); }
    const ColumnKind& kind(size_t column) const { return m_kinds[column]; }

    // The refusal of an answer that grows past the result limit (413).
    RequestError tooLarge() const;
    // Whether `bytes` more would pass the limit; checked before a row is converted, so a row of
    // huge values is refused without building them.
    bool wouldPassLimit(size_t bytes) const { return m_rows.size() + bytes > m_maxBytes; }
    bool passedLimit() const { return m_rows.size() > m_maxBytes; }
    // What the answer may still grow by.
    size_t room() const { return m_maxBytes > m_rows.size() ? m_maxBytes - m_rows.size() : 0; }

    void beginRow()
    {
        m_rows += m_firstRow ? "[" : ",[";
        m_firstRow = false;
    }
    void value(size_t column, const SqlValue& value)
    {
        if (column > 0)
            m_rows += ',';
        m_seen[column].note(value);
        appendJsonValue(m_rows, m_kinds[column], value);
    }
    // A text written straight into the answer by `write`, which must need no escaping.
    template <class Write> void plainText(size_t column, Write&& write)
    {
        if (column > 0)
            m_rows += ',';
        m_seen[column].note(SqlValue(std::string()));
        m_rows += '"';
        write(m_rows);
        m_rows += '"';
    }
    void endRow() { m_rows += ']'; }

    // The whole answer; the writer is spent.
    std::string finish();

private:
    size_t m_maxBytes;
    std::vector<std::string> m_names;
    std::vector<ColumnKind> m_kinds;
    std::vector<ValueTypesSeen> m_seen;
    std::string m_rows = "[";
    bool m_firstRow = true;
};

} // namespace brelo::server
