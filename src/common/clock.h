#pragma once

#include <QDateTime>

#include <optional>

// The local date and time of the moment, and a steady count of milliseconds for how long
// something has lasted; tests fix the one and move the other on.
class Clock
{
public:
    static QDateTime now();
    static void setFixed(std::optional<QDateTime> moment);

    // Milliseconds since some moment of this run; never goes back.
    static qint64 steadyMs();
    static void advanceSteady(qint64 ms);

private:
    static std::optional<QDateTime> s_fixed;
    static qint64 s_steadyOffset;
};
