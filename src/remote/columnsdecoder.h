#pragma once

#include "remote/bodysink.h"

#include <cstddef>
#include <memory>

class ColumnarResult;

// Decodes the columns form while it arrives: each part as soon as the whole of it came, so the
// answer is never held whole and decoding runs while the server still sends. A fault found on
// the way is kept, and what comes after it is ignored; finish() throws it (RemoteError).
class ColumnsDecoder : public BodySink
{
public:
    ColumnsDecoder();
    ~ColumnsDecoder() override;
    ColumnsDecoder(ColumnsDecoder&&) noexcept;
    ColumnsDecoder& operator=(ColumnsDecoder&&) noexcept;

    void feed(const char* data, std::size_t size) override;
    // The result once the answer is complete; the decoder is empty again.
    ColumnarResult finish();

private:
    struct State;
    std::unique_ptr<State> m;
};
