#pragma once

#include <QString>

// Removes every character up to and including the blank (code 32), control
// characters among them, from both ends.
QString trimBlanks(const QString& text);

// Lower case for the letters A to Z only; umlauts and everything else stay.
QString lowerAsciiLetters(const QString& text);

// Keeps the first maxChars characters.
QString cutTo(const QString& text, int maxChars);
