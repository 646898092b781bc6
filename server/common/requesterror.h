#pragma once

#include <stdexcept>
#include <string>

namespace brelo::server {

// An error that ends one request: the HTTP status and the clear text the client sees.
class RequestError : public std::runtime_error
{
public:
    // What the error says about the server, for its metrics (the client never sees it).
    enum class Cause
    {
        Request,  // the request itself: its form, its data, the rules of the warehouse
        Refused,  // a statement a database user may not run
        Database, // the database failed, stayed busy or cannot be reached
    };

    RequestError(int status, const std::string& message, std::string code = std::string(),
                 Cause cause = Cause::Request)
        : std::runtime_error(message), m_status(status), m_code(std::move(code)), m_cause(cause)
    {
    }
    static RequestError refused(int status, const std::string& message)
    {
        return RequestError(status, message, std::string(), Cause::Refused);
    }
    static RequestError ofDatabase(int status, const std::string& message)
    {
        return RequestError(status, message, std::string(), Cause::Database);
    }

    int status() const { return m_status; }
    // A fixed marker a client may act on (answered as "code"); empty for most errors.
    const std::string& code() const { return m_code; }
    Cause cause() const { return m_cause; }
    // What only the log shows beside the text (an engine's own message).
    const std::string& detail() const { return m_detail; }
    RequestError withDetail(std::string detail) const
    {
        RequestError error = *this;
        error.m_detail = std::move(detail);
        return error;
    }

private:
    int m_status;
    std::string m_code;
    Cause m_cause;
    std::string m_detail;
};

} // namespace brelo::server
