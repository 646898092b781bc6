#pragma once

#include "remote/columnarresult.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// What both decoders do as they fill a ColumnarResult.

// The texts of one column by their bytes as the answer holds them, so that each distinct text is
// kept once.
class ColumnTexts
{
public:
    // The text's code in the column; a text seen for the first time is added to its texts.
    qint32 codeOf(ColumnarResult::Column& column, std::string_view text)
    {
        const auto found = m_codes.find(text);
        if (found != m_codes.end())
            return found->second;
        const qint32 code = qint32(column.texts.size());
        column.texts.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
        m_codes.emplace(std::string(text), code);
        return code;
    }

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, qint32, Hash, std::equal_to<>> m_codes;
};

// Ends the filling: the number of rows set, the arrays' spare room given back.
inline void finishColumns(ColumnarResult& result, qsizetype rows)
{
    result.setRowCount(rows);
    for (ColumnarResult::Column& column : result.columnsForBuilding()) {
        column.ints.shrink_to_fit();
        column.doubles.shrink_to_fit();
        column.codes.shrink_to_fit();
        column.nulls.shrink_to_fit();
    }
}
