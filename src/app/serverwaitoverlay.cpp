/*
 * Shows a label over the middle of the window while a server call keeps the thread busy. The
 * object registers itself as the display on construction; waiting() and resending() hand their
 * text to show(), and finished() hides the label, which is kept for the next wait.
 */
#include "app/serverwaitoverlay.h"

#include <QLabel>
#include <QWidget>

ServerWaitOverlay::ServerWaitOverlay(QWidget* window) : m_window(window)
{
    setServerWaitDisplay(this);
}

ServerWaitOverlay::~ServerWaitOverlay()
{
    // Another display may have been set since; that one stays.
    if (serverWaitDisplay() == this)
        setServerWaitDisplay(nullptr);
}

void ServerWaitOverlay::waiting(const QString& address, int elapsedMs)
{
    show(QStringLiteral("Warte auf Antwort des Servers … %1 s\n%2")
             .arg(elapsedMs / 1000)
             .arg(address));
}

void ServerWaitOverlay::resending(const QString& address)
{
    show(QStringLiteral("Verbindung unterbrochen – Buchung wird erneut gesendet …\n") + address);
}

void ServerWaitOverlay::show(const QString& text)
{
    if (!m_window->isVisible())
        return;
    // Made at the first wait and owned by the window as its child.
    if (!m_label) {
        m_label = new QLabel(m_window);
        m_label->setObjectName(QStringLiteral("labelServerWait"));
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setWordWrap(true);
        m_label->setStyleSheet(
            QStringLiteral("QLabel { background: #fff3b0; color: black; border: 2px solid #8a6d00; "
                           "font-weight: bold; }"));
    }
    m_label->setText(text);
    const QRect area = m_window->rect();
    // Three fifths of the window and four text lines high: 600 pixels in a window 1000 wide.
    const int width = area.width() * 3 / 5;
    const int height = m_label->fontMetrics().lineSpacing() * 4;
    m_label->setGeometry(area.center().x() - width / 2, area.center().y() - height / 2, width,
                         height);
    m_label->raise();
    m_label->show();
    // Paints now: no event is processed while the call waits.
    m_window->repaint();
}

void ServerWaitOverlay::finished()
{
    if (!m_label || m_label->isHidden())
        return;
    m_label->hide();
    m_window->repaint();
}
