/*
 * Admits connections under two caps. One mutex guards both counts; enter() raises them together
 * and the returned Ticket lowers them through leave().
 */
#include "connectioncount.h"

namespace brelo::server {

std::unique_ptr<ConnectionCount::Ticket> ConnectionCount::enter(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    int& mine = m_byAddress[address];
    if (m_open >= m_total || mine >= m_perAddress) {
        // The lookup above inserted a zero for a new address; without this, refused addresses
        // would pile up in the map.
        if (mine == 0)
            m_byAddress.erase(address);
        return nullptr;
    }
    ++m_open;
    ++mine;
    return std::make_unique<Ticket>(*this, address);
}

void ConnectionCount::leave(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    --m_open;
    const auto found = m_byAddress.find(address);
    if (found != m_byAddress.end() && --found->second <= 0)
        m_byAddress.erase(found);
}

} // namespace brelo::server
