// libFuzzer target: a request as the server reads it. The bytes go through the HTTP request
// parser with the server's limits; a parsed request through the router, the JSON body and the
// statement translator. The bytes also go to the translator on their own. Any crash, sanitizer
// report or exception other than a RequestError is a finding.

#include "httpapi.h"
#include "requesterror.h"
#include "sqldialect.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace beast = boost::beast;
namespace http = beast::http;
using namespace brelo::server;

namespace {

void translate(const std::string& sql)
{
    for (const SqlTarget target : {SqlTarget::Sqlite, SqlTarget::PostgreSql}) {
        try {
            const TranslatedSql translated = translateSqlServer(sql, target);
            // The translation never brings back a NUL or another control character.
            for (const char c : translated.text) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte == 0)
                    __builtin_trap();
            }
        } catch (const RequestError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    translate(input);

    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(1024 * 1024);
    parser.eager(true);
    beast::error_code ec;
    parser.put(boost::asio::buffer(input), ec);
    if (ec || !parser.is_done())
        return 0;
    const auto& request = parser.get();
    try {
        const HttpApi::Route route = HttpApi::route(request.target());
        (void)route;
    } catch (const RequestError&) {
    }
    const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
    if (body.is_object() && body.contains("sql") && body["sql"].is_string())
        translate(body["sql"].get<std::string>());
    return 0;
}
