#include "remote/remoteconnection.h"

#include "common/errors.h"
#include "common/serverwait.h"
#include "remote/columnarresult.h"
#include "remote/wirevalues.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QUrl>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

namespace {

// The columns form of a query's answer (docs/protocol.md).
constexpr char kColumnsType[] = "application/x-brelo-columns";

using json = nlohmann::json;

// The dialect of the only kind of database the movement insert is built for.
constexpr const char* kExpectedDialect = "MSSQL";
// Connecting, sending and each wait for the answer give up after this long, so a dead or
// silent server never holds the window for minutes.
constexpr int kDefaultTimeoutMs = 10000;
// A connection idle for longer is not reused: the server (or a proxy) may have
// closed it meanwhile, and a request on a closed connection would fail.
// brelolager-server keeps idle connections for 15 s.
constexpr qint64 kIdleReuseMs = 10000;
// A call that waits longer than this shows in the window that it waits.
constexpr qint64 kShowWaitAfterMs = 1000;
// A save whose answer was lost is sent again for this long before the window says that it is
// not confirmed: long enough to ride out a Wi-Fi hand-over or a database failover.
constexpr int kDefaultResendWindowMs = 30000;
// The pause before the first resend; it doubles up to kLongestResendPauseMs.
constexpr int kFirstResendPauseMs = 250;
constexpr int kLongestResendPauseMs = 2000;

struct Endpoint
{
    bool https = false;
    std::string host;
    int port = 0;
    std::string basePath;
};

bool parseAddress(const QString& address, Endpoint* endpoint)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // Credentials never travel in the address, and the operations are sub-paths of it.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return false;
    endpoint->https = scheme == QLatin1String("https");
    endpoint->host = host.toStdString();
    endpoint->port = url.port(endpoint->https ? 443 : 80);
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    endpoint->basePath = path.toStdString();
    return true;
}

// Shows the wait cursor for the time of one call. Nothing here touches the
// event loop, so input that arrives meanwhile stays queued.
class WaitCursor
{
public:
    WaitCursor()
    {
        QCoreApplication* app = QCoreApplication::instance();
        m_shown = qobject_cast<QGuiApplication*>(app) != nullptr &&
                  QThread::currentThread() == app->thread();
        if (m_shown)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown = false;
};

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

// What happened, what to do, and the address on a line of its own.
QString transportErrorText(httplib::Error error, const QString& address)
{
    QString text;
    switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
        text = QStringLiteral("Der Server ist nicht erreichbar. Bitte Adresse und Netzwerk prüfen "
                              "und erneut versuchen.");
        break;
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::Read:
        text = QStringLiteral("Der Server antwortet nicht. Bitte Netzwerk prüfen und erneut "
                              "versuchen.");
        break;
    case httplib::Error::Write:
        text = QStringLiteral("Die Anfrage konnte nicht an den Server gesendet werden. Bitte "
                              "Netzwerk prüfen und erneut versuchen.");
        break;
    case httplib::Error::SSLConnection:
        text = QStringLiteral("Die sichere Verbindung zum Server ist fehlgeschlagen. Bitte "
                              "Protokoll und Adresse in den Einstellungen prüfen.");
        break;
    case httplib::Error::SSLLoadingCerts:
        return QStringLiteral(
            "Die vertrauenswürdigen Zertifikate des Systems konnten nicht geladen werden");
    case httplib::Error::SSLServerVerification:
        text = QStringLiteral("Das Zertifikat des Servers ist nicht vertrauenswürdig. Bitte "
                              "die Adresse prüfen oder den Administrator fragen.");
        break;
    default:
        text = QStringLiteral("Fehler bei der Verbindung zum Server (%1). Bitte erneut versuchen.")
                   .arg(QString::fromStdString(httplib::to_string(error)));
        break;
    }
    return text + QLatin1Char('\n') + address;
}

// How the window shows a call while it waits.
enum class WaitKind
{
    Answer, // after a second: that it waits for the server
    Resend  // at once: that a save is being sent again
};

void showWait(ServerWaitDisplay* display, WaitKind kind, const QString& address, qint64 elapsedMs)
{
    if (kind == WaitKind::Resend)
        display->resending(address);
    else if (elapsedMs >= kShowWaitAfterMs)
        display->waiting(address, int(elapsedMs));
}

