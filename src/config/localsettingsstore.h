#pragma once

#include <QString>

#include <optional>

// The columns of the one row of LOCALSYSDAT but its key. NULL reads as the
// empty text, except InstanzID, which keeps it apart.
struct LocalSysdatRow
{
    QString HostPrefix;
    QString Host;
    QString HostPort;
    QString RemoteDbUser;
    QString RemoteDbPassword;
    QString Personalnummer;
    QString LoginName;
    QString LoginPassword;
    QString AutomatischeAnmeldung;
    std::optional<QString> InstanzID;
    QString SonstigeSettings;
};

// The encrypted local settings store: one file, table LOCALSYSDAT, one row.
// Every operation opens the file, does its work and closes it again; every
// failure throws StoreError naming the problem and the file.
class LocalSettingsStore
{
public:
    // Uses the store password of the build.
    explicit LocalSettingsStore(QString path);
    LocalSettingsStore(QString path, QString password);

    // The host of the row a first start makes: the server is not set yet.
    static QString unsetHost() { return QStringLiteral("IPADRESSE EINTRAGEN"); }

    const QString& path() const { return m_path; }
    bool fileExists() const;

    // Creates the file with its table. Refuses a file that already exists.
    void create();
    // Adds the default row when the table is empty; an existing row is never
    // touched. defaultSonstigeSettings is the line form of the default record.
    void ensureDefaultRow(const QString& defaultSonstigeSettings);
    // The first row of the table.
    LocalSysdatRow load();
    // Writes SonstigeSettings only.
    void saveAdditional(const QString& sonstigeSettings);
    // Writes every column but ID and SonstigeSettings, as given.
    void saveServerAndUser(const LocalSysdatRow& values);

private:
    QString m_path;
    QString m_password;
};
