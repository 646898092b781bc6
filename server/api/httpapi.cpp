/*
 * Turns a request path and JSON body into a database call, and the result or failure into an
 * ApiAnswer. route() yields the tenant and operation, and database() finds the tenant's database.
 * run() then hands over to runOperation(), while runQuick() tries a query within a time budget and
 * may come back without an answer. Both go through answerOf(), where exceptions become error
 * answers and are counted, so the checks below simply throw RequestError. Requests share only the
 * database map and the metrics pointer, which this code does not change after construction.
 */
#include "httpapi.h"

#include "requesterror.h"
#include "sqldialect.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace brelo::server {

namespace {

// The "code" member is written only when a code is given, so a client must treat it as optional.
std::string errorBody(const std::string& message, const std::string& code = std::string())
{
    nlohmann::json body{{"error", message}};
    if (!code.empty())
        body["code"] = code;
    // Messages may quote bytes from the request. dump() throws on invalid UTF-8 by default; the
    // replace handler puts U+FFFD there, so building an error answer does not itself fail on such
    // text.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives 0 to 15, or -1 for a character that is no hex digit; percentDecoded() relies on the
// negative value to leave such text alone. 'F' gives 70 - 65 + 10 = 15.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Callers look members up by name straight away, so anything but an object (a list, a bare number,
// null) is turned away here with a 400.
nlohmann::json parseBody(const std::string& body)
{
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception&) {
        throw RequestError(400, "the request body is not valid JSON");
    }
    if (!json.is_object())
        throw RequestError(400, "the request body must be a JSON object");
    return json;
}

// Fills `params` and returns the translated statement. The shared pointer keeps the translation
// alive for as long as the caller holds it, so hold it until the database call is over.
std::shared_ptr<const TranslatedSql> statementOf(const nlohmann::json& json, Params* params,
                                                 Database& database)
{
    if (!json.contains("sql") || !json["sql"].is_string())
        throw RequestError(400, "\"sql\" must be the statement text");
    if (json.contains("params") && !json["params"].is_null()) {
        if (!json["params"].is_object())
            throw RequestError(400, "\"params\" must be an object of name and text");
        // Values are text or null only: a number has to be sent as "5", not 5. A null is kept as a
        // parameter without a value, which differs from leaving the name out.
        for (const auto& [name, value] : json["params"].items()) {
            if (value.is_null())
                (*params)[name] = std::nullopt;
            else if (value.is_string())
                (*params)[name] = value.get<std::string>();
            else
                throw RequestError(400, "parameter " + name + " must be text or null");
        }
    }
    return database.translations().get(
        json["sql"].get_ref<const std::string&>(), [&](const std::string& sql) {
            return translateSqlServer(sql, database.target(), &database.tables());
        });
}

} // namespace

// The databases and the metrics are kept as plain pointers and not owned, so they must outlive
// this object.
HttpApi::HttpApi(std::map<std::string, Database*> databases, Metrics& metrics)
    : m_databases(std::move(databases)), m_metrics(&metrics)
{
}

HttpApi::Route HttpApi::route(std::string_view target)
{
    // [/<tenant>]/dizuzaveriz/remotedb/<operation>; the tenant is only ever a map key.
    static const std::string base = "/dizuzaveriz/remotedb/";
    // The query string is cut off before decoding, so an escaped "?" (%3F) stays part of the path.
    // The checks below see the decoded text, so an escaped slash (%2F) counts as a slash.
    const std::string path = percentDecoded(target.substr(0, target.find('?')));
    const size_t at = path.find(base);
    Route route;
    // For "/m1/dizuzaveriz/remotedb/query" the base is found at 3, so the tenant is the 2
    // characters from position 1, "m1". With the base at 0 the tenant is empty, which is the
    // default one.
    route.tenant = at != std::string::npos && at > 0 ? path.substr(1, at - 1) : "";
    route.operation = at != std::string::npos ? path.substr(at + base.size()) : std::string();
    // Refuses text before the base that does not start with a slash, a tenant or operation of more
    // than one segment, and an empty operation. "//dizuzaveriz/remotedb/query" has the base at 1
    // and an empty tenant, and is refused rather than taken for the default tenant.
    if (at == std::string::npos || (at > 0 && path[0] != '/') ||
        route.tenant.find('/') != std::string::npos || (at > 0 && route.tenant.empty()) ||
        route.operation.empty() || route.operation.find('/') != std::string::npos)
        throw RequestError(404, "unknown path; operations are [/<tenant>]/dizuzaveriz/"
                                "remotedb/connect, query, execute and save");
    return route;
}

