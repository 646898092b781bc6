/*
 * Plain text helpers that leave their argument untouched and return the result.
 */
#include "common/text.h"

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    // Stops at begin, so a text of blanks alone gives an empty result instead of crossing over.
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString lowerAsciiLetters(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return result;
}

QString cutTo(const QString& text, int maxChars)
{
    // Counts UTF-16 units, not visible characters.
    return text.size() > maxChars ? text.left(maxChars) : text;
}
