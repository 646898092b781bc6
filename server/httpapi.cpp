/*
 * Turns HTTP requests into database calls and their results or failures into JSON. The handlers
 * registered on the server pass each POST to one function that splits the path, authenticates,
 * picks the tenant's database and runs the operation; refusals travel up as RequestError and
 * become a status and an error body there. A thread-local trace collects the user, delay and
 * failure text on the way, and the logger, called last, writes them out and clears them.
 */
#include "httpapi.h"

#include "requesterror.h"
#include "sqldialect.h"
#include "textcheck.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace brelo::server {

namespace {

// What the log line of the request being served on this thread needs besides request and
// response.
struct RequestTrace
{
    // Set once routing begins. A request answered before that, such as one that cannot be parsed,
    // has no start time, and the log shows "-" for its duration.
    bool active = false;
    std::chrono::steady_clock::time_point start;
    std::string user;
    int delayedMs = 0;
    // Failure text for the log; for an internal error it is the only place where the cause
    // appears.
    std::string detail;
};
// One per thread, so requests served in parallel do not mix. This relies on httplib calling the
// pre-routing handler, the route handler and the logger of a request on the same thread.
thread_local RequestTrace t_trace;

// The `code` member is left out when empty. Messages can contain text from the request, so bytes
// that are not valid UTF-8 are replaced; with its default setting dump() would throw on them, in
// the middle of reporting another error.
std::string errorBody(const std::string& message, const std::string& code = std::string())
{
    nlohmann::json body{{"error", message}};
    if (!code.empty())
        body["code"] = code;
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Local time with milliseconds. Both parts come from one clock reading, and the fraction is padded
// to three digits, so 7 ms gives ".007".
std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    char result[48];
    std::snprintf(result, sizeof result, "%s.%03lld", buffer, static_cast<long long>(millis));
    return result;
}

// Supplies the text for error responses that carry no body of their own; a status without a case,
// say 431, gives "HTTP status 431".
std::string reasonOf(int status)
{
    switch (status) {
    case 400:
        return "malformed request";
    case 404:
        return "unknown path";
    case 413:
        return "the request body is larger than the limit";
    default:
        return "HTTP status " + std::to_string(status);
    }
}

// Guarantees an object to its callers, so they can look up members by name. A valid document of
// another kind, such as a list, is refused with 400 as well.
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

// Fills `params` from the request and returns the translated statement. Values must be text or
// null: {"id": "5"} is accepted and {"id": 5} is refused. Null is kept as an empty optional,
// distinct from empty text, and a missing or null "params" leaves the map as it was.
TranslatedSql statementOf(const nlohmann::json& json, Params* params)
{
    // contains() has to come first: on a const object, operator[] with a missing key is undefined
    // behaviour in nlohmann::json.
    if (!json.contains("sql") || !json["sql"].is_string())
        throw RequestError(400, "\"sql\" must be the statement text");
    if (json.contains("params") && !json["params"].is_null()) {
        if (!json["params"].is_object())
            throw RequestError(400, "\"params\" must be an object of name and text");
        for (const auto& [name, value] : json["params"].items()) {
            if (value.is_null())
                (*params)[name] = std::nullopt;
            else if (value.is_string())
                (*params)[name] = value.get<std::string>();
            else
                throw RequestError(400, "parameter " + name + " must be text or null");
        }
    }
    return translateSqlServer(json["sql"].get<std::string>());
}

} // namespace

// Keeps a reference and raw pointers without owning them, so the authenticator and databases must
// outlive this object. No pointer may be null, since handle() dereferences it without a test.
HttpApi::HttpApi(Authenticator& authenticator, std::map<std::string, Database*> databases)
    : m_authenticator(authenticator), m_databases(std::move(databases))
{
}

// The POST handler captures `this`, so the object must also outlive the server's use of it.
void HttpApi::install(httplib::Server& server)
{
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        // Server threads are reused, so the trace starts afresh here; Unhandled lets normal
        // routing go on.
        t_trace = RequestTrace{};
        t_trace.active = true;
        t_trace.start = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Matches every path, leaving the path check to handle(), so unknown paths get a JSON error
    // too.
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
    const auto notPost = [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_header("Allow", "POST");
        response.set_content(errorBody("unknown path; every operation is a POST"),
                             "application/json");
    };
    server.Get(".*", notPost);
    server.Put(".*", notPost);
    server.Delete(".*", notPost);
    server.Patch(".*", notPost);
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // Runs for error statuses in general, including those handle() has set, so a body that
            // is already there must be kept.
            if (response.body.empty())
                response.set_content(errorBody(reasonOf(response.status)), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));
    // A last resort for what escapes a handler; handle() already turns anything derived from
    // std::exception into a response.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 500;
            response.set_content(errorBody("internal error"), "application/json");
        });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        // Every field taken from the request is escaped: it cannot forge a line of its own.
        std::string line = timestamp() + ' ' + escapeForLog(request.method) + ' ' +
                           escapeForLog(request.path) + ' ' +
                           (t_trace.user.empty() ? std::string("-") : escapeForLog(t_trace.user)) +
                           ' ' + std::to_string(response.status);
        if (t_trace.active) {
            const auto elapsed = std::chrono::duration<double, std::milli>(
                std::chrono::steady_clock::now() - t_trace.start);
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, " %.1fms", elapsed.count());
            line += buffer;
        } else {
            line += " -";
        }
        if (t_trace.delayedMs > 0)
            line += " (held back " + std::to_string(t_trace.delayedMs) + "ms after failures)";
        if (!t_trace.detail.empty())
            line += " " + escapeForLog(t_trace.detail);
        line += '\n';
        // The line is put together first and written with a single call, so that lines of parallel
        // requests do not run into each other.
        std::fputs(line.c_str(), stderr);
        t_trace = RequestTrace{};
    });
}

