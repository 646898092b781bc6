#pragma once

#include <stdexcept>
#include <string>

namespace brelo::server {

// An error that ends one request: the HTTP status and the clear text the client sees.
class RequestError : public std::runtime_error
{
public:
    RequestError(int status, const std::string& message, std::string code = std::string())
        : std::runtime_error(message), m_status(status), m_code(std::move(code))
    {
    }
    int status() const { return m_status; }
    // A fixed marker a client may act on (answered as "code"); empty for most errors.
    const std::string& code() const { return m_code; }

private:
    int m_status;
    std::string m_code;
};

} // namespace brelo::server
