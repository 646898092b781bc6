#include "remote/transport.h"

#include "common/errors.h"
#include "remote/remoteerrors.h"

#include <QUrl>

#include <optional>

namespace {

// Connecting, sending and each wait for the answer give up after this long, so a dead or
// silent server never holds the window for minutes.
constexpr int kDefaultTimeoutMs = 10000;
// A connection idle for longer is not reused: the server (or a proxy) may have
// closed it meanwhile, and a request on a closed connection would fail.
// brelolager-server keeps idle connections for 15 s.
constexpr qint64 kIdleReuseMs = 10000;

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

ServerTransport::ServerTransport() : m_timeoutMs(kDefaultTimeoutMs) {}

ServerTransport::~ServerTransport() = default;

void ServerTransport::setAddress(const QString& address)
{
    if (address == m_address)
        return;
    drop();
    m_address = address;
}

void ServerTransport::setUserName(const QString& userName)
{
    if (userName == m_userName)
        return;
    drop();
    m_userName = userName;
}

void ServerTransport::setPassword(const QString& password)
{
    if (password == m_password)
        return;
    drop();
    m_password = password;
}

void ServerTransport::setTimeoutMs(int ms)
{
    m_timeoutMs = ms > 0 ? ms : kDefaultTimeoutMs;
    if (m_client)
        applyTimeouts(m_timeoutMs);
}

void ServerTransport::close()
{
    if (m_client)
        m_client->stop();
    m_client.reset();
    m_idle.invalidate();
}

void ServerTransport::drop()
{
    close();
    m_connected = false;
}

void ServerTransport::applyTimeouts(int ms)
{
    const time_t sec = ms / 1000;
    const time_t usec = (ms % 1000) * 1000;
    m_client->set_connection_timeout(sec, usec);
    m_client->set_read_timeout(sec, usec);
    m_client->set_write_timeout(sec, usec);
}

void ServerTransport::makeClient()
{
    if (m_address.trimmed().isEmpty())
        throw RemoteError(QStringLiteral("Keine Serveradresse eingestellt"));
    const QUrl url(m_address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyEncoded);
    // Credentials never travel in the address, and the operations are sub-paths of it.
    if (!url.isValid() || url.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() || host.isEmpty())
        throw RemoteError(QStringLiteral("Die Serveradresse „%1“ ist ungültig").arg(m_address));
    m_endpoint.https = scheme == QLatin1String("https");
    m_endpoint.host = host.toStdString();
    m_endpoint.port = url.port(m_endpoint.https ? 443 : 80);
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_endpoint.basePath = path.toStdString();

    if (m_endpoint.https) {
        auto ssl = std::make_unique<httplib::SSLClient>(m_endpoint.host, m_endpoint.port);
        // Without a certificate file of our own the system's trust store is used.
        ssl->enable_server_certificate_verification(true);
        m_client = std::move(ssl);
    } else {
        m_client = std::make_unique<httplib::ClientImpl>(m_endpoint.host, m_endpoint.port);
    }
    m_client->set_keep_alive(true);
    m_client->set_tcp_nodelay(true);
    m_client->set_follow_location(false);
    m_client->set_basic_auth(toUtf8(m_userName), toUtf8(m_password));
    applyTimeouts(m_timeoutMs);
}

bool ServerTransport::attempt(const ServerRequest& request, ServerAnswer* answer,
                              httplib::Error* error, WaitKind kind, int attemptTimeoutMs)
{
    CallShown shown;
    if (m_client && m_idle.isValid() && m_idle.elapsed() > kIdleReuseMs)
        close();
    if (!m_client)
        makeClient();
    applyTimeouts(attemptTimeoutMs > 0 ? attemptTimeoutMs : m_timeoutMs);
    httplib::Request http;
    http.method = "POST";
    http.path = m_endpoint.basePath + "/" + request.operation;
    http.body = request.body;
    http.set_header("Content-Type", "application/json; charset=utf-8");
    if (!request.accept.empty())
        http.set_header("Accept", request.accept);
    *answer = ServerAnswer();
    m_last = ServerAnswer();
    // Where this try's body goes: decided once its head is in, so that a refusal's text stays
    // text whatever the request asked for.
    BodySink* sink = nullptr;
    if (request.sinkFor) {
        http.response_handler = [&request, &sink](const httplib::Response& response) {
            sink = request.sinkFor(response.status, response.get_header_value("Content-Type"));
            return true;
        };
    }
    http.content_receiver = [answer, &sink](const char* data, size_t length, uint64_t /*offset*/,
                                            uint64_t total) {
        if (sink) {
            sink->feed(data, length);
            answer->sunkBytes += qint64(length);
            return true;
        }
        // Received into a buffer of the announced size, so a large answer is held once.
        if (answer->text.empty() && total > 0 && total < (uint64_t(1) << 40))
            answer->text.reserve(std::size_t(total));
        answer->text.append(data, length);
        return true;
    };
    ++m_requestCount;
    std::optional<httplib::Result> result;
    whileShowingTheWait(
        m_address, [&] { result.emplace(m_client->send(http)); }, kind);
    if (!*result) {
        *error = result->error();
        return false;
    }
    m_idle.start();
    answer->status = (*result)->status;
    answer->contentType = (*result)->get_header_value("Content-Type");
    answer->sunk = sink != nullptr;
    m_last.status = answer->status;
    m_last.contentType = answer->contentType;
    m_last.sunk = answer->sunk;
    m_last.sunkBytes = answer->sunkBytes;
    return true;
}

void ServerTransport::send(const ServerRequest& request, ServerAnswer* answer)
{
    httplib::Error error = httplib::Error::Success;
    if (!attempt(request, answer, &error)) {
        drop();
        throw RemoteError(transportErrorText(error, m_address));
    }
}
