#pragma once

#include "common/errors.h"
#include "remote/resultset.h"

#include <QString>

#include <string>

namespace httplib {
enum class Error;
}

// The texts of the remote layer's errors, as the window shows them.

// An answer the client cannot use.
RemoteError unexpectedAnswer(const QString& detail);
// A value of an answer that does not fit its column's kind.
RemoteError valueMismatch(const ResultColumn& column);

// The transport failed: what happened, what to do, and the address on a line of its own.
QString transportErrorText(httplib::Error error, const QString& address);
// A keyed save whose answer was lost and whose resends got none either.
QString unconfirmedText(const QString& address);

// Raises the error of a call the server refused, from its status and the answer's "error" and
// "code" ({"error": "...", "code": "..."}).
[[noreturn]] void throwRefusal(int status, const std::string& answer, const QString& address);
