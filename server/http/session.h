#pragma once

#include "serverstate.h"

#include <memory>
#include <string>

namespace brelo::server {

// Starts serving an accepted connection (over TLS when the server has a certificate) on the
// event loop of its socket. The session keeps itself alive until the connection closes, and
// the ticket, its place among the open connections, as long.
void startSession(HttpServer::Impl& server, tcp::socket socket, std::string address,
                  std::unique_ptr<ConnectionCount::Ticket> ticket);

} // namespace brelo::server
