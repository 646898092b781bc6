#pragma once

#include <QString>

// Shows, while the window's thread waits for the server, that it waits and for
// how long. The remote layer calls it from the window's thread during a call;
// it may paint, but must neither run the event loop nor process input, so
// keys typed meanwhile stay queued and no handler runs before the call ends.
class ServerWaitDisplay
{
public:
    virtual ~ServerWaitDisplay() = default;
    // Called when a call begins and when it has ended, whatever its outcome; calls may nest.
    virtual void callStarted() {}
    virtual void callEnded() {}
    // Called repeatedly once a call has waited for a while.
    virtual void waiting(const QString& address, int elapsedMs) = 0;
    // Called repeatedly, from the first moment on, while a save whose answer was lost is
    // being sent again.
    virtual void resending(const QString& address) = 0;
    // Called once when a call that was shown waiting has ended.
    virtual void finished() = 0;
};

// The display in use; nullptr when none is installed (no window).
ServerWaitDisplay* serverWaitDisplay();
void setServerWaitDisplay(ServerWaitDisplay* display);