Database* HttpApi::database(const std::string& tenant) const
{
    const auto found = m_databases.find(tenant);
    return found == m_databases.end() ? nullptr : found->second;
}

bool HttpApi::needsDatabase(const std::string& operation)
{
    return operation != "connect";
}

ApiAnswer HttpApi::error(int status, const std::string& message, const std::string& code)
{
    ApiAnswer answer;
    answer.status = status;
    answer.body = errorBody(message, code);
    answer.detail = message;
    return answer;
}

namespace {

// Passes a streamed answer's pieces on and notes that there were any.
class LargeAnswerWatch : public AnswerStream
{
public:
    explicit LargeAnswerWatch(AnswerStream* next) : m_next(next) {}
    bool push(std::string piece) override
    {
        // Set before the piece is passed on, so a push that the next stream answers with false
        // counts as well.
        m_pushed = true;
        return m_next->push(std::move(piece));
    }
    void giveWay() override { m_next->giveWay(); }
    bool pushed() const { return m_pushed; }

private:
    AnswerStream* m_next;
    bool m_pushed = false;
};

// The answer of `work` (an answer body, or nothing), or the error answer of what it threw.
template <class Work> std::optional<ApiAnswer> answerOf(Metrics& metrics, Work&& work)
{
    try {
        std::optional<std::string> body = work();
        // No body is not a failure: it is passed on as no answer, which runQuick() uses to say
        // that the query still has to be run.
        if (!body)
            return std::nullopt;
        ApiAnswer answer;
        answer.body = std::move(*body);
        return answer;
    } catch (const RequestError& e) {
        // Only these two causes are counted here; other request errors, such as a malformed body,
        // leave both counters alone.
        if (e.cause() == RequestError::Cause::Refused)
            metrics.statementRefused();
        else if (e.cause() == RequestError::Cause::Database)
            metrics.databaseError();
        ApiAnswer answer = HttpApi::error(e.status(), e.what(), e.code());
        // The extra detail goes to the log text only; the body sent to the client was already
        // built from the message.
        if (!e.detail().empty())
            answer.detail += " (" + e.detail() + ")";
        return answer;
    } catch (const std::exception& e) {
        // The client learns only "internal error"; the text of the exception is kept for the log.
        ApiAnswer answer = HttpApi::error(500, "internal error");
        answer.detail = e.what();
        return answer;
    }
}

} // namespace

ApiAnswer HttpApi::run(const Route& route, const UserEntry& user, Database& database,
                       const std::string& body, const AnswerOptions& options) const
{
    // The result can be dereferenced at once because runOperation() returns a body or throws, and
    // never gives back an empty optional.
    ApiAnswer answer = *answerOf(*m_metrics, [&]() -> std::optional<std::string> {
        return runOperation(route.operation, user, database, body, options);
    });
    // Error bodies are JSON whatever form was asked for, so the columns type is set only on a
    // query that succeeded.
    if (answer.status == 200 && route.operation == "query" && options.form == AnswerForm::Columns)
        answer.contentType = kColumnsType;
    return answer;
}

