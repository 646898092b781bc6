#pragma once

#include "common/dialogs.h"
#include "common/errorsound.h"

#include <QObject>
#include <QQueue>
#include <QStringList>
#include <QTimer>

class QWidget;

// Keys as a wedge scanner or a person sends them: queued, and each delivered when its turn
// comes to the window that has the keyboard (a modal box while one shows, else the main
// window), which hands it to its focus widget. A key waits while the one before is being
// handled, as in the window system's queue, unless an event loop runs meanwhile: a modal box's
// loop takes the rest of a scan, any other loop counts as nested. Every key carries a time
// stamp as the window system gives it: a scan's keys 8 ms apart, a person's 150 ms, with a
// pause before each scan, so the pace is the same on a busy machine.
class ScannerFeed : public QObject
{
public:
    static constexpr int kScannerKeyMs = 8;
    static constexpr int kPersonKeyMs = 150;

    explicit ScannerFeed(QWidget* window);

    // A scan: a pause, then the keys at the scanner's pace. "\r" is Return, "^A" is Ctrl+A.
    void scan(const QString& keys) { queueKeys(keys, 1500, kScannerKeyMs); }
    // Keys typed by hand.
    void type(const QString& keys) { queueKeys(keys, 0, kPersonKeyMs); }
    // Lets the window take every queued key, once it has the keyboard.
    void deliver();

    int nested() const { return m_nested; }
    int pending() const { return int(m_queue.size()); }
    // The time stamp of the last key queued.
    quint64 lastTimestamp() const { return m_timestamp; }
    // A key press and its release as the window system delivers them, to the window that has
    // the keyboard now.
    static void sendKey(QWidget* mainWindow, int key, Qt::KeyboardModifiers modifiers,
                        const QString& text, quint64 timestamp);

private:
    struct Key
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint64 timestamp;
    };
    void queueKeys(const QString& keys, int pauseMs, int keyMs);
    // Delivers the next key; the timer goes on with the following one in any loop that runs
    // while this one is handled.
    void deliverNext();

    QWidget* m_window;
    QQueue<Key> m_queue;
    QTimer m_loopRuns;
    quint64 m_timestamp = 100000;
    int m_depth = 0;
    int m_nested = 0;
};

// The real refusal box, closed as a worker closes it: once the scan that is still coming has
// reached it and the box has the keyboard, a Return at once (which must not close it: too
// soon after it appeared), then a Return half a second later. Notes what each box said and
// whether the early Return left it open. Messages and errors are recorded, not shown.
class RefusalCloser : public QObject, public WidgetDialogService, public ErrorSound
{
public:
    explicit RefusalCloser(ScannerFeed& feed, QWidget* mainWindow);
    ~RefusalCloser() override;

    void refusal(const QString& text) override;
    void message(const QString& text) override { messages << text; }
    void error(const QString& text) override { messages << QStringLiteral("Fehler: ") + text; }
    void play() override { ++sounds; }

    QStringList refusals; // what the boxes said
    QStringList messages; // everything else that would have been shown
    int sounds = 0;       // error sounds played
    int red = 0;          // boxes whose text was red
    int closedEarly = 0;  // boxes that a Return in their first half second closed
    int leftOpen = 0;     // boxes that the Return half a second later did not close

private:
    void tryClose();

    ScannerFeed& m_feed;
    QWidget* m_mainWindow;
    QTimer m_poll;
    DialogService* m_previousDialogs;
};
