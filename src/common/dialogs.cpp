/*
 * Carries out the program's dialogs with Qt's ready-made boxes and decides which service callers
 * reach. A call goes through dialogs(), which picks the installed service or falls back to the
 * built-in one, and the box then blocks until the user answers.
 */
#include "common/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

// Not owned: whoever installs a service must keep it alive until another one or nullptr replaces
// it.
DialogService* g_installed = nullptr;

QWidget* dialogParent()
{
    // Null while no window of the program is active; the dialog then opens without a parent.
    return QApplication::activeWindow();
}

} // namespace

void WidgetDialogService::message(const QString& text)
{
    QMessageBox::information(dialogParent(), QApplication::applicationDisplayName(), text);
}

void WidgetDialogService::error(const QString& text)
{
    QMessageBox::critical(dialogParent(), QApplication::applicationDisplayName(), text);
}

bool WidgetDialogService::askYesNo(const QString& text)
{
    // No is the default button, so a hasty Enter declines; every result other than Yes counts as
    // false.
    return QMessageBox::question(dialogParent(), QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> WidgetDialogService::inputQuery(const QString& caption,
                                                       const QString& prompt,
                                                       const QString& defaultValue)
{
    bool ok = false;
    const QString text = QInputDialog::getText(dialogParent(), caption, prompt, QLineEdit::Normal,
                                               defaultValue, &ok);
    // The flag tells a cancelled input from an accepted empty text, which is returned as a value.
    if (!ok)
        return std::nullopt;
    return text;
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
