#pragma once

#include "common/serverwait.h"

// The wait cursor for the time of every call to the server, the least a window shows of a wait.
// The window's display (ServerWaitOverlay) adds the rest to it.
class WaitCursorDisplay : public ServerWaitDisplay
{
public:
    void callStarted() override;
    void callEnded() override;
    void waiting(const QString& address, int elapsedMs) override;
    void resending(const QString& address) override;
    void finished() override;

private:
    int m_shown = 0;
};
