#pragma once

#include <QByteArray>
#include <QString>

// 8-bit text in the system's ANSI code page; Windows-1252 where the platform
// has no such code page. Characters the code page lacks become "?".
QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

// The text reduced to the characters of Windows-1252; every other character
// becomes one "?" (a character outside the Basic Multilingual Plane too).
QString limitToWindows1252(const QString& text);
