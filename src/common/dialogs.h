#pragma once

#include <QString>

#include <optional>

// Every dialog of the program goes through this interface, so tests can
// install a scripted one that records the texts and gives the next answers.
class DialogService
{
public:
    virtual ~DialogService() = default;

    // A modal message with an OK button.
    virtual void message(const QString& text) = 0;
    // A check of the worker's input failed: a modal message in red with the error sound. Keys
    // that a scanner sends while it shows are discarded up to and including their Return, and
    // no Return within its first half second closes it, so the next scan can neither close it
    // unread nor be half typed into it.
    virtual void refusal(const QString& text) = 0;
    // The error box of the default error handler.
    virtual void error(const QString& text) = 0;
    // A modal question with Yes and No; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
    // A modal input with one prompt; no value when cancelled.
    virtual std::optional<QString> inputQuery(const QString& caption, const QString& prompt,
                                              const QString& defaultValue) = 0;
    // The save dialog; empty when cancelled.
    virtual QString saveFileName(const QString& caption, const QString& suggestedName,
                                 const QString& filter) = 0;
    // The shell's "open" action on a file.
    virtual void openWithShell(const QString& path) = 0;
};

// The real dialogs (message boxes, input dialog, file dialog, desktop services).
class WidgetDialogService : public DialogService
{
public:
    void message(const QString& text) override;
    void refusal(const QString& text) override;
    void error(const QString& text) override;
    bool askYesNo(const QString& text) override;
    std::optional<QString> inputQuery(const QString& caption, const QString& prompt,
                                      const QString& defaultValue) override;
    QString saveFileName(const QString& caption, const QString& suggestedName,
                         const QString& filter) override;
    void openWithShell(const QString& path) override;
};

// The service in use; the real one unless a test installed another.
DialogService& dialogs();
// Installs a service (not owned); nullptr restores the real one.
void setDialogService(DialogService* service);
