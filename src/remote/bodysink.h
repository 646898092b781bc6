#pragma once

#include <cstddef>

// Where the body of an answer goes while it arrives, piece by piece as the transfer gives it. A
// stage that undoes a transfer encoding is a sink that hands its output to the next one.
class BodySink
{
public:
    virtual ~BodySink() = default;
    virtual void feed(const char* data, std::size_t size) = 0;
};
