#include "common/dialogs.h"

#include "common/clock.h"
#include "common/errorsound.h"
#include "common/keypace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUrl>

namespace {

// Not owned: whoever installs a service must keep it alive until another one or nullptr replaces
// it.
DialogService* g_installed = nullptr;

// How long after a refusal appears a Return still counts as the end of the scan before it.
constexpr qint64 kRefusalSettleMs = 500;

QWidget* dialogParent()
{
    // Null while no window of the program is active; the dialog then opens without a parent.
    return QApplication::activeWindow();
}

// A dialog is a window of its own and would take the application's small default font;
// it takes the window's, which is readable at arm's length.
void useWindowFont(QWidget* dialog)
{
    if (QWidget* parent = dialogParent())
        dialog->setFont(parent->font());
}

// The window a dialog came from takes the keyboard again when it closes, where the window
// system would leave no window active: the next scan goes where the focus was.
struct ReactivateAfter
{
    QPointer<QWidget> window = dialogParent();
    ~ReactivateAfter()
    {
        if (window && window->isVisible() && !window->isActiveWindow())
            window->activateWindow();
    }
};

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, dialogParent());
    box.setDefaultButton(defaultButton);
    useWindowFont(&box);
    ReactivateAfter reactivate;
    return QMessageBox::StandardButton(box.exec());
}

// While a refusal shows, keeps the keys of a scan from it: every key at scanner pace, and
// any key in its first half second, goes nowhere. What is left is what closes a message box
// (Return, Enter, Escape, Space) pressed on purpose; a tap on its button closes it at any time.
class ScannerKeysGuard : public QObject
{
public:
    ScannerKeysGuard() : m_shownAt(Clock::steadyMs()) { qApp->installEventFilter(this); }
    ~ScannerKeysGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed for the key itself, so no shortcut of any window acts on it.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return discards(static_cast<QKeyEvent*>(event));
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    // A key event passes its window first and then the widgets it is handed on to: it is
    // judged once.
    bool discards(const QKeyEvent* key)
    {
        const Judged seen{key->type(), key->key(), key->timestamp(), false};
        if (m_last && m_last->type == seen.type && m_last->key == seen.key &&
            m_last->timestamp == seen.timestamp)
            return m_last->discard;
        m_last = seen;
        m_last->discard = key->type() == QEvent::KeyPress ? discardsPress(*key)
                                                          // A release belongs to its press:
                                                          // a Space clicks when released.
                                                          : !m_passed.remove(key->key());
        return m_last->discard;
    }

    bool discardsPress(const QKeyEvent& key)
    {
        const bool scanned = m_pace.atScannerPace(key);
        if (key.isAutoRepeat() || scanned || !closes(key.key()) ||
            Clock::steadyMs() - m_shownAt < kRefusalSettleMs)
            return true;
        m_passed.insert(key.key());
        return false;
    }

    static bool closes(int key)
    {
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
               key == Qt::Key_Space;
    }

    struct Judged
    {
        QEvent::Type type;
        int key;
        quint64 timestamp;
        bool discard;
    };
    std::optional<Judged> m_last;
    KeyPace m_pace;
    QSet<int> m_passed;
    qint64 m_shownAt;
};

} // namespace

void WidgetDialogService::message(const QString& text)
{
    showBox(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void WidgetDialogService::refusal(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, dialogParent());
    box.setObjectName(QStringLiteral("refusalBox"));
    useWindowFont(&box);
    box.setStyleSheet(
        QStringLiteral("QLabel#qt_msgbox_label { color: #c00000; font-weight: bold; }"));
    ReactivateAfter reactivate;
    ScannerKeysGuard guard;
    errorSound().play();
    box.exec();
}

void WidgetDialogService::error(const QString& text)
{
    showBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool WidgetDialogService::askYesNo(const QString& text)
{
    return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> WidgetDialogService::inputQuery(const QString& caption,
                                                       const QString& prompt,
                                                       const QString& defaultValue)
{
    QInputDialog dialog(dialogParent());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultValue);
    useWindowFont(&dialog);
    ReactivateAfter reactivate;
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString WidgetDialogService::saveFileName(const QString& caption, const QString& suggestedName,
                                          const QString& filter)
{
    // The export replaces an existing file without asking.
    return QFileDialog::getSaveFileName(dialogParent(), caption, suggestedName, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

void WidgetDialogService::openWithShell(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

DialogService& dialogs()
{
    static WidgetDialogService real;
    return g_installed ? *g_installed : real;
}

void setDialogService(DialogService* service)
{
    g_installed = service;
}
