#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh home folder for one test: HOME points at it until the object is
// destroyed, so the program's documents folder is a temporary one (on Windows
// the documents folder itself is pointed at its Documents).
class TempDocuments
{
public:
    TempDocuments();
    ~TempDocuments();

    QString home() const { return m_dir.path(); }
    QString documents() const;
    QString breloFolder() const;  // <documents>/BreloLager
    QString logFolder() const;    // <documents>/BreloLager/log
    QString databasePath() const; // <documents>/BreloLager/Database/brelolager.db

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfigHome;
};