AnswerForm HttpApi::formFor(std::string_view accept)
{
    // Only the exact type asks for it; anything else (*/*, application/json, none) gets JSON.
    size_t start = 0;
    // The bound is <= so that substr() is still valid at the very end, where it gives an empty
    // item. After the last item `start` becomes size + 1, which ends the loop.
    while (start <= accept.size()) {
        size_t end = accept.find(',', start);
        if (end == std::string_view::npos)
            end = accept.size();
        std::string_view item = accept.substr(start, end - start);
        // Parameters are dropped before the blanks are trimmed, so "Application/X-Brelo-Columns
        // ;v=1" still matches.
        item = item.substr(0, item.find(';'));
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        // The sizes must agree first, since std::equal reads as many characters of the constant as
        // the item has. Only the header's side is lowered, so kColumnsType itself has to stay in
        // lower case.
        if (item.size() == std::strlen(kColumnsType) &&
            std::equal(item.begin(), item.end(), kColumnsType, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return AnswerForm::Columns;
        start = end + 1;
    }
    return AnswerForm::Json;
}

HttpApi::QuickAnswer HttpApi::runQuick(const Route& route, Database& database,
                                       const std::string& body, std::chrono::microseconds budget,
                                       AnswerForm form) const
{
    // A large body would hold the caller up already while it is read and translated.
    constexpr size_t kMostQuickBodyBytes = 16 * 1024;
    if (route.operation != "query" || body.size() > kMostQuickBodyBytes)
        return {};
    // Lives outside the lambda because answerOf() hands back only the answer. It stays false when
    // the work throws.
    bool report = false;
    std::optional<ApiAnswer> answer = answerOf(*m_metrics, [&]() -> std::optional<std::string> {
        // A fault in the request is a final answer here, not an empty one, so the caller need not
        // run the query again to report it.
        if (body.empty())
            throw RequestError(400, "the request body is empty");
        Params params;
        const auto sql = statementOf(parseBody(body), &params, database);
        QuickRun run = database.quickQuery(*sql, params, budget, form);
        report = run.report;
        return std::move(run.answer);
    });
    if (answer && answer->status == 200 && form == AnswerForm::Columns)
        answer->contentType = kColumnsType;
    return QuickAnswer{std::move(answer), report};
}

std::string HttpApi::runOperation(const std::string& operation, const UserEntry& user,
                                  Database& database, const std::string& body,
                                  const AnswerOptions& options) const
{
    // Answered before the body is looked at, so connect works with an empty one.
    if (operation == "connect")
        return nlohmann::json{{"dialect", "MSSQL"}, {"version", BRELOLAGER_VERSION}}.dump();
    // Checked ahead of the body, so an unknown operation gets 404 even when its body is empty or
    // malformed.
    if (operation != "query" && operation != "execute" && operation != "save")
        throw RequestError(404, "unknown operation " + operation);
    if (body.empty())
        throw RequestError(400, "the request body is empty");
    const nlohmann::json json = parseBody(body);

    if (operation == "query") {
        Params params;
        const auto sql = statementOf(json, &params, database);
        // An answer that went out in pieces (only a statement that reads does) is a report's:
        // its next runs go to the workers that yield to bookings and lookups.
        LargeAnswerWatch watch(options.stream);
        // The options are const, so a copy carries the watch. It is put in only when there is a
        // stream: the watch forwards to it unchecked, and a null stream has to stay null.
        AnswerOptions watched = options;
        if (options.stream)
            watched.stream = &watch;
        // The third argument tells the database whether this user may write; a read-only user may
        // still run queries.
        std::string answer = database.query(*sql, params, !user.readOnly, watched);
        // Reached only when the query returned, so one that threw after sending pieces is not
        // noted.
        if (watch.pushed())
            database.noteLargeAnswer(sql->text);
        return answer;
    }
    // Stands before both execute and save, so neither reaches the database for a read-only user.
    if (user.readOnly)
        throw RequestError::refused(403, "this database user may only read");
    if (operation == "execute") {
        Params params;
        const auto sql = statementOf(json, &params, database);
        return nlohmann::json{{"rowsAffected", database.execute(*sql, params)}}.dump();
    }
    // A member the save does not know is refused rather than ignored: a "Key" or a "Requires"
    // passed over would write the save without its key or its stock check.
    for (const auto& member : json.items()) {
        // Runs before the check for "inserts", so a misspelt "Inserts" is named in the answer
        // instead of being reported as missing.
        if (member.key() != "inserts" && member.key() != "requires" && member.key() != "key") {
            const std::string name =
                member.key().size() > 40 ? member.key().substr(0, 40) + "..." : member.key();
            // The name comes from the client and is cut to 40 bytes, which can split a UTF-8
            // character. Dumping it as JSON quotes and escapes it and replaces the broken bytes.
            throw RequestError(
                422, "a save has no member " +
                         nlohmann::json(name).dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace) +
                         " (its members are \"inserts\", \"requires\" and \"key\")");
        }
    }
    if (!json.contains("inserts") || !json["inserts"].is_array() || json["inserts"].empty())
        throw RequestError(400, "\"inserts\" must be a list of one or more inserts");
    std::vector<EntityInsert> inserts;
    for (const auto& insert : json["inserts"]) {
        if (!insert.is_object() || !insert.contains("table") || !insert["table"].is_string() ||
            !insert.contains("values") || !insert["values"].is_object())
            throw RequestError(400, "every insert needs \"table\" (text) and \"values\" (object)");
        // Only the shape is checked here; the table name and the values go to Database::save() as
        // they came.
        inserts.push_back({insert["table"].get<std::string>(), insert["values"]});
    }
    std::vector<StockRequirement> requirements;
    if (json.contains("requires") && !json["requires"].is_null()) {
        if (!json["requires"].is_array())
            throw RequestError(400, "\"requires\" must be a list of stock requirements");
        for (const auto& entry : json["requires"]) {
            // Also checks that the entry is an object, so the lookups of "Menge" below, which come
            // after three calls of this, can rely on it.
            const auto text = [&](const char* key) {
                if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string())
                    throw RequestError(400, std::string("every stock requirement needs \"") + key +
                                                "\" (text)");
                return entry[key].get<std::string>();
            };
            StockRequirement requirement{text("Artikelnummer"), text("Lager"), text("Regalplatz")};
            if (!entry.contains("Menge") || !entry["Menge"].is_number() ||
                !std::isfinite(entry["Menge"].get<double>()))
                throw RequestError(400, "every stock requirement needs \"Menge\" (number)");
            requirement.quantity = entry["Menge"].get<double>();
            requirements.push_back(std::move(requirement));
        }
    }
    // Stays empty when "key" is absent or null; a key that is given has to pass checkBookingKey()
    // before the save starts.
    std::string bookingKey;
    if (json.contains("key") && !json["key"].is_null()) {
        if (!json["key"].is_string())
            throw RequestError(400, "\"key\" must be a text");
        bookingKey = json["key"].get<std::string>();
        checkBookingKey(bookingKey);
    }
    // The whole list goes down in one call, after every insert, requirement and the key have been
    // checked, so a malformed last entry is refused before anything is written.
    const SaveOutcome outcome = database.save(inserts, requirements, bookingKey);
    // A repeat wrote nothing.
    if (!outcome.repeated)
        m_metrics->saveWritten(outcome.ids.size());
    // "repeated" appears only when true; a first save answers with "ids" alone.
    nlohmann::json answer{{"ids", outcome.ids}};
    if (outcome.repeated)
        answer["repeated"] = true;
    return answer.dump();
}

std::string percentDecoded(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs both digits inside the text, so "%4" at the end or "%zz" is copied as it
        // stands. "%2F" gives 2 * 16 + 15 = 47, the slash.
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            result += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            // Skips the two digits. The decoded byte is not looked at again, so "%2541" becomes
            // "%41" and not "A".
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace brelo::server
