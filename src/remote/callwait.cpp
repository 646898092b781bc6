#include "remote/callwait.h"

#include "common/serverwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <future>
#include <thread>

namespace {

// A call that waits longer than this shows in the window that it waits.
constexpr qint64 kShowWaitAfterMs = 1000;

// The display in use when the caller is the window's thread, else nullptr.
ServerWaitDisplay* windowDisplay()
{
    ServerWaitDisplay* display = serverWaitDisplay();
    QCoreApplication* app = QCoreApplication::instance();
    if (!display || !app || QThread::currentThread() != app->thread())
        return nullptr;
    return display;
}

void showWait(ServerWaitDisplay* display, WaitKind kind, const QString& address, qint64 elapsedMs)
{
    if (kind == WaitKind::Resend)
        display->resending(address);
    else if (elapsedMs >= kShowWaitAfterMs)
        display->waiting(address, int(elapsedMs));
}

} // namespace

CallShown::CallShown() : m_display(windowDisplay())
{
    if (m_display)
        m_display->callStarted();
}

CallShown::~CallShown()
{
    if (m_display)
        m_display->callEnded();
}

ResendShown::~ResendShown()
{
    ServerWaitDisplay* display = windowDisplay();
    if (m_active && display)
        display->finished();
}

void whileShowingTheWait(const QString& address, const std::function<void()>& call, WaitKind kind)
{
    ServerWaitDisplay* display = windowDisplay();
    if (!display) {
        call();
        return;
    }

    std::packaged_task<void()> task(call);
    auto done = task.get_future();
    std::thread worker(std::move(task));
    QElapsedTimer waited;
    waited.start();
    bool shown = kind == WaitKind::Resend;
    showWait(display, kind, address, 0);
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        shown = shown || waited.elapsed() >= kShowWaitAfterMs;
        showWait(display, kind, address, waited.elapsed());
    }
    worker.join();
    // A resend's display stays up between its attempts; the save ends it (ResendShown).
    if (shown && kind == WaitKind::Answer)
        display->finished();
    done.get();
}
