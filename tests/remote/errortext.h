#pragma once

#include "common/errors.h"

#include <QString>

#include <functional>

// The text of the RemoteError that a call raises, or "<kein Fehler>".
inline QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const RemoteError& error) {
        return error.message();
    }
    return QStringLiteral("<kein Fehler>");
}
