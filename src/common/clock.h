#pragma once

#include <QDateTime>

#include <optional>

// The local date and time of the moment; tests can fix it.
class Clock
{
public:
    static QDateTime now();
    static void setFixed(std::optional<QDateTime> moment);

private:
    static std::optional<QDateTime> s_fixed;
};
