#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>

// Settings without a column of their own in the local settings store. The
// text fields hold 8-bit text in the ANSI code page, each at most as many
// characters as noted.
struct TSonstigeSettingsR
{
    QByteArray SPersonalnummer; // max 10
    QByteArray SBenutzer;       // max 50
    QByteArray SSchreibzeichen; // max 10
    qint32 FensterTop = 10;
    qint32 FensterLeft = 10;
    qint32 FensterHeight = 600;
    qint32 FensterWidth = 800;
    QByteArray StandardLager = "[-]"; // max 50
    QByteArray Scanmodus = "0";       // max 1
    QByteArray ScanmodEinstellungen = "0";
    QByteArray ScanmodAbmelden = "0";
    QByteArray ScanmodLager = "0";
};

// Assigns a Unicode text to an 8-bit field: converted to the ANSI code page
// and cut to maxChars.
void setSettingsText(QByteArray& field, const QString& text, int maxChars);
QString settingsText(const QByteArray& field);

// Text lines with a name-value separator; names match ignoring case.
class SettingsLines
{
public:
    // Splits at CR LF, CR or LF; a final line break adds no empty line.
    void setText(const QString& text);
    // Each line followed by CR LF.
    QString text() const;
    void clear();
    void add(const QString& line);
    const QStringList& lines() const;
    QChar nameValueSeparator() const;
    void setNameValueSeparator(QChar separator);
    // Everything after the first separator of the first line whose name equals
    // `name` ignoring case; no value when no line has that name.
    std::optional<QString> value(const QString& name) const;

private:
    QStringList m_lines;
    QChar m_separator = QLatin1Char('|');
};

void SONSTleeren(TSonstigeSettingsR& record);
void SONSTLISTfromRECORD(const TSonstigeSettingsR& record, SettingsLines& list);
// Reads the fields in the record's order. An empty or malformed whole number
// throws ConversionError; the fields before it are already set, the fields
// after it keep their values.
void SONSTLISTtoRECORD(const SettingsLines& list, TSonstigeSettingsR& record);
