/*
 * Writes four random 32-bit numbers as hex, each zero-padded to eight digits, so the length is
 * fixed.
 */
#include "remote/bookingkey.h"

#include <QRandomGenerator>

#include <array>

QString newBookingKey()
{
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    QString key;
    key.reserve(32);
    for (const quint32 part : bits)
        key += QStringLiteral("%1").arg(part, 8, 16, QLatin1Char('0'));
    return key;
}
