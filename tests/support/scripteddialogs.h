#pragma once

#include "common/dialogs.h"

#include <QQueue>
#include <QStringList>

// A dialog service for tests: records every text shown and answers from a
// script. Installs itself on construction and restores the real service when
// destroyed. Unscripted questions answer No / cancel.
class ScriptedDialogs : public DialogService
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Every message, refusal and error text, in order; errors are prefixed with "Fehler: ".
    QStringList shown;
    // The refusals alone: the failed checks, shown in red with the error sound.
    QStringList refusals;
    QStringList messages() const;
    QStringList errors() const;
    void clear()
    {
        shown.clear();
        refusals.clear();
    }

    QQueue<bool> yesNoAnswers;
    QQueue<std::optional<QString>> inputAnswers;
    QQueue<QString> saveFileNames;
    QStringList openedFiles;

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
