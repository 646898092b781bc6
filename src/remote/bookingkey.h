#pragma once

#include <QString>

// A new key for one booking attempt: 128 random bits from the system's cryptographic
// source, as 32 lower-case hex digits. The server keeps the IDs of a save under its key, so
// a save sent again with the same key is answered with them and writes nothing.
QString newBookingKey();
