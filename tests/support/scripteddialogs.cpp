/*
 * Stands in for the dialog service while it lives: texts go into one ordered list, and answers
 * come from queues the test fills beforehand. An error is marked there by a prefix, by which
 * messages() and errors() later split the list.
 */
#include "support/scripteddialogs.h"

namespace {
const QString kErrorPrefix = QStringLiteral("Fehler: ");
}

ScriptedDialogs::ScriptedDialogs()
{
    setDialogService(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogService(nullptr);
}

// Refusals carry no prefix, so they are included here.
QStringList ScriptedDialogs::messages() const
{
    QStringList result;
    for (const QString& s : shown) {
        if (!s.startsWith(kErrorPrefix))
            result << s;
    }
    return result;
}

QStringList ScriptedDialogs::errors() const
{
    QStringList result;
    for (const QString& s : shown) {
        if (s.startsWith(kErrorPrefix))
            result << s.mid(kErrorPrefix.size());
    }
    return result;
}

void ScriptedDialogs::message(const QString& text)
{
    shown << text;
}

void ScriptedDialogs::refusal(const QString& text)
{
    shown << text;
    refusals << text;
}

void ScriptedDialogs::error(const QString& text)
{
    shown << kErrorPrefix + text;
}

bool ScriptedDialogs::askYesNo(const QString& text)
{
    shown << text;
    // Each question uses up one answer, in the order queued.
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.dequeue();
}

std::optional<QString> ScriptedDialogs::inputQuery(const QString& caption, const QString& prompt,
                                                   const QString& defaultValue)
{
    shown << caption + QLatin1String(": ") + prompt + QLatin1String(" [") + defaultValue +
                 QLatin1Char(']');
    // A queued nullopt scripts a cancel between other answers.
    return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.dequeue();
}

QString ScriptedDialogs::saveFileName(const QString&, const QString&, const QString&)
{
    // An empty name stands for cancel; nothing is added to the shown texts.
    return saveFileNames.isEmpty() ? QString() : saveFileNames.dequeue();
}

void ScriptedDialogs::openWithShell(const QString& path)
{
    openedFiles << path;
}
