/*
 * Runs a program and steers it through one interface with two bodies, chosen at compile time by
 * Q_OS_WIN. In the Windows build every operation becomes one JSON line to a launcher on loopback,
 * on a connection of its own, and start() keeps only the id by which later requests name the
 * program. In the other build the same methods drive a QProcess directly. readLine(), running(),
 * terminate() and kill() concern the program from start(), while run() stands apart and leaves
 * that program alone.
 */
#include "hostprogram.h"

#include <QDeadlineTimer>
#include <QDir>

#ifdef Q_OS_WIN
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtDebug>

#include <windows.h>

namespace {

// One request to the host's launcher; its answer, or an empty object when there is none.
QJsonObject ask(QJsonObject request, int timeoutMs)
{
    // Holds the launcher's port and a token, split by a space: "40000 abc" gives port 40000 and
    // the token "abc", which goes into each request.
    const QStringList launcher =
        qEnvironmentVariable("BRELO_HOST_LAUNCHER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (launcher.size() != 2) {
        qWarning("HostProgram: BRELO_HOST_LAUNCHER is not set; run the test through ctest");
        return {};
    }
    request[QStringLiteral("token")] = launcher[1];
    request[QStringLiteral("timeout")] = timeoutMs;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(launcher[0].toUInt()));
    if (!socket.waitForConnected(10000)) {
        qWarning() << "HostProgram: no launcher:" << socket.errorString();
        return {};
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // The launcher gets 30 s beyond the operation's own timeout, so that it can still report that
    // the operation timed out: with 15000 the wait here ends after 45 s.
    const QDeadlineTimer deadline(timeoutMs + 30000);
    // The answer may come in pieces, so this waits for a whole line, a closed connection or the
    // deadline.
    while (!socket.canReadLine() && socket.state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired())
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // A missing or cut-off line does not parse and gives an empty object. An answer with "error"
    // is still returned, so callers rely on the defaults they give for absent fields.
    const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
    if (answer.contains(QStringLiteral("error")))
        qWarning() << "HostProgram:" << answer.value(QStringLiteral("error")).toString();
    return answer;
}

QJsonArray hostArguments(const QStringList& arguments)
{
    QJsonArray result;
    for (const QString& argument : arguments)
        result.append(argument);
    return result;
}

} // namespace

HostProgram::HostProgram(const QString& program) : m_program(program) {}

HostProgram::~HostProgram()
{
    kill();
}

int HostProgram::run(const QStringList& arguments, int timeoutMs)
{
    const QJsonObject answer =
        ask({{QStringLiteral("op"), QStringLiteral("run")}, {"args", hostArguments(arguments)}},
            timeoutMs);
    // Without an exit code in the answer this is -1, as in the native build.
    return answer.value(QStringLiteral("exitCode")).toInt(-1);
}

bool HostProgram::start(const QStringList& arguments, const QString& errorFile)
{
    const QJsonObject answer = ask({{QStringLiteral("op"), QStringLiteral("start")},
                                    {"args", hostArguments(arguments)},
                                    {"stderr", hostPath(errorFile)}},
                                   15000);
    // A failed start leaves 0 here, which the other methods take as "nothing started".
    m_id = answer.value(QStringLiteral("id")).toInt();
    return m_id > 0;
}

QString HostProgram::readLine(int timeoutMs)
{
    if (m_id == 0)
        return QString();
    const QJsonValue line =
        ask({{QStringLiteral("op"), QStringLiteral("readline")}, {"id", m_id}}, timeoutMs)
            .value(QStringLiteral("line"));
    return line.isString() ? line.toString() : QString();
}

bool HostProgram::running()
{
    return m_id != 0 && ask({{QStringLiteral("op"), QStringLiteral("state")}, {"id", m_id}}, 0)
                            .value(QStringLiteral("running"))
                            .toBool();
}

bool HostProgram::terminate(int timeoutMs)
{
    if (m_id == 0)
        return true;
    // No answer counts as still running, so the caller gets false and can go on to kill().
    return !ask({{QStringLiteral("op"), QStringLiteral("terminate")}, {"id", m_id}}, timeoutMs)
                .value(QStringLiteral("running"))
                .toBool(true);
}

void HostProgram::kill()
{
    if (m_id != 0)
        ask({{QStringLiteral("op"), QStringLiteral("kill")}, {"id", m_id}}, 15000);
}

qint64 HostProgram::processId()
{
    if (m_id == 0)
        return 0;
    return ask({{QStringLiteral("op"), QStringLiteral("state")}, {"id", m_id}}, 0)
        .value(QStringLiteral("pid"))
        .toInteger();
}

QString HostProgram::hostPath(const QString& path)
{
    // Wine's own kernel32 names the Unix file of a Windows path.
    using ToUnix = char*(__cdecl*)(LPCWSTR);
    // Looked up once. Only Wine exports this function; where it is absent the path is returned
    // unchanged.
    static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return path;
    const std::wstring native = QDir::toNativeSeparators(QDir(path).absolutePath()).toStdWString();
    char* unixPath = toUnix(native.c_str());
    if (!unixPath)
        return path;
    const QString result = QString::fromLocal8Bit(unixPath);
    // The function allocates its result on the process heap and leaves it to the caller to free.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

#else

HostProgram::HostProgram(const QString& program) : m_program(program) {}

HostProgram::~HostProgram()
{
    kill();
}

int HostProgram::run(const QStringList& arguments, int timeoutMs)
{
    // A process of its own, so a program begun by start() is not touched.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(m_program, arguments);
    // The wait also fails when the program could not start. A crash is told apart from an exit
    // code by the exit status.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

bool HostProgram::start(const QStringList& arguments, const QString& errorFile)
{
    m_process.setStandardErrorFile(errorFile, QIODevice::Append);
    m_process.start(m_program, arguments);
    return m_process.waitForStarted(15000);
}

QString HostProgram::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Buffered lines are looked at first, so what the program printed before it ended can still be
    // read afterwards; only then does its end give a null string.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return QString();
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    QByteArray line = m_process.readLine();
    // Takes off either kind of line end: "abc\r\n" becomes "abc".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool HostProgram::running()
{
    // A process that is still starting counts as running.
    return m_process.state() != QProcess::NotRunning;
}

bool HostProgram::terminate(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished(timeoutMs);
}

void HostProgram::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Waits until the process is really gone, so that its files and ports are free for what the
    // test does next.
    m_process.waitForFinished(15000);
}

qint64 HostProgram::processId()
{
    return m_process.processId();
}

QString HostProgram::hostPath(const QString& path)
{
    return path;
}

#endif
