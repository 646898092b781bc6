#pragma once

#include <QTest>

// Ends a test function in the Windows build at the point from which it needs a tool of the
// host (Python's xlrd, the sqlite3 and sqlcipher shells, openssl, xprop, chattr): a Windows
// program under Wine cannot start a Linux one. What comes before runs on both platforms.
#ifdef Q_OS_WIN
#define BRELO_LINUX_ONLY_FROM_HERE(why) QSKIP("Linux only from here on: " why)
#else
#define BRELO_LINUX_ONLY_FROM_HERE(why)                                                            \
    do {                                                                                           \
    } while (false)
#endif
