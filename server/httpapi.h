#pragma once

#include "authenticator.h"
#include "database.h"

#include <map>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace brelo::server {

// The HTTP face of the server: [/<tenant>]/dizuzaveriz/remotedb/<operation>, Basic
// authentication, JSON in and out, one log line per request on stderr.
class HttpApi
{
public:
    // `databases` maps tenant names to their database; the empty name is the default tenant.
    HttpApi(Authenticator& authenticator, std::map<std::string, Database*> databases);

    void install(httplib::Server& server);

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    std::string run(const std::string& operation, const UserEntry& user, Database& database,
                    const std::string& body);

    Authenticator& m_authenticator;
    std::map<std::string, Database*> m_databases;
};

} // namespace brelo::server
