/*
 * Converts a settings record into name-value lines and back. Writing replaces the list's lines
 * with one per field; reading looks each field up by name, so the order of the lines does not
 * matter. Text fields accept a missing line and become empty, while whole numbers reject it with
 * an exception. Both directions take the separator from the list, so it must be the same when
 * writing and when reading.
 */
#include "config/sonstigesettings.h"

#include "common/ansi.h"
#include "common/errors.h"

#include <limits>

namespace {

// Limits applied when reading lines into a record; they match the sizes noted at the record's
// fields.
constexpr int kPersonalnummerMax = 10;
constexpr int kBenutzerMax = 50;
constexpr int kSchreibzeichenMax = 10;
constexpr int kStandardLagerMax = 50;
constexpr int kScanFlagMax = 1;

// Optional leading blanks and sign, then at least one digit and nothing else.
std::optional<qint32> parseInt32(const QString& text)
{
    // Only the space character is skipped, so a leading tab is rejected, as is a blank after the
    // digits.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Catches an empty text, blanks alone and a sign without digits.
    if (i == text.size())
        return std::nullopt;
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    // Widening to 64 bits comes before the negation because the result does not fit 32 bits.
    const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min())
                                  : qint64(std::numeric_limits<qint32>::max());
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Checking after every digit keeps the magnitude at or below 2147483648 before the next
        // multiplication, so even a very long row of digits cannot overflow 64 bits.
        magnitude = magnitude * 10 + (c.unicode() - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}

// A missing line overwrites the field with an empty text instead of leaving its default: without a
// Scanmodus line the field becomes empty, not "0".
void readText(const SettingsLines& list, const QString& name, QByteArray& field, int maxChars)
{
    setSettingsText(field, list.value(name).value_or(QString()), maxChars);
}

void readInt(const SettingsLines& list, const QString& name, qint32& field)
{
    const QString text = list.value(name).value_or(QString());
    const std::optional<qint32> number = parseInt32(text);
    if (!number) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the bad text is
        // shown as it is.
        throw ConversionError(
            QStringLiteral("'%1' ist kein gültiger Ganzzahlwert für %2").arg(text, name));
    }
    field = *number;
}

} // namespace

void setSettingsText(QByteArray& field, const QString& text, int maxChars)
{
    // The cut comes after the conversion, so maxChars counts bytes of the 8-bit text. Shorter
    // texts are not padded.
    field = toAnsi(text).left(maxChars);
}

QString settingsText(const QByteArray& field)
{
    return fromAnsi(field);
}

void SettingsLines::setText(const QString& text)
{
    // Replaces the old lines but keeps the separator. An empty text leaves no lines at all.
    m_lines.clear();
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') &&
               text.at(end) != QLatin1Char('\n'))
            ++end;
        m_lines.append(text.mid(start, end - start));
        // Testing CR first and LF second takes CR LF as one break. "a\r\nb" gives "a" and "b",
        // while "a\n\rb" gives an empty line between them.
        if (end < text.size() && text.at(end) == QLatin1Char('\r'))
            ++end;
        if (end < text.size() && text.at(end) == QLatin1Char('\n'))
            ++end;
        start = end;
    }
}

QString SettingsLines::text() const
{
    QString result;
    for (const QString& line : m_lines)
        result += line + QLatin1String("\r\n");
    return result;
}

void SettingsLines::clear()
{
    m_lines.clear();
}

void SettingsLines::add(const QString& line)
{
    m_lines.append(line);
}

const QStringList& SettingsLines::lines() const
{
    return m_lines;
}

QChar SettingsLines::nameValueSeparator() const
{
    return m_separator;
}

// Lines already stored are not rewritten; value() splits them at the new character from now on.
void SettingsLines::setNameValueSeparator(QChar separator)
{
    m_separator = separator;
}

// With the separator '|', the line "Scanmodus|1|x" yields "1|x" for "scanmodus". A line
// "Scanmodus|" yields an empty text, which differs from no value. Names are compared whole and
// untrimmed, and later duplicates are ignored.
std::optional<QString> SettingsLines::value(const QString& name) const
{
    for (const QString& line : m_lines) {
        const qsizetype at = line.indexOf(m_separator);
        if (at < 0)
            continue;
        if (QStringView(line).left(at).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(at + 1);
    }
    return std::nullopt;
}

void SONSTleeren(TSonstigeSettingsR& record)
{
    // Brings back the defaults of the declaration, such as a window of 800 by 600 at 10, 10; the
    // first three texts become empty.
    record = TSonstigeSettingsR();
}

void SONSTLISTfromRECORD(const TSonstigeSettingsR& record, SettingsLines& list)
{
    const QString separator(list.nameValueSeparator());
    // Values are not escaped. They may contain the separator, since value() splits at the first
    // one, but need to be free of line breaks to survive text() and setText().
    const auto text = [&](const char* name, const QByteArray& field) {
        list.add(QLatin1String(name) + separator + settingsText(field));
    };
    const auto number = [&](const char* name, qint32 field) {
        list.add(QLatin1String(name) + separator + QString::number(field));
    };
    list.clear();
    text("SPersonalnummer", record.SPersonalnummer);
    text("SBenutzer", record.SBenutzer);
    text("SSchreibzeichen", record.SSchreibzeichen);
    number("FensterTop", record.FensterTop);
    number("FensterLeft", record.FensterLeft);
    number("FensterHeight", record.FensterHeight);
    number("FensterWidth", record.FensterWidth);
    text("StandardLager", record.StandardLager);
    text("Scanmodus", record.Scanmodus);
    text("ScanmodEinstellungen", record.ScanmodEinstellungen);
    text("ScanmodAbmelden", record.ScanmodAbmelden);
    text("ScanmodLager", record.ScanmodLager);
}

// The names must equal those written by SONSTLISTfromRECORD, apart from case. If FensterHeight is
// malformed, the three texts before it, FensterTop and FensterLeft already hold new values.
void SONSTLISTtoRECORD(const SettingsLines& list, TSonstigeSettingsR& record)
{
    readText(list, QStringLiteral("SPersonalnummer"), record.SPersonalnummer, kPersonalnummerMax);
    readText(list, QStringLiteral("SBenutzer"), record.SBenutzer, kBenutzerMax);
    readText(list, QStringLiteral("SSchreibzeichen"), record.SSchreibzeichen, kSchreibzeichenMax);
    readInt(list, QStringLiteral("FensterTop"), record.FensterTop);
    readInt(list, QStringLiteral("FensterLeft"), record.FensterLeft);
    readInt(list, QStringLiteral("FensterHeight"), record.FensterHeight);
    readInt(list, QStringLiteral("FensterWidth"), record.FensterWidth);
    readText(list, QStringLiteral("StandardLager"), record.StandardLager, kStandardLagerMax);
    readText(list, QStringLiteral("Scanmodus"), record.Scanmodus, kScanFlagMax);
    readText(list, QStringLiteral("ScanmodEinstellungen"), record.ScanmodEinstellungen,
             kScanFlagMax);
    readText(list, QStringLiteral("ScanmodAbmelden"), record.ScanmodAbmelden, kScanFlagMax);
    readText(list, QStringLiteral("ScanmodLager"), record.ScanmodLager, kScanFlagMax);
}
