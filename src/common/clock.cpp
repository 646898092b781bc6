/*
 * Hands out the fixed moment while one is set, otherwise the system's.
 */
#include "common/clock.h"

std::optional<QDateTime> Clock::s_fixed;

QDateTime Clock::now()
{
    return s_fixed ? *s_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(std::optional<QDateTime> moment)
{
    s_fixed = std::move(moment);
}
