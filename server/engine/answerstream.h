#pragma once

#include <string>

namespace brelo::server {

// Where a large query answer goes while the engine still reads rows: the connection that
// sends it. Called from the database worker only.
class AnswerStream
{
public:
    virtual ~AnswerStream() = default;

    // Takes the next piece of the answer. Waits while the connection has too much unsent, so
    // the worker never runs ahead of the socket without bound. False when the connection is
    // gone: the statement should stop.
    virtual bool push(std::string piece) = 0;

    // Called between the rows of an answer that may go out in pieces: may wait a short while
    // for the server's other work (a report gives way to bookings and lookups).
    virtual void giveWay() {}
};

// The JSON form {"columns": ..., "rows": ...}, or the columns form a client may ask for
// (docs/protocol.md).
enum class AnswerForm
{
    Json,
    Columns
};

// How a query's answer is written, and where it may go before it is complete.
struct AnswerOptions
{
    AnswerForm form = AnswerForm::Json;
    // Null: the whole answer is returned at once.
    AnswerStream* stream = nullptr;
};

} // namespace brelo::server