// Runs one blocking call of the transport on a helper thread while the
// window's thread waits for it, so that the wait can be shown: only painting
// happens meanwhile, no event is processed and no handler runs.
template <typename Call>
auto whileShowingTheWait(const QString& address, Call call, WaitKind kind = WaitKind::Answer)
    -> decltype(call())
{
    ServerWaitDisplay* display = serverWaitDisplay();
    QCoreApplication* app = QCoreApplication::instance();
    if (!display || !app || QThread::currentThread() != app->thread())
        return call();

    std::packaged_task<decltype(call())()> task(std::move(call));
    auto answer = task.get_future();
    std::thread worker(std::move(task));
    QElapsedTimer waited;
    waited.start();
    bool shown = kind == WaitKind::Resend;
    showWait(display, kind, address, 0);
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        shown = shown || waited.elapsed() >= kShowWaitAfterMs;
        showWait(display, kind, address, waited.elapsed());
    }
    worker.join();
    // A resend's display stays up between its attempts; the save ends it (ResendShown).
    if (shown && kind == WaitKind::Answer)
        display->finished();
    return answer.get();
}

// Ends the display of a resend when the save is done, whatever its outcome.
class ResendShown
{
public:
    ResendShown() = default;
    ~ResendShown()
    {
        ServerWaitDisplay* display = serverWaitDisplay();
        QCoreApplication* app = QCoreApplication::instance();
        if (m_active && display && app && QThread::currentThread() == app->thread())
            display->finished();
    }
    ResendShown(const ResendShown&) = delete;
    ResendShown& operator=(const ResendShown&) = delete;
    void started() { m_active = true; }

private:
    bool m_active = false;
};

// The transport failed after the request may have reached the server (the connection was
// reset while the request or its answer travelled, or no answer came in time).
bool answerMayBeLost(httplib::Error error)
{
    return error == httplib::Error::Read || error == httplib::Error::Write;
}

// Answers of something between client and server (a proxy, a load balancer), or of the server
// when its database is busy or an outcome is unknown: the save may be sent again.
bool isResendStatus(int status)
{
    return status == 502 || status == 503 || status == 504;
}

QString unconfirmedText(const QString& address)
{
    return QStringLiteral("Die Buchung ist nicht bestätigt. Der Server hat auf das Speichern "
                          "nicht geantwortet. Bitte Netzwerk prüfen und mit unveränderten "
                          "Eingaben erneut „speichern“ drücken – eine schon gespeicherte Buchung "
                          "wird dabei nicht doppelt gebucht.\n") +
           address;
}

QString refusalText(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("Der Server hat die Anfrage nicht verstanden");
    case 403:
        return QStringLiteral("Der Datenbankbenutzer darf nicht schreiben");
    case 404:
        return QStringLiteral("Mandant oder Adresse auf dem Server unbekannt");
    case 413:
        return QStringLiteral("Die Anfrage oder das Ergebnis ist zu groß");
    case 422:
        return QStringLiteral("Der Server hat die Anweisung abgelehnt");
    case 503:
        return QStringLiteral("Die Datenbank ist belegt oder die Anweisung lief zu lange");
    default:
        if (status >= 500)
            return QStringLiteral("Der Server meldet einen Fehler (HTTP %1)").arg(status);
        return QStringLiteral("Der Server hat die Anfrage abgelehnt (HTTP %1)").arg(status);
    }
}

RemoteError unexpectedAnswer(const QString& detail)
{
    return RemoteError(QStringLiteral("Unerwartete Antwort des Servers: %1").arg(detail));
}

QVariant valueFromJson(const json& value, FieldKind kind, const QString& column)
{
    if (value.is_null())
        return QVariant();
    const auto mismatch = [&]() {
        return unexpectedAnswer(QStringLiteral("Wert der Spalte „%1“ passt nicht zur Art „%2“")
                                    .arg(column, kindName(kind)));
    };
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        if (value.is_string())
            return fromUtf8(value.get_ref<const std::string&>());
        if (value.is_number_integer())
            return QString::number(value.get<qint64>());
        if (value.is_number())
            return QString::number(value.get<double>(), 'g', 15);
        throw mismatch();
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Identity:
        if (value.is_number_integer())
            return QVariant::fromValue(value.get<qint64>());
        if (value.is_number_float()) {
            const double number = value.get<double>();
            if (std::trunc(number) == number && std::abs(number) < 9.0e18)
                return QVariant::fromValue(qint64(number));
        }
        if (value.is_boolean())
            return QVariant::fromValue(qint64(value.get<bool>() ? 1 : 0));
        throw mismatch();
    case FieldKind::Double:
        if (value.is_number())
            return value.get<double>();
        throw mismatch();
    case FieldKind::DateTime:
        if (value.is_string()) {
            const QDateTime dateTime = parseWireDateTime(fromUtf8(value.get<std::string>()));
            if (dateTime.isValid())
                return dateTime;
        }
        throw mismatch();
    case FieldKind::Boolean:
        if (value.is_boolean())
            return value.get<bool>();
        if (value.is_number())
            return value.get<double>() != 0;
        throw mismatch();
    }
    throw mismatch();
}

