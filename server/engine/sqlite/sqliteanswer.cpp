#include "sqliteconnection.h"

#include "queryanswer.h"
#include "requesterror.h"
#include "textcheck.h"
#include "valueformat.h"

#include <string>
#include <vector>

namespace brelo::server::sqlitedb {

namespace {

// Appends a blob as hex digits; a long one stops at the statement's deadline.
void appendHex(std::string& out, Connection& connection, sqlite3_stmt* statement, int column,
               const Limits& limits)
{
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
    static const char hex[] = "0123456789ABCDEF";
    const size_t start = out.size();
    out.resize(start + 2 * size);
    char* to = out.data() + start;
    constexpr size_t kChunk = 1 << 20;
    for (size_t i = 0; i < size; ++i) {
        if (i % kChunk == kChunk - 1 && Clock::now() > connection.deadline)
            deadlinePassed(connection, limits.statementTimeoutMs);
        to[2 * i] = hex[bytes[i] >> 4];
        to[2 * i + 1] = hex[bytes[i] & 15];
    }
}

// One value of the current row as the engine holds it, not copied (a blob as hex digits in
// `hex`). A text or blob that would not fit is refused before it is converted (a zeroblob is
// never built), and long conversions stop at the statement's deadline.
EngineValue readValue(Connection& connection, sqlite3_stmt* statement, int column, int type,
                      size_t bytes, const QueryAnswer& answer, const Limits& limits,
                      std::string* hex)
{
    switch (type) {
    case SQLITE_INTEGER:
        return EngineValue::ofInteger(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return EngineValue::ofReal(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const std::string_view view(text, bytes);
        if (view.size() > answer.room())
            throw answer.tooLarge();
        if (!isValidUtf8(view))
            throw answer.notUtf8(static_cast<size_t>(column));
        return EngineValue::ofText(view);
    }
    case SQLITE_BLOB:
        if (2 * bytes > answer.room())
            throw answer.tooLarge();
        hex->clear();
        appendHex(*hex, connection, statement, column, limits);
        return EngineValue::ofText(*hex);
    default:
        return {};
    }
}

} // namespace

std::string buildResult(Connection& connection, sqlite3_stmt* statement,
                        const std::vector<ResultColumn>& columns, const Limits& limits,
                        const AnswerOptions& options)
{
    const int count = sqlite3_column_count(statement);
    QueryAnswer answer(limits.maxResultBytes, options);
    answer.addColumns(columns, static_cast<size_t>(count));
    std::vector<int> types(static_cast<size_t>(count));
    std::vector<size_t> sizes(static_cast<size_t>(count));
    std::string hex;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throwStatementError(connection, rc, limits.statementTimeoutMs);
        if (Clock::now() > connection.deadline)
            deadlinePassed(connection, limits.statementTimeoutMs);
        // The whole row is measured before any of it is converted: a row of huge values is
        // refused at once, without building them.
        size_t rowBytes = 0;
        for (int i = 0; i < count; ++i) {
            const auto column = static_cast<size_t>(i);
            types[column] = sqlite3_column_type(statement, i);
            if (types[column] == SQLITE_TEXT || types[column] == SQLITE_BLOB) {
                sizes[column] = static_cast<size_t>(sqlite3_column_bytes(statement, i));
                rowBytes += (types[column] == SQLITE_BLOB ? 2 : 1) * sizes[column];
            }
        }
        if (answer.wouldPassLimit(rowBytes))
            throw answer.tooLarge();
        answer.beginRow();
        for (int i = 0; i < count; ++i) {
            const auto column = static_cast<size_t>(i);
            const int type = types[column];
            const ColumnKind::Type declared = answer.kind(column).type;
            if (type == SQLITE_BLOB &&
                (declared == ColumnKind::Text || declared == ColumnKind::Memo)) {
                // Hex digits need no escaping: straight into the answer.
                answer.plainText(column, [&](std::string& out) {
                    appendHex(out, connection, statement, i, limits);
                });
                continue;
            }
            answer.value(column, readValue(connection, statement, i, type, sizes[column], answer,
                                           limits, &hex));
        }
        answer.endRow();
        if (answer.passedLimit())
            throw answer.tooLarge();
    }
    return answer.finish();
}

} // namespace brelo::server::sqlitedb
