#pragma once

#include "remote/bodysink.h"
#include "remote/callwait.h"

#include <QElapsedTimer>
#include <QString>

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

// One request to an operation of the server (docs/protocol.md).
struct ServerRequest
{
    const char* operation = "";
    std::string body; // JSON
    // The form the answer is asked for (Accept); empty for the default, JSON.
    std::string accept;
    // Chooses, once the answer's status and Content-Type are in, where its body goes while it
    // arrives; nullptr keeps it as text. Asked again on each try, so that each starts afresh.
    std::function<BodySink*(int status, const std::string& contentType)> sinkFor;
};

// What came back for a request.
struct ServerAnswer
{
    int status = 0;
    std::string contentType;
    // The body, unless it went to a sink.
    std::string text;
    // Whether the body went to a sink, and how many of its bytes did, each piece as it arrived.
    bool sunk = false;
    qint64 sunkBytes = 0;
};

// The HTTP(S) transport to one server: one connection, kept alive between requests and made anew
// when it was idle for long or broke. Every request blocks the caller and shows the wait
// (callwait.h). The body of an answer passes through the content receiver of one try to a
// BodySink or into the answer's text; a stage that undoes a Content-Encoding goes there.
class ServerTransport
{
public:
    ServerTransport();
    ~ServerTransport();
    ServerTransport(const ServerTransport&) = delete;
    ServerTransport& operator=(const ServerTransport&) = delete;

    // Changing the address or the account drops the transport.
    void setAddress(const QString& address);
    const QString& address() const { return m_address; }
    void setUserName(const QString& userName);
    const QString& userName() const { return m_userName; }
    void setPassword(const QString& password);

    void setTimeoutMs(int ms);
    int timeoutMs() const { return m_timeoutMs; }

    // Whether the server was checked (connect) since the transport was last dropped.
    bool connected() const { return m_connected; }
    void setConnected() { m_connected = true; }

    // One try of the request: true with the answer, or false with the transport's error (the
    // request may or may not have reached the server). A try of its own timeout when given.
    bool attempt(const ServerRequest& request, ServerAnswer* answer, httplib::Error* error,
                 WaitKind kind = WaitKind::Answer, int attemptTimeoutMs = 0);
    // One try; a transport that fails is dropped and RemoteError raised with its text.
    void send(const ServerRequest& request, ServerAnswer* answer);

    // Closes the connection; the next request opens a new one.
    void close();
    // Closes the connection and forgets the check of the server.
    void drop();

    // Requests sent since construction.
    int requestCount() const { return m_requestCount; }
    // What the last try received (its Content-Type and what went to a sink), its text aside.
    const ServerAnswer& lastAnswer() const { return m_last; }

private:
    struct Endpoint
    {
        bool https = false;
        std::string host;
        int port = 0;
        std::string basePath;
    };

    void makeClient();
    void applyTimeouts(int ms);

    QString m_address;
    QString m_userName;
    QString m_password;
    int m_timeoutMs;
    bool m_connected = false;
    int m_requestCount = 0;
    Endpoint m_endpoint;
    std::unique_ptr<httplib::ClientImpl> m_client;
    // Time since the transport's last answer; invalid before its first.
    QElapsedTimer m_idle;
    ServerAnswer m_last;
};