json valueToJson(const QVariant& value)
{
    if (!value.isValid())
        return nullptr;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return toUtf8(value.toString());
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        if (!dateTime.isValid())
            return nullptr;
        return toUtf8(wireDateTimeText(dateTime));
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return toUtf8(value.toString());
    }
}

json paramsToJson(const ParamMap& params)
{
    json object = json::object();
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        object[toUtf8(it.key())] = toUtf8(it.value());
    return object;
}

ResultSet resultFromJson(const json& answer)
{
    const auto columns = answer.find("columns");
    const auto rows = answer.find("rows");
    if (columns == answer.end() || !columns->is_array() || rows == answer.end() ||
        !rows->is_array())
        throw unexpectedAnswer(QStringLiteral("Spalten oder Zeilen fehlen"));

    ResultSet result;
    result.columns.reserve(qsizetype(columns->size()));
    for (const json& column : *columns) {
        const auto name = column.find("name");
        const auto kind = column.find("kind");
        if (!column.is_object() || name == column.end() || !name->is_string() ||
            kind == column.end() || !kind->is_string())
            throw unexpectedAnswer(QStringLiteral("Spaltenbeschreibung unvollständig"));
        ResultColumn resultColumn;
        resultColumn.name = fromUtf8(name->get<std::string>());
        const QString kindText = fromUtf8(kind->get<std::string>());
        if (!kindFromName(kindText, &resultColumn.kind))
            throw unexpectedAnswer(QStringLiteral("unbekannte Spaltenart „%1“").arg(kindText));
        const auto size = column.find("size");
        if (size != column.end() && size->is_number_integer())
            resultColumn.size = size->get<int>();
        result.columns.append(resultColumn);
    }

    const std::size_t width = std::size_t(result.columns.size());
    result.rows.reserve(qsizetype(rows->size()));
    for (const json& row : *rows) {
        if (!row.is_array() || row.size() != width)
            throw unexpectedAnswer(QStringLiteral("Zeile passt nicht zu den Spalten"));
        QList<QVariant> values;
        values.reserve(qsizetype(width));
        for (std::size_t i = 0; i < width; ++i) {
            const ResultColumn& column = result.columns.at(qsizetype(i));
            values.append(valueFromJson(row[i], column.kind, column.name));
        }
        result.rows.append(std::move(values));
    }
    return result;
}

json answerOf(const char* operation, const std::string& text)
{
    json answer = json::parse(text, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw unexpectedAnswer(
            QStringLiteral("keine gültige Antwort auf „%1“").arg(QString::fromLatin1(operation)));
    return answer;
}

QList<qint64> idsOf(const json& answer, qsizetype expected)
{
    const auto ids = answer.find("ids");
    if (ids == answer.end() || !ids->is_array() || ids->size() != std::size_t(expected))
        throw unexpectedAnswer(QStringLiteral("die neuen Kennungen fehlen"));
    QList<qint64> result;
    result.reserve(expected);
    for (const json& id : *ids) {
        if (!id.is_number_integer())
            throw unexpectedAnswer(QStringLiteral("die neuen Kennungen fehlen"));
        result.append(id.get<qint64>());
    }
    return result;
}

} // namespace

struct RemoteConnection::Impl
{
    QString address;
    QString userName;
    QString password;
    bool connected = false;
    int timeoutMs = kDefaultTimeoutMs;
    int resendWindowMs = kDefaultResendWindowMs;
    int requestCount = 0;
    Endpoint endpoint;
    std::unique_ptr<httplib::ClientImpl> client;
    // Time since the transport's last answer; invalid before its first.
    QElapsedTimer idle;
    // The form the next request asks for (Accept), and the form of the last answer.
    std::string accept;
    std::string answerType;
    // Where an answer in the columns form goes while it arrives (with accept set to it); the
    // answer text then stays empty.
    ColumnsDecoder* columns = nullptr;
    // The bytes of the last answer that went to that decoder.
    qint64 decodedBytes = 0;

