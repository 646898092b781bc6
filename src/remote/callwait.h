#pragma once

#include <QString>

#include <functional>

class ServerWaitDisplay;

// How the window shows a call while it waits.
enum class WaitKind
{
    Answer, // after a second: that it waits for the server
    Resend  // at once: that a save is being sent again
};

// Tells the window's display (common/serverwait.h) that a call of the window's thread runs, for
// the time of this object: it shows the wait cursor meanwhile.
class CallShown
{
public:
    CallShown();
    ~CallShown();
    CallShown(const CallShown&) = delete;
    CallShown& operator=(const CallShown&) = delete;

private:
    ServerWaitDisplay* m_display;
};

// Ends the display of a resend when the save is done, whatever its outcome.
class ResendShown
{
public:
    ResendShown() = default;
    ~ResendShown();
    ResendShown(const ResendShown&) = delete;
    ResendShown& operator=(const ResendShown&) = delete;
    void started() { m_active = true; }

private:
    bool m_active = false;
};

// Runs one blocking call of the transport on a helper thread while the window's thread waits for
// it, so that the wait can be shown: only painting happens meanwhile, no event is processed and
// no handler runs. Without a display, or off the window's thread, the call runs right here. An
// exception of the call comes out of this function.
void whileShowingTheWait(const QString& address, const std::function<void()>& call,
                         WaitKind kind = WaitKind::Answer);
