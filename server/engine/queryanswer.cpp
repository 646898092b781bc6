#include "queryanswer.h"

namespace brelo::server {

void QueryAnswer::addColumn(std::string name, const ColumnKind& kind)
{
    m_names.push_back(std::move(name));
    m_kinds.push_back(kind);
    m_seen.emplace_back();
}

RequestError QueryAnswer::tooLarge() const
{
    return RequestError(413, "the result is larger than the limit of " +
                                 std::to_string(m_maxBytes) + " bytes");
}

std::string QueryAnswer::finish()
{
    m_rows += ']';
    std::string answer = "{\"columns\":[";
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        ColumnKind kind = m_kinds[i];
        if (kind.type == ColumnKind::Unknown)
            kind = m_seen[i].kind();
        if (i > 0)
            answer += ',';
        appendJsonColumn(answer, m_names[i], kind);
    }
    answer += "],\"rows\":";
    answer += m_rows;
    answer += '}';
    return answer;
}

} // namespace brelo::server
