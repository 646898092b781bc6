/*
 * Sends statements and inserts to the server as JSON requests and turns the answers into results,
 * row counts or new IDs. Queries, executes and non-empty saves connect on demand, build their body
 * and hand it to one shared transport. Any status other than 200 ends in the same refusal path,
 * which throws. A query may ask for the columns form, which is decoded while it arrives, and still
 * reads a JSON answer when the server sends one. A save with a booking key takes its own route,
 * which can send the request again.
 */
#include "remote/remoteconnection.h"

#include "common/errors.h"
#include "remote/columnarresult.h"
#include "remote/remoteerrors.h"
#include "remote/resend.h"
#include "remote/transport.h"
#include "remote/wirevalues.h"

#include <nlohmann/json.hpp>

namespace {

// The columns form of a query's answer (docs/protocol.md).
constexpr char kColumnsType[] = "application/x-brelo-columns";

using json = nlohmann::json;

// The dialect of the only kind of database the movement insert is built for.
constexpr const char* kExpectedDialect = "MSSQL";
// A save whose answer was lost is sent again for this long before the window says that it is
// not confirmed: long enough to ride out a Wi-Fi hand-over or a database failover.
constexpr int kDefaultResendWindowMs = 30000;

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

json valueToJson(const QVariant& value)
{
    // An unset variant becomes JSON null. A null QString inside a variant still counts as set and
    // goes out as an empty string.
    if (!value.isValid())
        return nullptr;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return toUtf8(value.toString());
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        // A variant can be set and yet hold an invalid date; that is sent as null too.
        if (!dateTime.isValid())
            return nullptr;
        return toUtf8(wireDateTimeText(dateTime));
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        // Types without a JSON counterpart here go out as the text Qt converts them to.
        return toUtf8(value.toString());
    }
}