void HttpApi::handle(const httplib::Request& request, httplib::Response& response)
{
    try {
        // [/<tenant>]/dizuzaveriz/remotedb/<operation>; the tenant is only ever a map key.
        static const std::string base = "/dizuzaveriz/remotedb/";
        const std::string& path = request.path;
        const size_t at = path.find(base);
        // For "/acme/dizuzaveriz/remotedb/query" the base is found at 5, which gives tenant "acme"
        // and operation "query". Found at 0, the tenant is empty, which is the key of the default
        // tenant.
        const std::string tenant = at != std::string::npos && at > 0 ? path.substr(1, at - 1) : "";
        const std::string operation =
            at != std::string::npos ? path.substr(at + base.size()) : std::string();
        // "//dizuzaveriz/remotedb/query" has its base at 1 and so an empty tenant; without the
        // test for that it would pass as the default tenant. A slash left in either part means
        // extra path segments, which are refused too.
        if (at == std::string::npos || (at > 0 && path[0] != '/') ||
            tenant.find('/') != std::string::npos || (at > 0 && tenant.empty()) ||
            operation.empty() || operation.find('/') != std::string::npos)
            throw RequestError(404, "unknown path; operations are [/<tenant>]/dizuzaveriz/"
                                    "remotedb/connect, query, execute and save");

        const Authenticator::Outcome auth = m_authenticator.authenticate(
            request.get_header_value("Authorization"), request.remote_addr);
        // Recorded before the outcome is checked, so that a refused sign-in is logged with its
        // name and delay.
        t_trace.user = auth.name;
        t_trace.delayedMs = auth.delayedMs;
        if (!auth.user) {
            response.set_header("WWW-Authenticate",
                                "Basic realm=\"BreloLager\", charset=\"UTF-8\"");
            throw RequestError(401, "unknown database user or wrong password");
        }
        // Looked up only after authentication: without a valid sign-in the answer is 401, whether
        // the tenant exists or not.
        const auto database = m_databases.find(tenant);
        if (database == m_databases.end())
            throw RequestError(404, "unknown tenant");
        response.set_content(run(operation, *auth.user, *database->second, request.body),
                             "application/json");
    } catch (const RequestError& e) {
        response.status = e.status();
        t_trace.detail = e.what();
        response.set_content(errorBody(e.what(), e.code()), "application/json");
    } catch (const std::exception& e) {
        response.status = 500;
        t_trace.detail = e.what();
        response.set_content(errorBody("internal error"), "application/json");
    }
}

std::string HttpApi::run(const std::string& operation, const UserEntry& user, Database& database,
                         const std::string& body)
{
    // Answered before the body is looked at, so connect needs none.
    if (operation == "connect")
        return nlohmann::json{{"dialect", "MSSQL"}, {"version", BRELOLAGER_VERSION}}.dump();
    // Checked before the body, so a wrong operation name gives 404 even when the body is empty or
    // malformed.
    if (operation != "query" && operation != "execute" && operation != "save")
        throw RequestError(404, "unknown operation " + operation);
    if (body.empty())
        throw RequestError(400, "the request body is empty");
    const nlohmann::json json = parseBody(body);

    if (operation == "query") {
        Params params;
        const TranslatedSql sql = statementOf(json, &params);
        // The last argument is false for a read-only user, who may still run queries.
        return database.query(sql, params, !user.readOnly);
    }
    // Everything below changes data, so this one check covers both execute and save.
    if (user.readOnly)
        throw RequestError(403, "this database user may only read");
    if (operation == "execute") {
        Params params;
        const TranslatedSql sql = statementOf(json, &params);
        return nlohmann::json{{"rowsAffected", database.execute(sql, params)}}.dump();
    }
    if (!json.contains("inserts") || !json["inserts"].is_array() || json["inserts"].empty())
        throw RequestError(400, "\"inserts\" must be a list of one or more inserts");
    // Inserts and requirements are all checked and collected before the single save() call, so a
    // malformed last entry is refused before the database is touched.
    std::vector<EntityInsert> inserts;
    for (const auto& insert : json["inserts"]) {
        if (!insert.is_object() || !insert.contains("table") || !insert["table"].is_string() ||
            !insert.contains("values") || !insert["values"].is_object())
            throw RequestError(400, "every insert needs \"table\" (text) and \"values\" (object)");
        inserts.push_back({insert["table"].get<std::string>(), insert["values"]});
    }
    std::vector<StockRequirement> requirements;
    // Optional: when missing or null, save() receives an empty list.
    if (json.contains("requires") && !json["requires"].is_null()) {
        if (!json["requires"].is_array())
            throw RequestError(400, "\"requires\" must be a list of stock requirements");
        for (const auto& entry : json["requires"]) {
            // Reads one required text member. It also rejects an entry that is not an object,
            // which is why it must run before "Menge" is looked up below.
            const auto text = [&](const char* key) {
                if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string())
                    throw RequestError(400, std::string("every stock requirement needs \"") + key +
                                                "\" (text)");
                return entry[key].get<std::string>();
            };
            // Braced initialisers are evaluated from left to right, so with several members
            // missing the error names the first in this order.
            StockRequirement requirement{text("Artikelnummer"), text("Lager"), text("Regalplatz")};
            if (!entry.contains("Menge") || !entry["Menge"].is_number() ||
                !std::isfinite(entry["Menge"].get<double>()))
                throw RequestError(400, "every stock requirement needs \"Menge\" (number)");
            requirement.quantity = entry["Menge"].get<double>();
            requirements.push_back(std::move(requirement));
        }
    }
    return nlohmann::json{{"ids", database.save(inserts, requirements)}}.dump();
}

} // namespace brelo::server
