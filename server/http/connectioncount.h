#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brelo::server {

// Connections open, in total and by client address; a ticket holds one place.
class ConnectionCount
{
public:
    ConnectionCount(int total, int perAddress) : m_total(total), m_perAddress(perAddress) {}

    class Ticket
    {
    public:
        Ticket(ConnectionCount& count, std::string address)
            : m_count(count), m_address(std::move(address))
        {
        }
        ~Ticket() { m_count.leave(m_address); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        ConnectionCount& m_count;
        std::string m_address;
    };

    // Null when the connection would pass a cap: it is to be closed at once.
    std::unique_ptr<Ticket> enter(const std::string& address);

private:
    void leave(const std::string& address);

    std::mutex m_mutex;
    int m_total;
    int m_perAddress;
    int m_open = 0;
    std::map<std::string, int> m_byAddress;
};

} // namespace brelo::server
