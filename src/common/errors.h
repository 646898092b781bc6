#pragma once

#include <QString>

#include <stdexcept>

// Errors that a handler does not catch end the handler and are shown as one
// error box by the application's event boundary.
class BreloError : public std::runtime_error
{
public:
    explicit BreloError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The local settings store could not be created, opened, read or written.
class StoreError : public BreloError
{
public:
    using BreloError::BreloError;
};

// A value of the additional settings could not be converted.
class ConversionError : public BreloError
{
public:
    using BreloError::BreloError;
};

// The remote warehouse server could not be reached, refused the call or the
// statement, or answered with something the client cannot use.
class RemoteError : public BreloError
{
public:
    using BreloError::BreloError;
};

// The server refused a removal because the shelf location no longer holds the
// quantity it relied on (another client took it meanwhile). Nothing was written.
class InsufficientStockError : public RemoteError
{
public:
    using RemoteError::RemoteError;
};

// A save whose answer was lost and whose resends got none either: the server may or may not
// have written it. Saving again with the same booking key cannot book it twice.
class UnconfirmedSaveError : public RemoteError
{
public:
    using RemoteError::RemoteError;
};