    void closeClient()
    {
        if (client)
            client->stop();
        client.reset();
        idle.invalidate();
    }

    void dropTransport()
    {
        closeClient();
        connected = false;
    }

    void applyTimeouts() { applyTimeouts(timeoutMs); }

    void applyTimeouts(int ms)
    {
        const time_t sec = ms / 1000;
        const time_t usec = (ms % 1000) * 1000;
        client->set_connection_timeout(sec, usec);
        client->set_read_timeout(sec, usec);
        client->set_write_timeout(sec, usec);
    }

    void makeClient()
    {
        if (address.trimmed().isEmpty())
            throw RemoteError(QStringLiteral("Keine Serveradresse eingestellt"));
        if (!parseAddress(address, &endpoint))
            throw RemoteError(QStringLiteral("Die Serveradresse „%1“ ist ungültig").arg(address));
        if (endpoint.https) {
            auto ssl = std::make_unique<httplib::SSLClient>(endpoint.host, endpoint.port);
            // Without a certificate file of our own the system's trust store is used.
            ssl->enable_server_certificate_verification(true);
            client = std::move(ssl);
        } else {
            client = std::make_unique<httplib::ClientImpl>(endpoint.host, endpoint.port);
        }
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        client->set_follow_location(false);
        client->set_basic_auth(toUtf8(userName), toUtf8(password));
        applyTimeouts();
    }

    // Sends one operation and returns the answer's status; the body is received into a
    // buffer of the announced size, so a large answer is held once.
    int send(const char* operation, const json& body, std::string* answer)
    {
        return send(operation, body.dump(-1, ' ', false, json::error_handler_t::replace), answer);
    }

    int send(const char* operation, const std::string& body, std::string* answer)
    {
        httplib::Error error = httplib::Error::Success;
        const std::optional<int> status = attempt(operation, body, answer, &error);
        if (!status) {
            dropTransport();
            throw RemoteError(transportErrorText(error, address));
        }
        return *status;
    }

    // One try of a request: the answer's status, or nothing and the transport's error.
    std::optional<int> attempt(const char* operation, const std::string& body, std::string* answer,
                               httplib::Error* error, WaitKind kind = WaitKind::Answer,
                               int attemptTimeoutMs = 0)
    {
        WaitCursor wait;
        if (client && idle.isValid() && idle.elapsed() > kIdleReuseMs)
            closeClient();
        if (!client)
            makeClient();
        applyTimeouts(attemptTimeoutMs > 0 ? attemptTimeoutMs : timeoutMs);
        httplib::Request request;
        request.method = "POST";
        request.path = endpoint.basePath + "/" + operation;
        request.body = body;
        request.set_header("Content-Type", "application/json; charset=utf-8");
        if (!accept.empty())
            request.set_header("Accept", accept);
        answer->clear();
        answerType.clear();
        decodedBytes = 0;
        // Each try decodes from the start; only a whole answer in the columns form goes to the
        // decoder, a refusal's text stays text.
        bool decoding = false;
        if (columns) {
            *columns = ColumnsDecoder();
            request.response_handler = [&decoding](const httplib::Response& response) {
                decoding = response.status == 200 &&
                           response.get_header_value("Content-Type") == kColumnsType;
                return true;
            };
        }
        request.content_receiver = [this, answer, &decoding](const char* data, size_t length,
                                                             uint64_t /*offset*/, uint64_t total) {
            if (decoding) {
                columns->feed(data, length);
                decodedBytes += qint64(length);
                return true;
            }
            if (answer->empty() && total > 0 && total < (uint64_t(1) << 40))
                answer->reserve(std::size_t(total));
            answer->append(data, length);
            return true;
        };
        ++requestCount;
        const httplib::Result result = whileShowingTheWait(
            address, [&] { return client->send(request); }, kind);
        if (!result) {
            *error = result.error();
            return std::nullopt;
        }
        idle.start();
        answerType = result->get_header_value("Content-Type");
        return result->status;
    }

