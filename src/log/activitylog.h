#pragma once

#include <QString>

// Appends one line to the day's log file in logFolder: the regional date and
// time, a blank, the entry text, CR LF, in the ANSI code page. Never fails
// towards the caller: an entry that cannot be written is lost.
void writelogentry(const QString& logFolder, const QString& entryText);
