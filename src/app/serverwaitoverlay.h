#pragma once

#include "common/waitcursor.h"

class QLabel;
class QWidget;

// Shows over the window that a call waits for the server, with the time
// waited and the address, and repaints the window at once while it waits;
// the wait cursor for the time of every call.
class ServerWaitOverlay : public WaitCursorDisplay
{
public:
    // Installs itself as the display in use; uninstalls when destroyed.
    explicit ServerWaitOverlay(QWidget* window);
    ~ServerWaitOverlay() override;
    ServerWaitOverlay(const ServerWaitOverlay&) = delete;
    ServerWaitOverlay& operator=(const ServerWaitOverlay&) = delete;

    void waiting(const QString& address, int elapsedMs) override;
    void resending(const QString& address) override;
    void finished() override;

private:
    void show(const QString& text);

    QWidget* m_window;
    QLabel* m_label = nullptr;
};
