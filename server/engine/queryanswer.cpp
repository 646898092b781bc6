#include "queryanswer.h"

#include <stdexcept>

namespace brelo::server {

void QueryAnswer::addColumn(std::string name, const ColumnKind& kind)
{
    m_names.push_back(std::move(name));
    m_kinds.push_back(kind);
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
    m_rows += ']';
    std::string answer = m_streamed ? std::string() : head();
    answer += m_rows;
    answer += '}';
    return answer;
}

} // namespace brelo::server
