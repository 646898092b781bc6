#pragma once

#include "authenticator.h"
#include "database.h"
#include "metrics.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::server {

// An answer of the API: status, JSON body, and what the log line says about it.
struct ApiAnswer
{
    int status = 200;
    std::string body;
    bool challenge = false; // 401: ask for Basic credentials
    std::string detail;     // the reason, for the log
    // The form of the body; a query answered in the columns form has its own.
    std::string contentType = "application/json";
};

// The operations behind [/<tenant>]/dizuzaveriz/remotedb/<operation>: routing, and running an
// operation for an authenticated user. The transport (HttpServer) does the rest.
class HttpApi
{
public:
    // `databases` maps tenant names to their database; the empty name is the default tenant.
    // What the operations do is counted in `metrics`.
    HttpApi(std::map<std::string, Database*> databases, Metrics& metrics);

    struct Route
    {
        std::string tenant;
        std::string operation;
    };
    // The tenant and operation of a request path (percent-escapes decoded, a query string
    // dropped); throws RequestError 404 for anything else.
    static Route route(std::string_view target);
    // The tenant's database, null when none is configured under the name.
    Database* database(const std::string& tenant) const;
    // Whether the operation needs database work (connect does not).
    static bool needsDatabase(const std::string& operation);

    // Runs the operation; every failure becomes an error answer. A query's answer may go out
    // through `options.stream` while it is read; the answer's body is then the rest of it.
    ApiAnswer run(const Route& route, const UserEntry& user, Database& database,
                  const std::string& body, const AnswerOptions& options = {}) const;
    // What runQuick() came to: the answer, or none and whether the query is a report (it only
    // reads and gave a large answer a moment ago).
    struct QuickAnswer
    {
        std::optional<ApiAnswer> answer;
        bool report = false;
    };
    // Runs a query that only reads if it answers within `budget` (Database::quickQuery); gives
    // back no answer, having changed nothing, for other operations, bodies over 16 KB and when
    // it would take longer: run() then runs it.
    QuickAnswer runQuick(const Route& route, Database& database, const std::string& body,
                         std::chrono::microseconds budget, AnswerForm form) const;

    // The type of an answer in the columns form; a request asks for it by Accept.
    static constexpr const char* kColumnsType = "application/x-brelo-columns";
    // The form a query's answer is given in for the request's Accept header.
    static AnswerForm formFor(std::string_view accept);

    static ApiAnswer error(int status, const std::string& message,
                           const std::string& code = std::string());

private:
    std::string runOperation(const std::string& operation, const UserEntry& user,
                             Database& database, const std::string& body,
                             const AnswerOptions& options) const;

    std::map<std::string, Database*> m_databases;
    Metrics* m_metrics;
};

// The text with every %XX of two hex digits replaced by its byte.
std::string percentDecoded(std::string_view text);

} // namespace brelo::server
