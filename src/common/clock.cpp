/*
 * Answers from static state, so a fixed moment or an added offset holds for every caller.
 */
#include "common/clock.h"

#include <QElapsedTimer>

std::optional<QDateTime> Clock::s_fixed;
qint64 Clock::s_steadyOffset = 0;

QDateTime Clock::now()
{
    return s_fixed ? *s_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(std::optional<QDateTime> moment)
{
    s_fixed = std::move(moment);
}

qint64 Clock::steadyMs()
{
    // Started by the first call, so only differences between readings mean anything.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed() + s_steadyOffset;
}

void Clock::advanceSteady(qint64 ms)
{
    s_steadyOffset += ms;
}