    // Sends a save that carries its booking key. When its answer is lost (the connection
    // broke after the request left, no answer came in time, or a proxy answered 502 to 504),
    // it is sent again on a fresh connection until an answer comes or the resend window has
    // passed: the server writes a key's save once and answers a repeat with the stored IDs.
    int sendKeyedSave(const std::string& body, std::string* answer)
    {
        WaitCursor wait;
        ResendShown shown;
        QElapsedTimer sinceLost; // runs from the first lost answer on
        int pauseMs = kFirstResendPauseMs;
        for (;;) {
            const bool resending = sinceLost.isValid();
            const qint64 left = resending ? resendWindowMs - sinceLost.elapsed() : timeoutMs;
            httplib::Error error = httplib::Error::Success;
            const std::optional<int> status = attempt(
                "save", body, answer, &error, resending ? WaitKind::Resend : WaitKind::Answer,
                int(std::min<qint64>(timeoutMs, std::max<qint64>(left, 1000))));
            if (status && !isResendStatus(*status)) {
                // Only a refusal proves that the key's save was not written; any other fault
                // after a lost answer leaves it open.
                if (resending && *status >= 500)
                    break;
                return *status;
            }
            // A connection that was never made carried nothing: that is no lost answer.
            if (!status && !resending && !answerMayBeLost(error)) {
                dropTransport();
                throw RemoteError(transportErrorText(error, address));
            }
            closeClient();
            if (!sinceLost.isValid()) {
                sinceLost.start();
                shown.started();
            }
            const qint64 remaining = resendWindowMs - sinceLost.elapsed();
            if (remaining <= 0)
                break;
            const int pause = int(std::min<qint64>(pauseMs, remaining));
            whileShowingTheWait(
                address,
                [pause] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    return true;
                },
                WaitKind::Resend);
            pauseMs = std::min(pauseMs * 2, kLongestResendPauseMs);
            if (sinceLost.elapsed() >= resendWindowMs)
                break;
        }
        dropTransport();
        throw UnconfirmedSaveError(unconfirmedText(address));
    }

    [[noreturn]] void refused(int status, const std::string& body)
    {
        QString serverText;
        QString code;
        const json answer = json::parse(body, nullptr, false);
        if (!answer.is_discarded() && answer.is_object()) {
            const auto error = answer.find("error");
            if (error != answer.end() && error->is_string())
                serverText = fromUtf8(error->get<std::string>()).trimmed();
            const auto marker = answer.find("code");
            if (marker != answer.end() && marker->is_string())
                code = fromUtf8(marker->get<std::string>());
        }
        if (status == 409 && code == QLatin1String("insufficientStock"))
            throw InsufficientStockError(
                QStringLiteral("Sie versuchen mehr als den Bestand zu entnehmen"));
        if (status == 401) {
            dropTransport();
            throw RemoteError(QStringLiteral("Der Server hat die Anmeldung abgelehnt. Bitte "
                                             "RemoteDB-Benutzer und RemoteDB-Passwort in den "
                                             "Einstellungen prüfen.\n") +
                              address);
        }
        if (status == 404 && serverText.isEmpty())
            throw RemoteError(QStringLiteral("Unter dieser Adresse antwortet kein Lagerserver. "
                                             "Bitte Host, Port und Mandant in den Einstellungen "
                                             "prüfen.\n") +
                              address);
        if (status < 400)
            throw unexpectedAnswer(QStringLiteral("HTTP %1").arg(status));
        // The server's reason follows a German lead-in that says what kind of refusal it is.
        const QString leadIn = refusalText(status);
        throw RemoteError(serverText.isEmpty() ? leadIn
                                               : QStringLiteral("%1: %2").arg(leadIn, serverText));
    }

    json post(const char* operation, const json& body)
    {
        std::string text;
        const int status = send(operation, body, &text);
        if (status != 200)
            refused(status, text);
        return answerOf(operation, text);
    }

    void connect()
    {
        if (connected)
            return;
        const json answer = post("connect", json::object());
        const auto dialect = answer.find("dialect");
        if (dialect == answer.end() || !dialect->is_string()) {
            dropTransport();
            throw unexpectedAnswer(QStringLiteral("kein Datenbankdialekt genannt"));
        }
        const QString name = fromUtf8(dialect->get<std::string>());
        if (name != QLatin1String(kExpectedDialect)) {
            dropTransport();
            throw RemoteError(
                QStringLiteral("Der Server meldet den Datenbankdialekt „%1“, benötigt wird „%2“")
                    .arg(name, QLatin1String(kExpectedDialect)));
        }
        connected = true;
    }
};

RemoteConnection::RemoteConnection() : m(std::make_unique<Impl>()) {}

RemoteConnection::~RemoteConnection() = default;

void RemoteConnection::setServerAddress(const QString& address)
{
    if (address == m->address)
        return;
    m->dropTransport();
    m->address = address;
}

