/*
 * Stands between HTTP clients and a server on a loopback port and spoils chosen requests on the
 * way: it delays them, cuts them off or loses their answers. An acceptor thread gives each
 * connection its own thread, which reads one request at a time, asks whether the armed fault
 * applies, passes the request on and records the exchange. The test arms, releases and reads
 * results from its own thread, so what they share is kept under one mutex. At the end the sockets
 * are shut down and waiting threads woken before any thread is joined.
 */
#include "faultproxy.h"

#include <QtGlobal>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

#ifdef _WIN32
// Winsock has no such flag; 0 lets the same send() call compile on both platforms.
constexpr int MSG_NOSIGNAL = 0;
constexpr int SHUT_RDWR = SD_BOTH;

// Winsock is started once for the process.
const bool kWinsockStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

void closeSocket(int fd)
{
    ::closesocket(SOCKET(fd));
}
#else
void closeSocket(int fd)
{
    ::close(fd);
}
#endif

// Winsock wants a char pointer, which POSIX accepts too. The size comes from the type of the
// value, so callers must pass exactly the type the option expects.
template <typename Value> void setOption(int fd, int level, int name, const Value& value)
{
    ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

namespace {

std::string lowerCase(std::string text)
{
    // std::tolower() is undefined for negative values, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// One HTTP message as it came over the wire: its head (with the blank line) and its body.
struct Message
{
    std::string head;
    std::string body;
    // The text between the first two blanks of the head. In an answer that is the status code, so
    // it means a path only in a request.
    std::string path; // of a request

    bool closes() const
    {
        return lowerCase(head).find("\r\nconnection: close") != std::string::npos;
    }
};

std::optional<std::size_t> contentLength(const std::string& head)
{
    const std::string lower = lowerCase(head);
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return std::nullopt;
    // 17 is the length of the searched text, line break and colon included. strtoull() skips the
    // blank and stops at the line end: "Content-Length: 42" gives 42.
    return std::size_t(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

} // namespace

// The threads use this through a plain pointer, so it must outlive them: the destructor joins them
// all first.
struct FaultProxy::State
{
    std::string upstreamHost;
    int upstreamPort = 0;
    int listener = -1;
    int port = 0;
    std::thread acceptor;
    // Atomic because the acceptor reads it without the mutex.
    std::atomic<bool> stopping = false;

    mutable std::mutex mutex;
    std::condition_variable stopped; // wakes holds when the proxy ends or release() comes
    std::set<int> sockets;           // open connections, shut down when the proxy ends
    std::vector<std::thread> connections;
    std::map<std::string, std::vector<Exchange>> exchanges;
    bool released = false;
    // The armed fault.
    Fault fault = Fault::LoseAnswer;
    // Empty matches every operation; an empty bodyContains likewise matches every body.
    std::string operation;
    std::string bodyContains;
    // Requests the fault will still hit; 0 means that nothing is armed.
    int times = 0;
    int holdMs = 0;

    void track(int fd)
    {
        std::lock_guard lock(mutex);
        sockets.insert(fd);
    }

    // Closes a socket; `reset` sends RST instead of FIN, as a broken network path would end it.
    void close(int& fd, bool reset = false)
    {
        // A socket closed before is -1, so serve() can close both again on its way out.
        if (fd < 0)
            return;
        if (reset) {
            const linger hard{1, 0};
            setOption(fd, SOL_SOCKET, SO_LINGER, hard);
        }
        {
            // Forgotten before it is closed: the system may give the number to a new connection at
            // once, and the destructor would shut down the wrong one.
            std::lock_guard lock(mutex);
            sockets.erase(fd);
        }
        closeSocket(fd);
        fd = -1;
    }

    // Adds one chunk of whatever size arrives; false at the end of the stream as well as on an
    // error.
    static bool readMore(int fd, std::string& buffer)
    {
        char chunk[16384];
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                buffer.append(chunk, std::size_t(got));
                return true;
            }
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    static bool writeAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            // send() may take only a part, so the loop goes on with the rest. Without the flag a
            // peer that has gone would end the process with SIGPIPE.
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= std::size_t(sent);
        }
        return true;
    }

    // Reads one message with a Content-Length body (both ends use one); what follows it stays
    // in the buffer.
    static std::optional<Message> readMessage(int fd, std::string& buffer)
    {
        std::size_t end;
        // The buffer may already hold the next message from an earlier read; then nothing is read
        // here.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!readMore(fd, buffer))
                return std::nullopt;
        }
        Message message;
        message.head = buffer.substr(0, end + 4);
        const std::size_t length = contentLength(message.head).value_or(0);
        while (buffer.size() < end + 4 + length) {
            if (!readMore(fd, buffer))
                return std::nullopt;
        }
        message.body = buffer.substr(end + 4, length);
        buffer.erase(0, end + 4 + length);
        const std::size_t blank = message.head.find(' ');
        if (blank != std::string::npos)
            message.path =
                message.head.substr(blank + 1, message.head.find(' ', blank + 1) - blank - 1);
        return message;
    }

    int connectUpstream()
    {
        const int fd = int(::socket(AF_INET, SOCK_STREAM, 0));
        if (fd < 0)
            return -1;
        // inet_pton() resolves no names, so the upstream host must be a numeric IPv4 address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(upstreamPort));
        ::inet_pton(AF_INET, upstreamHost.c_str(), &address.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closeSocket(fd);
            return -1;
        }
        setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        track(fd);
        return fd;
    }

    static std::string operationOf(const std::string& path)
    {
        // "/api/save" gives "save"; a path without a slash is taken whole.
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // The fault this request meets, if one is armed for it.
    std::optional<std::pair<Fault, int>> faultFor(const Message& request)
    {
        // Test and count-down happen under one lock, so two connections cannot both take the last
        // fault.
        std::lock_guard lock(mutex);
        if (times <= 0 || (!operation.empty() && operationOf(request.path) != operation) ||
            request.body.find(bodyContains) == std::string::npos)
            return std::nullopt;
        --times;
        return std::pair{fault, holdMs};
    }

    // Waits, or less when the proxy ends; false then.
    bool hold(int ms)
    {
        std::unique_lock lock(mutex);
        // wait_for() returns whether the proxy is stopping, hence the negation. release() does not
        // shorten this wait.
        return !stopped.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return stopping.load(); });
    }

    // Waits for release() or the end of the proxy.
    void holdUntilReleased()
    {
        std::unique_lock lock(mutex);
        // `released` stays set until the next arm(), so a release() that comes before the answer
        // is not missed.
        stopped.wait(lock, [this] { return released || stopping.load(); });
    }

    static int statusOf(const Message& answer)
    {
        const std::size_t blank = answer.head.find(' ');
        return blank == std::string::npos ? 0 : std::atoi(answer.head.c_str() + blank + 1);
    }

    void serve(int client)
    {
        int server = -1;
        std::string fromClient;
        std::string fromServer;
        for (;;) {
            const std::optional<Message> request = readMessage(client, fromClient);
            if (!request)
                break;
            const std::optional<std::pair<Fault, int>> faulty = faultFor(*request);
            if (faulty && faulty->first == Fault::Hold && !hold(faulty->second))
                break;
            // Opened with the first request and kept for the later ones of this client.
            if (server < 0 && (server = connectUpstream()) < 0)
                break;
            if (faulty && faulty->first == Fault::ResetMidRequest) {
                // The head promises the full length but only half the body follows, 50 bytes of
                // 100, so the server never has a whole request. No exchange is recorded for it.
                writeAll(server, request->head.data(), request->head.size());
                writeAll(server, request->body.data(), request->body.size() / 2);
                close(server, true);
                close(client, true);
                break;
            }
            if (!writeAll(server, request->head.data(), request->head.size()) ||
                !writeAll(server, request->body.data(), request->body.size()))
                break;
            const std::optional<Message> answer = readMessage(server, fromServer);
            if (!answer)
                break;
            // The server has already answered by now: its work is done and only the client does
            // not hear of it.
            const bool lose = faulty && (faulty->first == Fault::LoseAnswer ||
                                         faulty->first == Fault::LoseAnswerOnRelease);
            {
                // Recorded before the wait below, so a test can see that the server has answered
                // while the client is still waiting.
                std::lock_guard lock(mutex);
                exchanges[operationOf(request->path)].push_back(
                    {request->body, statusOf(*answer), answer->body, lose});
            }
            if (lose) {
                if (faulty->first == Fault::LoseAnswerOnRelease)
                    holdUntilReleased();
                close(client, true);
                break;
            }
            if (!writeAll(client, answer->head.data(), answer->head.size()) ||
                !writeAll(client, answer->body.data(), answer->body.size()) || answer->closes() ||
                request->closes())
                break;
        }
        close(server);
        close(client);
    }

    void acceptLoop()
    {
        for (;;) {
            const int client = int(::accept(listener, nullptr, nullptr));
            if (client < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (stopping) {
                closeSocket(client);
                return;
            }
            setOption(client, IPPROTO_TCP, TCP_NODELAY, 1);
            track(client);
            // The destructor takes this list over only after it has joined the acceptor, so no
            // thread can be added too late.
            std::lock_guard lock(mutex);
            connections.emplace_back([this, client] { serve(client); });
        }
    }
};

FaultProxy::FaultProxy(const QString& host, int port) : m(std::make_shared<State>())
{
    m->upstreamHost = host.toStdString();
    m->upstreamPort = port;
    m->listener = int(::socket(AF_INET, SOCK_STREAM, 0));
    Q_ASSERT(m->listener >= 0);
#ifndef _WIN32
    // (On Windows the option would let another program take the port over.)
    setOption(m->listener, SOL_SOCKET, SO_REUSEADDR, 1);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname() then reads back.
    address.sin_port = 0;
    if (::bind(m->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m->listener, 64) != 0)
        qFatal("the fault proxy cannot listen: %s", std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(m->listener, reinterpret_cast<sockaddr*>(&address), &length);
    m->port = ntohs(address.sin_port);
    m->acceptor = std::thread([state = m.get()] { state->acceptLoop(); });
}

FaultProxy::~FaultProxy()
{
    {
        // Set under the mutex, so that a hold between its test and its sleep cannot miss the
        // wake-up.
        std::lock_guard lock(m->mutex);
        m->stopping = true;
        for (const int fd : m->sockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    m->stopped.notify_all();
#ifdef _WIN32
    // Only closing a listening socket ends a wait in accept() there.
    closeSocket(m->listener);
    m->acceptor.join();
#else
    ::shutdown(m->listener, SHUT_RDWR);
    m->acceptor.join();
    ::close(m->listener);
#endif
    // Joined without the lock, because each thread needs the mutex to close its sockets and would
    // otherwise wait forever.
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m->mutex);
        connections.swap(m->connections);
    }
    for (std::thread& connection : connections)
        connection.join();
}

int FaultProxy::port() const
{
    return m->port;
}

// Replaces the fault armed before, including what was left of its count.
void FaultProxy::arm(Fault fault, const std::string& operation, int times, int holdMs,
                     const std::string& bodyContains)
{
    std::lock_guard lock(m->mutex);
    m->released = false;
    m->fault = fault;
    m->operation = operation;
    m->times = times;
    m->holdMs = holdMs;
    m->bodyContains = bodyContains;
}

// Requests already hit are not affected: an answer held back still waits for release().
void FaultProxy::disarm()
{
    std::lock_guard lock(m->mutex);
    m->times = 0;
}

void FaultProxy::release()
{
    {
        std::lock_guard lock(m->mutex);
        m->released = true;
    }
    m->stopped.notify_all();
}

int FaultProxy::faultsLeft() const
{
    std::lock_guard lock(m->mutex);
    return m->times;
}

// Counts the answers of the server, including those the client never got.
int FaultProxy::answered(const std::string& operation) const
{
    return int(exchanges(operation).size());
}

// Returns a copy, since connections may go on adding. An empty name matches nothing special here,
// unlike in arm().
std::vector<FaultProxy::Exchange> FaultProxy::exchanges(const std::string& operation) const
{
    std::lock_guard lock(m->mutex);
    const auto found = m->exchanges.find(operation);
    return found == m->exchanges.end() ? std::vector<Exchange>() : found->second;
}
