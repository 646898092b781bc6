#pragma once

#include "remote/transport.h"

// Sends a save that carries its booking key. When its answer is lost (the connection broke after
// the request left, no answer came in time, or a proxy answered 502 to 504), it is sent again on
// a fresh connection until an answer comes or the resend window has passed: the server writes a
// key's save once and answers a repeat with the stored IDs. Returns with the answer that came;
// raises UnconfirmedSaveError when none did, RemoteError when no connection could be made at
// all, having dropped the transport either way.
void sendKeyedSave(ServerTransport& transport, const ServerRequest& request, ServerAnswer* answer,
                   int resendWindowMs);