std::string requestText(const json& body)
{
    // Compact output with umlauts kept as UTF-8. With the replace handler, invalid UTF-8 becomes
    // the replacement character; the default handler would throw instead.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The body of a query or an execute.
std::string statementBody(const QString& sql, const ParamMap& params)
{
    json body = {{"sql", toUtf8(sql)}};
    if (!params.isEmpty()) {
        json object = json::object();
        // Parameter values are sent as JSON strings, whatever type the statement expects. Without
        // parameters the "params" key is left out altogether.
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            object[toUtf8(it.key())] = toUtf8(it.value());
        body["params"] = std::move(object);
    }
    return requestText(body);
}

json answerOf(const char* operation, const std::string& text)
{
    // With exceptions switched off, broken JSON comes back as a discarded value. It is reported
    // like an answer that is valid JSON but no object, so callers can look up keys right away.
    json answer = json::parse(text, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw unexpectedAnswer(
            QStringLiteral("keine gültige Antwort auf „%1“").arg(QString::fromLatin1(operation)));
    return answer;
}

QList<qint64> idsOf(const json& answer, qsizetype expected)
{
    // The IDs belong to the inserts by position, so a differing count makes all of them unusable:
    // two IDs for three inserts are refused. The server has already answered 200 by then, and
    // throwing here undoes nothing there.
    const auto ids = answer.find("ids");
    if (ids == answer.end() || !ids->is_array() || ids->size() != std::size_t(expected))
        throw unexpectedAnswer(QStringLiteral("die neuen Kennungen fehlen"));
    QList<qint64> result;
    result.reserve(expected);
    for (const json& id : *ids) {
        if (!id.is_number_integer())
            throw unexpectedAnswer(QStringLiteral("die neuen Kennungen fehlen"));
        result.append(id.get<qint64>());
    }
    return result;
}

} // namespace

struct RemoteConnection::Impl
{
    ServerTransport transport;
    int resendWindowMs = kDefaultResendWindowMs;

    [[noreturn]] void refused(const ServerAnswer& answer)
    {
        // After a 401 the connection is given up before the throw, so the next request begins with
        // a new connect instead of relying on the refused sign-in.
        if (answer.status == 401)
            transport.drop();
        throwRefusal(answer.status, answer.text, transport.address());
    }

    json post(const char* operation, std::string body)
    {
        ServerAnswer answer;
        transport.send({operation, std::move(body), {}, {}}, &answer);
        if (answer.status != 200)
            refused(answer);
        return answerOf(operation, answer.text);
    }

    // Cheap to call before every request: it returns at once while connected. The connected mark
    // is set last, after the dialect check, so a server with an unsuitable database never counts
    // as connected.
    void connect()
    {
        if (transport.connected())
            return;
        const json answer = post("connect", "{}");
        const auto dialect = answer.find("dialect");
        if (dialect == answer.end() || !dialect->is_string()) {
            transport.drop();
            throw unexpectedAnswer(QStringLiteral("kein Datenbankdialekt genannt"));
        }
        const QString name = fromUtf8(dialect->get<std::string>());
        // The comparison is exact and case-sensitive: "mssql" is refused.
        if (name != QLatin1String(kExpectedDialect)) {
            transport.drop();
            throw RemoteError(
                QStringLiteral("Der Server meldet den Datenbankdialekt „%1“, benötigt wird „%2“")
                    .arg(name, QLatin1String(kExpectedDialect)));
        }
        transport.setConnected();
    }
};

RemoteConnection::RemoteConnection() : m(std::make_unique<Impl>()) {}

RemoteConnection::~RemoteConnection() = default;

void RemoteConnection::setServerAddress(const QString& address)
{
    m->transport.setAddress(address);
}

QString RemoteConnection::serverAddress() const
{
    return m->transport.address();
}

void RemoteConnection::setUserName(const QString& userName)
{
    m->transport.setUserName(userName);
}

QString RemoteConnection::userName() const
{
    return m->transport.userName();
}

void RemoteConnection::setPassword(const QString& password)
{
    m->transport.setPassword(password);
}

void RemoteConnection::setConnected(bool connected)
{
    if (connected)
        m->connect();
    else
        m->transport.drop();
}

bool RemoteConnection::connected() const
{
    return m->transport.connected();
}

ColumnarResult RemoteConnection::queryAnswer(const QString& sql, const ParamMap& params,
                                             AnswerForm form)
{
    m->connect();
    ServerRequest request{"query", statementBody(sql, params), {}, {}};
    // The callback below holds a reference to this decoder, so the decoder has to live until
    // send() has returned.
    ColumnsDecoder decoder;
    if (form == AnswerForm::Columns) {
        // This is a wish, not a demand. If the server answers in JSON, the callback returns no
        // sink, the text is collected in the answer and fromAnswer() reads it.
        request.accept = kColumnsType;
        // Only a whole answer in the columns form goes to the decoder; a refusal's text stays text.
        request.sinkFor = [&decoder](int status, const std::string& type) -> BodySink* {
            if (status != 200 || type != kColumnsType)
                return nullptr;
            // Each call starts with an empty decoder, so the bytes of an earlier answer to this
            // request cannot mix with the new one.
            decoder = ColumnsDecoder();
            return &decoder;
        };
    }
    ServerAnswer answer;
    m->transport.send(request, &answer);
    if (answer.status != 200)
        m->refused(answer);
    // finish() also throws the faults that the decoder kept while the answer came in.
    if (answer.sunk)
        return decoder.finish();
    return ColumnarResult::fromAnswer(answer.text);
}

ResultSet RemoteConnection::query(const QString& sql, const ParamMap& params)
{
    return queryAnswer(sql, params, AnswerForm::Json).toRows();
}

ColumnarResult RemoteConnection::queryColumns(const QString& sql, const ParamMap& params)
{
    return queryAnswer(sql, params, AnswerForm::Columns);
}

qint64 RemoteConnection::execute(const QString& sql, const ParamMap& params)
{
    m->connect();
    const json answer = m->post("execute", statementBody(sql, params));
    const auto rows = answer.find("rowsAffected");
    // A missing count is an error rather than 0, which would look like a statement that changed
    // nothing.
    if (rows == answer.end() || !rows->is_number_integer())
        throw unexpectedAnswer(QStringLiteral("Anzahl der geänderten Zeilen fehlt"));
    return rows->get<qint64>();
}

QList<qint64> RemoteConnection::save(const QList<EntityInsert>& inserts,
                                     const QList<StockRequirement>& requirements,
                                     const QString& bookingKey)
{
    // Nothing to insert means no connection and no request; requirements and booking key are not
    // looked at either.
    if (inserts.isEmpty())
        return {};
    m->connect();
    // An array keeps the order of the inserts, on which matching the returned IDs depends.
    json list = json::array();
    for (const EntityInsert& insert : inserts) {
        json values = json::object();
        // The values are keyed by column name, so a column listed twice keeps its last value.
        for (const auto& [column, value] : insert.values)
            values[toUtf8(column)] = valueToJson(value);
        list.push_back({{"table", toUtf8(insert.table)}, {"values", std::move(values)}});
    }
    json body = {{"inserts", std::move(list)}};
    if (!requirements.isEmpty()) {
        json required = json::array();
        for (const StockRequirement& requirement : requirements)
            required.push_back({{"Artikelnummer", toUtf8(requirement.artikelnummer)},
                                {"Lager", toUtf8(requirement.lager)},
                                {"Regalplatz", toUtf8(requirement.regalplatz)},
                                {"Menge", requirement.quantity}});
        body["requires"] = std::move(required);
    }
    // Without a key, a repeated save could not be told from a new one and might insert its rows
    // twice, so this path stays off the resend route.
    if (bookingKey.isEmpty())
        return idsOf(m->post("save", requestText(body)), inserts.size());
    // The key has to be in the body before it is turned into text below.
    body["key"] = toUtf8(bookingKey);
    // The same bytes go out on every resend.
    const ServerRequest request{"save", requestText(body), {}, {}};
    ServerAnswer answer;
    sendKeyedSave(m->transport, request, &answer, m->resendWindowMs);
    // This route bypasses post(), so the status check and the parsing of the answer are done here.
    if (answer.status != 200)
        m->refused(answer);
    return idsOf(answerOf("save", answer.text), inserts.size());
}

void RemoteConnection::setResendWindowMs(int ms)
{
    // Zero or a negative value restores the default: 0 gives 30000 ms, 5000 stays 5000. Only saves
    // with a booking key use the window.
    m->resendWindowMs = ms > 0 ? ms : kDefaultResendWindowMs;
}

void RemoteConnection::setTimeoutMs(int ms)
{
    m->transport.setTimeoutMs(ms);
}

int RemoteConnection::requestCount() const
{
    return m->transport.requestCount();
}

QString RemoteConnection::lastAnswerType() const
{
    return QString::fromStdString(m->transport.lastAnswer().contentType);
}

qint64 RemoteConnection::lastAnswerBytesDecodedWhileArriving() const
{
    return m->transport.lastAnswer().sunkBytes;
}
