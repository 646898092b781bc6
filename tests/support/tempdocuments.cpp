/*
 * Redirects the process-wide environment variables that decide the documents folder and puts the
 * old values back on destruction, so overlapping objects must end in reverse order; the path
 * methods only build strings, and of those folders just Documents is created here.
 */
#include "support/tempdocuments.h"

#include <QDir>

#ifdef Q_OS_WIN
// The test prefix's documents folder is %BRELO_DOCUMENTS% (tests/windows/wine-run.sh.in).
TempDocuments::TempDocuments() : m_oldHome(qgetenv("BRELO_DOCUMENTS"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("Documents"));
    qputenv("BRELO_DOCUMENTS", QDir::toNativeSeparators(documents()).toLocal8Bit());
}

TempDocuments::~TempDocuments()
{
    qputenv("BRELO_DOCUMENTS", m_oldHome);
}
#else
TempDocuments::TempDocuments()
    : m_oldHome(qgetenv("HOME")), m_oldConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    // Without a user-dirs file the documents folder is $HOME/Documents.
    QDir(m_dir.path()).mkpath(QStringLiteral("Documents"));
    qputenv("HOME", m_dir.path().toLocal8Bit());
    // A value left set could lead Qt to the real user-dirs file; unset, it looks in .config under
    // the new HOME.
    qunsetenv("XDG_CONFIG_HOME");
}

TempDocuments::~TempDocuments()
{
    // Runs before m_dir is destroyed, so HOME never names a deleted folder.
    qputenv("HOME", m_oldHome);
    // Unset reads as empty, so it stays unset.
    if (!m_oldConfigHome.isEmpty())
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
}
#endif

QString TempDocuments::documents() const
{
    return m_dir.path() + QStringLiteral("/Documents");
}

QString TempDocuments::breloFolder() const
{
    return documents() + QStringLiteral("/BreloLager");
}

QString TempDocuments::logFolder() const
{
    return breloFolder() + QStringLiteral("/log");
}

QString TempDocuments::databasePath() const
{
    return breloFolder() + QStringLiteral("/Database/brelolager.db");
}
