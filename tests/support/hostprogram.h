#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A program of the machine the tests run on, such as brelolager-server. Natively it is a
// QProcess. A Windows test under Wine cannot start a Linux program: there the test harness
// (tests/windows/wine-run.sh) runs a launcher beside the test, named by BRELO_HOST_LAUNCHER,
// which starts the program natively on the test's behalf.
class HostProgram
{
public:
    explicit HostProgram(const QString& program);
    ~HostProgram(); // kills a program still running
    HostProgram(const HostProgram&) = delete;
    HostProgram& operator=(const HostProgram&) = delete;

    // Runs the program to its end; its exit code, or -1 when it could not run or took longer.
    int run(const QStringList& arguments, int timeoutMs);
    // Starts it, its error output appended to `errorFile`.
    bool start(const QStringList& arguments, const QString& errorFile);
    // The next line it printed (without the line end), waiting at most `timeoutMs`; a null
    // string when none came.
    QString readLine(int timeoutMs);
    bool running();
    bool terminate(int timeoutMs); // true once it has ended
    void kill();
    qint64 processId();

    // A path of this program's file system as the host's programs see it: the same path
    // natively, the Unix path under Wine.
    static QString hostPath(const QString& path);

private:
    QString m_program;
#ifdef Q_OS_WIN
    int m_id = 0;
#else
    QProcess m_process;
#endif
};
