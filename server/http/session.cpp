#include "session.h"

#include "answerpipe.h"
#include "requesterror.h"
#include "statementplace.h"
#include "textcheck.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace brelo::server {

namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxHeadBytes = 16 * 1024;
constexpr size_t kMaxHeaderFields = 100;
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kLingerTime = std::chrono::seconds(2);
// A query that answers within this time runs right on its connection's event loop (see
// authenticated()); the loop's other connections wait at most this long for it.
constexpr auto kQuickBudget = std::chrono::milliseconds(1);
// What a streamed answer may have queued for its socket before the worker waits.
constexpr size_t kMostQueuedAnswerBytes = 1 << 20;

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    char result[48];
    std::snprintf(result, sizeof result, "%s.%03lld", buffer, static_cast<long long>(millis));
    return result;
}

// One connection: reads a request at a time, hands its work to the pools and writes the
// answer. `Stream` is beast::tcp_stream or beast::ssl_stream<beast::tcp_stream>.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>>
{
public:
    Session(HttpServer::Impl& server, Stream stream, std::string address,
            std::unique_ptr<ConnectionCount::Ticket> ticket)
        : m_server(server), m_stream(std::move(stream)), m_address(std::move(address)),
          m_ticket(std::move(ticket)), m_timer(m_stream.get_executor())
    {
        m_server.metrics.connectionOpened();
    }
    ~Session() { m_server.metrics.connectionClosed(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start()
    {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readHead();
        } else {
            lowest().expires_after(std::chrono::milliseconds(m_server.limits.headerTimeoutMs));
            m_stream.async_handshake(ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec)
                                             return self->closeNow();
                                         self->readHead();
                                     });
        }
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(m_stream); }

    void readHead()
    {
        m_parser.emplace();
        m_parser->header_limit(kMaxHeadBytes);
        m_parser->body_limit(m_server.limits.maxBodyBytes);
        // A fresh connection has the head time; a kept one the idle time, within which the
        // whole next head must have come.
        lowest().expires_after(std::chrono::milliseconds(
            m_requests == 0 ? m_server.limits.headerTimeoutMs : m_server.limits.idleTimeoutMs));
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](beast::error_code ec, size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec)
    {
        if (ec) {
            if (ec == http::error::header_limit)
                return refuse(431, "the request head is larger than 16 KB");
            if (ec == http::error::body_limit)
                return refuse(413, "the request body is larger than the limit of " +
                                       std::to_string(m_server.limits.maxBodyBytes) + " bytes");
            if (ec == http::error::bad_content_length)
                return refuse(400, "malformed Content-Length");
            if (ec.category() == beast::error_code(http::error::bad_target).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message)
                return refuse(400, "malformed request");
            // Closed, timed out (the head did not come in time), or a reset: just close.
            return closeNow();
        }
        m_start = Clock::now();
        ++m_requests;
        const auto& head = m_parser->get();
        if (static_cast<size_t>(std::distance(head.begin(), head.end())) > kMaxHeaderFields)
            return refuse(431, "more than 100 header fields");
        const auto encoding = head.find(http::field::content_encoding);
        if (encoding != head.end() && !beast::iequals(encoding->value(), "identity"))
            return refuse(415, "compressed request bodies are not accepted; send the body as "
                               "it is");
        if (!head.has_content_length() && !head.chunked() && head.method() == http::verb::post)
            return refuse(411, "a POST needs a Content-Length (0 for no body)");
        if (beast::iequals(head[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(
                http::status::continue_, head.version());
            lowest().expires_after(kWriteTimeout);
            http::async_write(
                m_stream, *interim,
                [self = this->shared_from_this(), interim](beast::error_code ec, size_t) {
                    if (ec)
                        return self->closeNow();
                    self->m_bodyStart = Clock::now();
                    self->readBody();
                });
            return;
        }
        m_bodyStart = Clock::now();
        readBody();
    }

    // The body comes in pieces; it must keep a minimum rate after a grace period.
    void readBody()
    {
        if (m_parser->is_done())
            return dispatch();
        const auto allowed =
            std::chrono::milliseconds(m_server.limits.headerTimeoutMs) +
            std::chrono::milliseconds(static_cast<int64_t>(
                m_bodyBytes * 1000 / static_cast<uint64_t>(m_server.limits.minBodyBytesPerSecond)));
        lowest().expires_at(m_bodyStart + allowed);
        http::async_read_some(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                self->m_bodyBytes += n;
                if (ec == http::error::body_limit)
                    return self->refuse(
                        413, "the request body is larger than the limit of " +
                                 std::to_string(self->m_server.limits.maxBodyBytes) + " bytes");
                if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
                    ec == asio::error::eof || ec == http::error::partial_message)
                    return self->closeNow();
                if (ec)
                    return self->refuse(400, "malformed request body");
                self->readBody();
            });
    }

    void dispatch()
    {
        lowest().expires_never();
        m_request = m_parser->release();
        m_parser.reset();
        m_keepAlive = m_request.keep_alive();
        m_busy.emplace(m_server.busy, m_server.traffic);
        if (m_request.method() != http::verb::post) {
            ApiAnswer answer = HttpApi::error(404, "unknown path; every operation is a POST");
            answer.detail.clear();
            return respond(std::move(answer));
        }
        try {
            m_route = HttpApi::route(m_request.target());
        } catch (const RequestError& e) {
            return respond(HttpApi::error(e.status(), e.what()));
        }
        const int delay = m_server.authenticator.delayFor(m_address);
        if (delay > 0) {
            m_delayedMs = delay;
            m_timer.expires_after(std::chrono::milliseconds(delay));
            m_timer.async_wait(
                [self = this->shared_from_this()](beast::error_code) { self->authenticate(); });
            return;
        }
        authenticate();
    }

    void authenticate()
    {
        const std::string authorization(m_request[http::field::authorization]);
        if (auto known = m_server.authenticator.knownToPass(authorization, m_address))
            return authenticated(std::move(*known));
        asio::post(m_server.hashing, [self = this->shared_from_this(), authorization] {
            auto outcome =
                self->m_server.authenticator.authenticate(authorization, self->m_address);
            asio::post(self->m_stream.get_executor(),
                       [self, outcome]() mutable { self->authenticated(std::move(outcome)); });
        });
    }

    void authenticated(Authenticator::Outcome outcome)
    {
        m_user = outcome.name;
        if (outcome.failed)
            m_server.metrics.loginFailed();
        if (!outcome.user) {
            ApiAnswer answer = HttpApi::error(401, "unknown database user or wrong password");
            answer.challenge = true;
            return respond(std::move(answer));
        }
        Database* database = m_server.api.database(m_route.tenant);
        if (!database)
            return respond(HttpApi::error(404, "unknown tenant"));
        const UserEntry* user = outcome.user;
        if (!HttpApi::needsDatabase(m_route.operation))
            return respond(m_server.api.run(m_route, *user, *database, std::string()));
        // A small lookup runs right here, and needs no place: handing it to a worker and back
        // costs two thread wake-ups, more than the lookup itself. What writes or needs longer
        // than kQuickBudget goes to the workers, so the loop's other connections never wait
        // longer than that.
        const AnswerForm form = HttpApi::formFor(m_request[http::field::accept]);
        auto quick =
            m_server.api.runQuick(m_route, *database, m_request.body(), kQuickBudget, form);
        if (quick.answer)
            return respond(std::move(*quick.answer));
        const bool report = quick.report;
        // A connection has one request at work at a time: a place per client connection, and
        // the user's count a last bound far above a site's scanners.
        m_server.slots.acquire(
            user->name, m_stream.get_executor(),
            [self = this->shared_from_this(), user, database, form, report](bool granted) {
                if (!granted)
                    return self->respond(HttpApi::error(
                        503, "this database user has " +
                                 std::to_string(self->m_server.limits.maxStatementsPerUser) +
                                 " requests at work already; try again shortly"));
                // A large answer goes out while the worker still reads it (pump()).
                auto pipe = std::make_shared<AnswerPipe>(
                    [weak = self->weak_from_this(), executor = self->m_stream.get_executor()] {
                        asio::post(executor, [weak] {
                            if (auto session = weak.lock())
                                session->pump();
                        });
                    },
                    kMostQueuedAnswerBytes, self->m_server.traffic, self->m_busy->atWork());
                self->m_pipe = pipe;
                auto work = [self, user, database, pipe, form] {
                    ApiAnswer answer;
                    {
                        StatementPlace place([&] { self->m_server.slots.release(user->name); });
                        AnswerOptions options;
                        options.stream = pipe.get();
                        options.form = form;
                        answer = self->m_server.api.run(self->m_route, *user, *database,
                                                        self->m_request.body(), options);
                    }
                    asio::post(self->m_stream.get_executor(),
                               [self, answer = std::move(answer)]() mutable {
                                   self->respond(std::move(answer));
                               });
                };
                // A report yields the processor to bookings and lookups, from its first row.
                if (report) {
                    self->m_busy->atWork()->end();
                    self->m_server.metrics.reportRun();
                    self->m_server.reportWork.post(std::move(work),
                                                   database->target() == SqlTarget::Sqlite);
                } else
                    asio::post(self->m_server.databaseWork, std::move(work));
            });
    }

    // An answer before the request was read whole: the connection closes after it.
    void refuse(int status, const std::string& message)
    {
        m_keepAlive = false;
        m_refused = true;
        if (m_start == Clock::time_point())
            m_start = Clock::now();
        respond(HttpApi::error(status, message));
    }

    void respond(ApiAnswer answer)
    {
        if (m_pipe && m_pipe->started())
            return finishStreamed(std::move(answer));
        m_pipe.reset();
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), 11);
        response->set(http::field::content_type, answer.contentType);
        if (answer.challenge)
            response->set(http::field::www_authenticate,
                          "Basic realm=\"BreloLager\", charset=\"UTF-8\"");
        if (answer.status == 404 && !m_refused && m_request.method() != http::verb::post)
            response->set(http::field::allow, "POST");
        response->body() = std::move(answer.body);
        response->keep_alive(m_keepAlive && !m_server.stopping);
        response->prepare_payload();
        // Logged and counted before the answer can reach the client (asio may send it at once),
        // so neither the log nor /metrics ever lags behind what a client has seen.
        countAnswer(answer);
        lowest().expires_after(kWriteTimeout);
        http::async_write(
            m_stream, *response,
            [self = this->shared_from_this(), response](beast::error_code ec, size_t) {
                if (ec) {
                    self->m_busy.reset();
                    return self->closeNow();
                }
                self->answered(response->keep_alive());
            });
    }

    // The answer is out: the next request, or the close.
    void answered(bool keepAlive)
    {
        m_busy.reset();
        if (!keepAlive)
            return closeGently();
        m_request = {};
        m_route = {};
        m_user.clear();
        m_delayedMs = 0;
        readHead();
    }

    void countAnswer(const ApiAnswer& answer)
    {
        log(answer);
        m_server.metrics.requestAnswered(m_route.operation.empty()
                                             ? Metrics::Operation::Other
                                             : Metrics::operationOf(m_route.operation),
                                         answer.status, Clock::now() - m_start);
    }

    // The worker is done with an answer whose first pieces went out already. Its rest follows
    // them with the last chunk; a fault is broken off instead (no last chunk, the connection
    // closed), so the client never takes the pieces for a whole answer.
    void finishStreamed(ApiAnswer answer)
    {
        countAnswer(answer);
        if (answer.status != 200) {
            m_pipe->close();
            m_pipe.reset();
            m_busy.reset();
            return closeNow();
        }
        m_streamRest = std::move(answer.body);
        m_streamFinished = true;
        pump();
    }

    // Sends what the worker has queued of a streamed answer: the head first, then a chunk per
    // piece, then the rest and the last chunk once the worker is done. One write at a time.
    void pump()
    {
        if (!m_pipe || m_streamWriting)
            return;
        auto self = this->shared_from_this();
        lowest().expires_after(kWriteTimeout);
        if (!m_streamHead) {
            m_streamHead = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
            m_streamHead->set(http::field::content_type,
                              HttpApi::formFor(m_request[http::field::accept]) ==
                                      AnswerForm::Columns
                                  ? HttpApi::kColumnsType
                                  : "application/json");
            m_streamHead->chunked(true);
            m_streamHead->keep_alive(m_keepAlive && !m_server.stopping);
            auto serializer =
                std::make_shared<http::response_serializer<http::empty_body>>(*m_streamHead);
            m_streamWriting = true;
            http::async_write_header(
                m_stream, *serializer,
                [self, serializer](beast::error_code ec, size_t) { self->streamWritten(ec); });
            return;
        }
        if (std::optional<std::string> piece = m_pipe->take()) {
            auto bytes = std::make_shared<std::string>(std::move(*piece));
            if (bytes->empty()) // an empty chunk would end the answer
                return pump();
            m_streamWriting = true;
            asio::async_write(
                m_stream, http::make_chunk(asio::buffer(*bytes)),
                [self, bytes](beast::error_code ec, size_t) { self->streamWritten(ec); });
            return;
        }
        if (!m_streamFinished)
            return;
        m_streamFinished = false;
        auto rest = std::make_shared<std::string>(std::move(m_streamRest));
        m_streamRest.clear();
        m_streamWriting = true;
        const auto writeLast = [self] {
            self->lowest().expires_after(kWriteTimeout);
            asio::async_write(self->m_stream, http::make_chunk_last(),
                              [self](beast::error_code ec, size_t) {
                                  self->m_streamWriting = false;
                                  const bool keepAlive = self->m_streamHead->keep_alive();
                                  self->m_pipe.reset();
                                  self->m_streamHead.reset();
                                  if (ec) {
                                      self->m_busy.reset();
                                      return self->closeNow();
                                  }
                                  self->answered(keepAlive);
                              });
        };
        if (rest->empty())
            return writeLast();
        asio::async_write(m_stream, http::make_chunk(asio::buffer(*rest)),
                          [self, rest, writeLast](beast::error_code ec, size_t) {
                              if (ec) {
                                  self->m_streamWriting = false;
                                  self->m_pipe->close();
                                  self->m_busy.reset();
                                  return self->closeNow();
                              }
                              writeLast();
                          });
    }

    void streamWritten(beast::error_code ec)
    {
        m_streamWriting = false;
        if (ec) {
            // A worker still at work learns it from its next piece and answers the fault.
            if (m_streamFinished)
                m_busy.reset();
            if (m_pipe)
                m_pipe->close();
            return closeNow();
        }
        pump();
    }

    void log(const ApiAnswer& answer)
    {
        const bool known = !m_refused || m_parser;
        std::string method = "-";
        std::string target = "-";
        if (!m_refused) {
            method = std::string(m_request.method_string());
            target = std::string(m_request.target());
        } else if (m_parser && m_parser->is_header_done()) {
            method = std::string(m_parser->get().method_string());
            target = std::string(m_parser->get().target());
        }
        (void)known;
        // The path as sent, percent-escapes decoded like the router does.
        std::string path = target.substr(0, target.find('?'));
        std::string line = timestamp() + ' ' + escapeForLog(method) + ' ' +
                           escapeForLog(percentDecoded(path)) + ' ' +
                           (m_user.empty() ? std::string("-") : escapeForLog(m_user)) + ' ' +
                           std::to_string(answer.status);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %.1fms",
                      std::chrono::duration<double, std::milli>(Clock::now() - m_start).count());
        line += buffer;
        if (m_delayedMs > 0)
            line += " (held back " + std::to_string(m_delayedMs) + "ms after failures)";
        if (answer.status != 200 && !answer.detail.empty())
            line += ' ' + escapeForLog(answer.detail);
        line += '\n';
        std::fputs(line.c_str(), stderr);
    }

    // After an answer that ends the connection: stop sending, take what the client still
    // sends for a short while (so it reads the answer rather than a reset), then close.
    void closeGently()
    {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            beast::error_code ignored;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            lowest().expires_after(kLingerTime);
            drain();
        } else {
            lowest().expires_after(kLingerTime);
            m_stream.async_shutdown(
                [self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
        }
    }

    void drain()
    {
        auto scratch = std::make_shared<std::array<char, 16384>>();
        lowest().async_read_some(asio::buffer(*scratch), [self = this->shared_from_this(),
                                                          scratch](beast::error_code ec, size_t) {
            if (ec)
                return self->closeNow();
            self->drain();
        });
    }

    void closeNow()
    {
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    // Counts the request as busy while it is between its head and its answer, and among the
    // bookings at work that reports give way to (until it turns out to be a report itself).
    class Busy
    {
    public:
        Busy(std::atomic<int>& count, BookingTraffic& traffic)
            : m_count(count), m_atWork(std::make_shared<BookingTraffic::AtWork>(traffic))
        {
            ++m_count;
        }
        ~Busy()
        {
            --m_count;
            m_atWork->end();
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

        const std::shared_ptr<BookingTraffic::AtWork>& atWork() const { return m_atWork; }

    private:
        std::atomic<int>& m_count;
        std::shared_ptr<BookingTraffic::AtWork> m_atWork;
    };

    HttpServer::Impl& m_server;
    Stream m_stream;
    std::string m_address;
    std::unique_ptr<ConnectionCount::Ticket> m_ticket;
    asio::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::request<http::string_body> m_request;
    HttpApi::Route m_route;
    std::optional<Busy> m_busy;
    Clock::time_point m_start;
    Clock::time_point m_bodyStart;
    uint64_t m_bodyBytes = 0;
    int m_requests = 0;
    bool m_keepAlive = true;
    bool m_refused = false;
    std::string m_user;
    int m_delayedMs = 0;
    // A streamed answer: its pieces, its head once written, and its rest once the worker is done.
    std::shared_ptr<AnswerPipe> m_pipe;
    std::shared_ptr<http::response<http::empty_body>> m_streamHead;
    std::string m_streamRest;
    bool m_streamFinished = false;
    bool m_streamWriting = false;
};

} // namespace

void startSession(HttpServer::Impl& server, tcp::socket socket, std::string address,
                  std::unique_ptr<ConnectionCount::Ticket> ticket)
{
    // The session starts on the loop that serves its socket.
    const auto executor = socket.get_executor();
    if (server.tls) {
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        auto session = std::make_shared<Session<TlsStream>>(
            server, TlsStream(beast::tcp_stream(std::move(socket)), *server.tls), address,
            std::move(ticket));
        asio::post(executor, [session] { session->start(); });
    } else {
        auto session = std::make_shared<Session<beast::tcp_stream>>(
            server, beast::tcp_stream(std::move(socket)), address, std::move(ticket));
        asio::post(executor, [session] { session->start(); });
    }
}

} // namespace brelo::server
