#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

// A TCP connection that sends exactly the bytes it is given, for requests no HTTP client sends.
class RawSocket
{
public:
    RawSocket() = default;
    ~RawSocket() { close(); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    RawSocket(RawSocket&& other) noexcept : m_fd(other.m_fd), m_received(other.m_received)
    {
        other.m_fd = -1;
    }

    // Connects to 127.0.0.1:port from the loopback address `source` (any 127.x.y.z).
    bool connectTo(int port, const char* source = "127.0.0.1")
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
            return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }

    // False once the peer closed or reset the connection.
    bool send(std::string_view data)
    {
        while (!data.empty()) {
            const ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_received.clear();
    }

    // Reads until one whole answer (head and Content-Length body) is in, the peer closes, or
    // `timeoutMs` pass. Returns its status; 0 when the peer closed without an answer, -1 on
    // the timeout.
    int readAnswer(int timeoutMs, std::string* body = nullptr)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t headEnd = m_received.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                size_t length = 0;
                const size_t at = lowerCopy(m_received.substr(0, headEnd)).find("content-length:");
                if (at != std::string::npos)
                    length = std::stoul(m_received.substr(at + 15));
                if (m_received.size() >= headEnd + 4 + length) {
                    if (body)
                        *body = m_received.substr(headEnd + 4, length);
                    const int status = std::stoi(m_received.substr(9, 3));
                    m_received.erase(0, headEnd + 4 + length);
                    return status;
                }
            }
            const int wait = waitMs(deadline);
            if (wait <= 0)
                return -1;
            const int got = receive(wait);
            if (got == 0)
                return 0;
            if (got < 0)
                return -1;
        }
    }

    // Waits until the peer closes the connection (true) or `timeoutMs` pass (false); whatever
    // arrives meanwhile is dropped.
    bool waitClosed(int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int wait = waitMs(deadline);
            if (wait <= 0)
                return false;
            const int got = receive(wait);
            if (got == 0)
                return true;
            m_received.clear();
        }
    }

    int fd() const { return m_fd; }

private:
    static std::string lowerCopy(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    static int waitMs(std::chrono::steady_clock::time_point deadline)
    {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    }
    // 1: data, 0: closed (or reset), -1: nothing within the wait.
    int receive(int wait)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, wait) <= 0)
            return -1;
        char buffer[65536];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return 0;
        m_received.append(buffer, static_cast<size_t>(got));
        return 1;
    }

    int m_fd = -1;
    std::string m_received;
};