QString RemoteConnection::serverAddress() const
{
    return m->address;
}

void RemoteConnection::setUserName(const QString& userName)
{
    if (userName == m->userName)
        return;
    m->dropTransport();
    m->userName = userName;
}

QString RemoteConnection::userName() const
{
    return m->userName;
}

void RemoteConnection::setPassword(const QString& password)
{
    if (password == m->password)
        return;
    m->dropTransport();
    m->password = password;
}

void RemoteConnection::setConnected(bool connected)
{
    if (connected)
        m->connect();
    else
        m->dropTransport();
}

bool RemoteConnection::connected() const
{
    return m->connected;
}

ResultSet RemoteConnection::query(const QString& sql, const ParamMap& params)
{
    m->connect();
    json body = {{"sql", toUtf8(sql)}};
    if (!params.isEmpty())
        body["params"] = paramsToJson(params);
    return resultFromJson(m->post("query", body));
}

ColumnarResult RemoteConnection::queryColumns(const QString& sql, const ParamMap& params)
{
    m->connect();
    json body = {{"sql", toUtf8(sql)}};
    if (!params.isEmpty())
        body["params"] = paramsToJson(params);
    // The columns form is what the result becomes anyway; a server that does not know it
    // answers JSON.
    // It is decoded while it arrives.
    std::string text;
    ColumnsDecoder decoder;
    m->accept = kColumnsType;
    m->columns = &decoder;
    int status = 0;
    try {
        status = m->send("query", body, &text);
    } catch (...) {
        m->accept.clear();
        m->columns = nullptr;
        throw;
    }
    m->accept.clear();
    m->columns = nullptr;
    if (status != 200)
        m->refused(status, text);
    if (m->answerType == kColumnsType)
        return decoder.finish();
    return ColumnarResult::fromAnswer(text);
}

qint64 RemoteConnection::execute(const QString& sql, const ParamMap& params)
{
    m->connect();
    json body = {{"sql", toUtf8(sql)}};
    if (!params.isEmpty())
        body["params"] = paramsToJson(params);
    const json answer = m->post("execute", body);
    const auto rows = answer.find("rowsAffected");
    if (rows == answer.end() || !rows->is_number_integer())
        throw unexpectedAnswer(QStringLiteral("Anzahl der geänderten Zeilen fehlt"));
    return rows->get<qint64>();
}

QList<qint64> RemoteConnection::save(const QList<EntityInsert>& inserts,
                                     const QList<StockRequirement>& requirements,
                                     const QString& bookingKey)
{
    if (inserts.isEmpty())
        return {};
    m->connect();
    json list = json::array();
    for (const EntityInsert& insert : inserts) {
        json values = json::object();
        for (const auto& [column, value] : insert.values)
            values[toUtf8(column)] = valueToJson(value);
        list.push_back({{"table", toUtf8(insert.table)}, {"values", std::move(values)}});
    }
    json body = {{"inserts", std::move(list)}};
    if (!requirements.isEmpty()) {
        json required = json::array();
        for (const StockRequirement& requirement : requirements)
            required.push_back({{"Artikelnummer", toUtf8(requirement.artikelnummer)},
                                {"Lager", toUtf8(requirement.lager)},
                                {"Regalplatz", toUtf8(requirement.regalplatz)},
                                {"Menge", requirement.quantity}});
        body["requires"] = std::move(required);
    }
    if (bookingKey.isEmpty())
        return idsOf(m->post("save", body), inserts.size());
    body["key"] = toUtf8(bookingKey);
    // The same bytes go out on every resend.
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string answer;
    const int status = m->sendKeyedSave(text, &answer);
    if (status != 200)
        m->refused(status, answer);
    return idsOf(answerOf("save", answer), inserts.size());
}

void RemoteConnection::setResendWindowMs(int ms)
{
    m->resendWindowMs = ms > 0 ? ms : kDefaultResendWindowMs;
}

void RemoteConnection::setTimeoutMs(int ms)
{
    m->timeoutMs = ms > 0 ? ms : kDefaultTimeoutMs;
    if (m->client)
        m->applyTimeouts();
}

QString RemoteConnection::lastAnswerType() const
{
    return QString::fromStdString(m->answerType);
}

qint64 RemoteConnection::lastAnswerBytesDecodedWhileArriving() const
{
    return m->decodedBytes;
}

int RemoteConnection::requestCount() const
{
    return m->requestCount;
}
