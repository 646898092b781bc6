#pragma once

#include <stdexcept>
#include <string>

namespace brelo::server {

// An error that ends one request: the HTTP status and the clear text the client sees.
class RequestError : public std::runtime_error
{
public:
    RequestError(int status, const std::string& message)
        : std::runtime_error(message), m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

} // namespace brelo::server
