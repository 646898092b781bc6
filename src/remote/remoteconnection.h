#pragma once

#include "remote/resultset.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

// One row to insert: column name to value (same value types as ResultSet;
// an invalid QVariant inserts null).
struct EntityInsert
{
    QString table;
    QList<QPair<QString, QVariant>> values;
};

// What a removal relies on: the shelf location of a warehouse holds at least
// `quantity` of the article. The server checks it inside the save's transaction.
struct StockRequirement
{
    QString artikelnummer;
    QString lager;
    QString regalplatz;
    double quantity = 0;
};

using ParamMap = QMap<QString, QString>;

class ColumnarResult;

// The forms a query's answer travels in (docs/protocol.md).
enum class AnswerForm
{
    Json,   // the default
    Columns // the columns form, asked for by Accept
};

// A connection to brelolager-server. Every call is synchronous: it blocks the
// calling (window) thread, shows a wait cursor, and never runs a nested event
// loop, so keys typed meanwhile stay queued for the next field. Every failure
// (unreachable, refused user, refused statement, bad answer, timeout) throws
// RemoteError with a clear German text.
class RemoteConnection
{
public:
    RemoteConnection();
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // The endpoint address, e.g. "http://host:8080/mandant01/dizuzaveriz/remotedb".
    void setServerAddress(const QString& address);
    QString serverAddress() const;
    void setUserName(const QString& userName);
    QString userName() const;
    void setPassword(const QString& password);

    // Connecting makes the connect request and fails when the server cannot be
    // reached, refuses the user or speaks another dialect than "MSSQL".
    // Disconnecting drops the transport; changing address or account disconnects.
    void setConnected(bool connected);
    bool connected() const;

    // These connect first when not connected.
    // The statement's answer, asked for in that form and decoded into typed columns, the one
    // form every answer takes in the client. The columns form is decoded while it arrives; a
    // server that does not know it answers JSON.
    ColumnarResult queryAnswer(const QString& sql, const ParamMap& params, AnswerForm form);
    // The answer in the JSON form, its values row by row.
    ResultSet query(const QString& sql, const ParamMap& params = {});
    // The answer asked for in the columns form (for large results).
    ColumnarResult queryColumns(const QString& sql, const ParamMap& params = {});
    qint64 execute(const QString& sql, const ParamMap& params = {});
    // All inserts in one transaction on the server; returns the new identities in order.
    // The server checks every requirement in that transaction first; when one does not
    // hold it writes nothing and InsufficientStockError is raised.
    // A save with a booking key is the only call ever sent again: when its answer is lost it
    // is resent with the same key, which the server writes once, for up to the resend window;
    // then UnconfirmedSaveError is raised. Without a key a lost answer fails the call.
    QList<qint64> save(const QList<EntityInsert>& inserts,
                       const QList<StockRequirement>& requirements = {},
                       const QString& bookingKey = QString());

    // Time after which a silent server fails the call (default 10 s).
    void setTimeoutMs(int ms);
    // How long a save whose answer was lost is sent again (default 30 s).
    void setResendWindowMs(int ms);

    // Requests sent since construction (tests use it to prove that nothing was asked).
    int requestCount() const;
    // The form (Content-Type) of the last answer, and how many of its bytes were decoded while
    // they arrived (tests use them to prove which way an answer took).
    QString lastAnswerType() const;
    qint64 lastAnswerBytesDecodedWhileArriving() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
