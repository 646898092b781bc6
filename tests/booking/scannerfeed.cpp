#include "scannerfeed.h"

#include "common/clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

int keyOf(QChar c)
{
    if (c.isLetterOrNumber() && c.unicode() < 128)
        return c.toUpper().unicode();
    if (c == QLatin1Char('-'))
        return Qt::Key_Minus;
    if (c == QLatin1Char(' '))
        return Qt::Key_Space;
    return Qt::Key_unknown;
}

} // namespace

ScannerFeed::ScannerFeed(QWidget* window) : m_window(window)
{
    m_loopRuns.setInterval(0);
    connect(&m_loopRuns, &QTimer::timeout, this, [this] { deliverNext(); });
}

void ScannerFeed::queueKeys(const QString& keys, int pauseMs, int keyMs)
{
    m_timestamp += pauseMs;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        m_timestamp += keyMs;
        if (keys.mid(i, 2) == QLatin1String("^A")) {
            m_queue.enqueue({Qt::Key_A, Qt::ControlModifier, QString(), m_timestamp});
            ++i;
        } else if (keys.at(i) == QLatin1Char('\r')) {
            m_queue.enqueue({Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), m_timestamp});
        } else {
            m_queue.enqueue({keyOf(keys.at(i)), Qt::NoModifier, QString(keys.at(i)), m_timestamp});
        }
    }
}

void ScannerFeed::deliver()
{
    // Keys reach the window that has the keyboard; after a box closed, the main window takes
    // it back a moment later.
    if (!m_queue.isEmpty() && !QApplication::activeModalWidget() &&
        !QTest::qWaitFor([this] { return m_window->isActiveWindow(); }, 5000))
        qWarning("the window did not take the keyboard back");
    while (!m_queue.isEmpty())
        deliverNext();
}

void ScannerFeed::deliverNext()
{
    if (m_queue.isEmpty()) {
        m_loopRuns.stop();
        return;
    }
    // A modal box runs its own loop, in which the rest of a scan reaches it; anything else
    // that takes a key while one is being handled is a nested loop.
    if (m_depth > 0 && !QApplication::activeModalWidget())
        ++m_nested;
    const Key key = m_queue.dequeue();
    ++m_depth;
    m_loopRuns.start();
    sendKey(m_window, key.key, key.modifiers, key.text, key.timestamp);
    --m_depth;
    if (m_depth == 0)
        m_loopRuns.stop();
}

void ScannerFeed::sendKey(QWidget* mainWindow, int key, Qt::KeyboardModifiers modifiers,
                          const QString& text, quint64 timestamp)
{
    QWidget* target = QApplication::activeModalWidget();
    if (!target)
        target = mainWindow;
    QWindow* window = target->window()->windowHandle();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    press.setTimestamp(timestamp);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    release.setTimestamp(timestamp + 2);
    QCoreApplication::sendEvent(window, &release);
}

RefusalCloser::RefusalCloser(ScannerFeed& feed, QWidget* mainWindow)
    : m_feed(feed), m_mainWindow(mainWindow), m_previousDialogs(&dialogs())
{
    setDialogService(this);
    setErrorSound(this);
    m_poll.setInterval(5);
    connect(&m_poll, &QTimer::timeout, this, [this] { tryClose(); });
}

RefusalCloser::~RefusalCloser()
{
    setErrorSound(nullptr);
    setDialogService(m_previousDialogs == this ? nullptr : m_previousDialogs);
}

void RefusalCloser::refusal(const QString& text)
{
    refusals << text;
    m_poll.start();
    WidgetDialogService::refusal(text);
    m_poll.stop();
}

void RefusalCloser::tryClose()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The scan still coming reaches the box first; the worker acts once the box has the keyboard.
    if (!box || !box->isVisible() || !box->isActiveWindow() || m_feed.pending() > 0)
        return;
    m_poll.stop();
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        red += label->palette().color(QPalette::WindowText) == QColor(0xc0, 0x00, 0x00);
    const quint64 later = m_feed.lastTimestamp() + 1000;
    ScannerFeed::sendKey(m_mainWindow, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), later);
    if (!box->isVisible()) {
        ++closedEarly;
        return;
    }
    Clock::advanceSteady(600);
    ScannerFeed::sendKey(m_mainWindow, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                         later + 600);
    // A box that is still there is closed by a tap, as a worker would, so that the test goes on.
    if (box->isVisible()) {
        ++leftOpen;
        box->button(QMessageBox::Ok)->click();
    }
}
