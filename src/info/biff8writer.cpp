#include "info/biff8writer.h"

#include "common/ansi.h"
#include "info/compoundfile.h"

#include <QHash>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace {

// Record types.
constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kCodePage = 0x0042;
constexpr quint16 kDateMode = 0x0022;
constexpr quint16 kWindow1 = 0x003D;
constexpr quint16 kFont = 0x0031;
constexpr quint16 kXf = 0x00E0;
constexpr quint16 kStyle = 0x0293;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kSst = 0x00FC;
constexpr quint16 kContinue = 0x003C;
constexpr quint16 kExtSst = 0x00FF;
constexpr quint16 kDimensions = 0x0200;
constexpr quint16 kLabelSst = 0x00FD;
constexpr quint16 kWindow2 = 0x023E;

constexpr qsizetype kMaxRecordData = 8224;
// Cells use the first cell format after the 15 style formats.
constexpr quint16 kCellXf = 15;
constexpr quint16 kWindows1252 = 1252;

// Little-endian writing into a growing byte array.
class ByteWriter
{
public:
    explicit ByteWriter(QByteArray& out) : m_out(out) {}

    void u8(quint8 v) { m_out.append(static_cast<char>(v)); }
    void u16(quint16 v)
    {
        const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        m_out.append(b, 2);
    }
    void u32(quint32 v)
    {
        u16(static_cast<quint16>(v & 0xFFFF));
        u16(static_cast<quint16>(v >> 16));
    }
    void bytes(const char* data, qsizetype size) { m_out.append(data, size); }
    qsizetype size() const { return m_out.size(); }
    void putU16At(qsizetype pos, quint16 v)
    {
        m_out[pos] = static_cast<char>(v & 0xFF);
        m_out[pos + 1] = static_cast<char>(v >> 8);
    }
    void putU32At(qsizetype pos, quint32 v)
    {
        putU16At(pos, static_cast<quint16>(v & 0xFFFF));
        putU16At(pos + 2, static_cast<quint16>(v >> 16));
    }

    // Starts a record; its size is filled in by endRecord.
    qsizetype beginRecord(quint16 type)
    {
        const qsizetype start = size();
        u16(type);
        u16(0);
        return start;
    }
    void endRecord(qsizetype start)
    {
        putU16At(start + 2, static_cast<quint16>(size() - start - 4));
    }

private:
    QByteArray& m_out;
};

// The texts of the shared string table, their characters one after the other
// in one array: 8-bit where every character of a text fits a byte, else
// UTF-16. Readers take 8-bit strings as Latin-1, so the characters that
// Windows-1252 adds (the euro sign, typographic quotes, ...) need 16 bits.
class SharedStrings
{
public:
    struct Entry
    {
        qsizetype offset;
        quint16 length;
        bool wide;
    };

    void append(const QString& text)
    {
        const bool wide =
            std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; });
        const qsizetype offset = m_characters.size();
        m_entries.append({offset, static_cast<quint16>(text.size()), wide});
        m_characters.resize(offset + text.size() * (wide ? 2 : 1));
        char* out = m_characters.data() + offset;
        for (QChar c : text) {
            *out++ = static_cast<char>(c.unicode() & 0xFF);
            if (wide)
                *out++ = static_cast<char>(c.unicode() >> 8);
        }
    }

    qsizetype size() const { return m_entries.size(); }
    const Entry& at(qsizetype i) const { return m_entries.at(i); }
    const char* characters(const Entry& entry) const
    {
        return m_characters.constData() + entry.offset;
    }
    qsizetype characterBytes() const { return m_characters.size(); }

private:
    QList<Entry> m_entries;
    QByteArray m_characters;
};

QString number(qint64 value)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(value);
}

XlsLimitError tooLarge(const QString& what)
{
    return XlsLimitError(what + QStringLiteral(" Die Datei wurde nicht geschrieben."));
}

void writeBof(ByteWriter& w, quint16 substreamType)
{
    const qsizetype r = w.beginRecord(kBof);
    w.u16(0x0600); // BIFF8
    w.u16(substreamType);
    w.u16(0x0DBB); // build
    w.u16(0x07CC); // year
    w.u32(0);      // file history
    w.u32(0x06);   // lowest version that can read the file: BIFF8
    w.endRecord(r);
}

void writeEof(ByteWriter& w)
{
    w.endRecord(w.beginRecord(kEof));
}

void writeFont(ByteWriter& w)
{
    const qsizetype r = w.beginRecord(kFont);
    w.u16(200);    // 10 point, in twips
    w.u16(0);      // no attributes
    w.u16(0x7FFF); // automatic colour
    w.u16(400);    // normal weight
    w.u16(0);      // no super- or subscript
    w.u8(0);       // no underline
    w.u8(0);       // family
    w.u8(0);       // ANSI character set
    w.u8(0);
    const QByteArray name = QByteArrayLiteral("Arial");
    w.u8(static_cast<quint8>(name.size()));
    w.u8(0); // 8-bit characters
    w.bytes(name.constData(), name.size());
    w.endRecord(r);
}

// A style format (the first 15) or the plain cell format (the 16th).
void writeXf(ByteWriter& w, bool style, quint8 usedAttributes)
{
    const qsizetype r = w.beginRecord(kXf);
    w.u16(0);                       // font
    w.u16(0);                       // number format "General"
    w.u16(style ? 0xFFF5 : 0x0001); // locked; a style has no parent style
    w.u8(0x20);                     // aligned to the bottom
    w.u8(0);                        // no rotation
    w.u8(0);                        // no indent
    w.u8(usedAttributes);
    w.u32(0);      // no borders
    w.u32(0);      // no fill
    w.u16(0x20C0); // default pattern colours
    w.endRecord(r);
}

void writeWindow1(ByteWriter& w)
{
    const qsizetype r = w.beginRecord(kWindow1);
    w.u16(0);      // left
    w.u16(0);      // top
    w.u16(0x4000); // width
    w.u16(0x2000); // height
    w.u16(0x0038); // scroll bars and sheet tabs shown
    w.u16(0);      // active sheet
    w.u16(0);      // first visible tab
    w.u16(1);      // selected sheets
    w.u16(600);    // width of the tab bar, in thousandths
    w.endRecord(r);
}

// The shared string table with its CONTINUE records and the index into it
// (EXTSST) that Excel needs.
void writeSharedStrings(ByteWriter& w, const SharedStrings& strings, quint32 references)
{
    const auto unique = static_cast<quint32>(strings.size());
    const quint32 perBucket = std::max<quint32>(8, unique / 128 + 1);
    QList<std::pair<quint32, quint16>> buckets;

    qsizetype record = w.beginRecord(kSst);
    w.u32(references);
    w.u32(unique);
    auto room = [&] { return kMaxRecordData - (w.size() - record - 4); };
    auto nextRecord = [&] {
        w.endRecord(record);
        record = w.beginRecord(kContinue);
    };

    for (quint32 i = 0; i < unique; ++i) {
        const SharedStrings::Entry& s = strings.at(i);
        const int charSize = s.wide ? 2 : 1;
        // A string's header never splits from its first character.
        if (room() < 3 + charSize)
            nextRecord();
        if (i % perBucket == 0)
            buckets.append(
                {static_cast<quint32>(w.size()), static_cast<quint16>(w.size() - record)});
        w.u16(s.length);
        w.u8(s.wide ? 1 : 0);
        const char* characters = strings.characters(s);
        const qsizetype bytes = qsizetype(s.length) * charSize;
        qsizetype written = 0;
        for (;;) {
            const qsizetype chunk =
                std::min<qsizetype>(bytes - written, room() / charSize * charSize);
            w.bytes(characters + written, chunk);
            written += chunk;
            if (written == bytes)
                break;
            // The rest goes on in a CONTINUE record that repeats the character size.
            nextRecord();
            w.u8(s.wide ? 1 : 0);
        }
    }
    w.endRecord(record);

    const qsizetype ext = w.beginRecord(kExtSst);
    w.u16(static_cast<quint16>(perBucket));
    for (const auto& [streamPos, offsetInRecord] : buckets) {
        w.u32(streamPos);
        w.u16(offsetInRecord);
        w.u16(0);
    }
    w.endRecord(ext);
}

// A cell that shows a text of the shared string table; the most frequent
// record, so written in one piece.
void writeLabelSst(QByteArray& out, int row, int column, quint32 string)
{
    const auto byte = [](quint32 value, int shift) { return static_cast<char>(value >> shift); };
    const char record[14] = {byte(kLabelSst, 0),
                             byte(kLabelSst, 8),
                             10,
                             0,
                             byte(row, 0),
                             byte(row, 8),
                             byte(column, 0),
                             byte(column, 8),
                             byte(kCellXf, 0),
                             byte(kCellXf, 8),
                             byte(string, 0),
                             byte(string, 8),
                             byte(string, 16),
                             byte(string, 24)};
    out.append(record, sizeof(record));
}

void writeWindow2(ByteWriter& w)
{
    const qsizetype r = w.beginRecord(kWindow2);
    w.u16(0x06B6); // grid, headings, zeros, outline shown; sheet selected and active
    w.u16(0);      // top row
    w.u16(0);      // left column
    w.u16(0x40);   // automatic grid line colour
    w.u16(0);
    w.u16(0); // zoom in page break preview: default
    w.u16(0); // zoom: default
    w.u32(0);
    w.endRecord(r);
}

} // namespace

TextRowsSource::TextRowsSource(QList<QStringList> rows) : m_rows(std::move(rows))
{
    for (const QStringList& row : std::as_const(m_rows))
        m_columns = std::max(m_columns, static_cast<int>(row.size()));
}

int TextRowsSource::rowCount() const
{
    return static_cast<int>(m_rows.size());
}

int TextRowsSource::columnCount() const
{
    return m_columns;
}

QString TextRowsSource::cellText(int row, int column) const
{
    const QStringList& cells = m_rows.at(row);
    return column < cells.size() ? cells.at(column) : QString();
}

FunctionCellSource::FunctionCellSource(int rows, int columns, std::function<QString(int, int)> text)
    : m_rows(rows), m_columns(columns), m_text(std::move(text))
{
}

const QString& Biff8Workbook::sheetName()
{
    static const QString name = QStringLiteral("Tabelle1");
    return name;
}

Biff8Workbook::Biff8Workbook(const CellTextSource& cells)
{
    const int rows = std::max(0, cells.rowCount());
    const int columns = std::max(0, cells.columnCount());
    if (rows > kXlsMaxRows) {
        throw tooLarge(QStringLiteral("Der Bericht hat %1 Zeilen, eine Excel-97-2003-Datei "
                                      "fasst höchstens %2 Zeilen.")
                           .arg(number(rows), number(kXlsMaxRows)));
    }
    if (columns > kXlsMaxColumns) {
        throw tooLarge(QStringLiteral("Der Bericht hat %1 Spalten, eine Excel-97-2003-Datei "
                                      "fasst höchstens %2 Spalten.")
                           .arg(number(columns), number(kXlsMaxColumns)));
    }

    // The cell records are written while the texts are collected, so every
    // text is read and converted once.
    SharedStrings strings;
    QHash<QString, quint32> indexOf;
    QByteArray cellRecords;
    quint32 references = 0;
    int firstRow = rows, lastRow = -1, firstColumn = columns, lastColumn = -1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QString text = cells.cellText(row, column);
            if (text.isEmpty())
                continue;
            const QString limited = limitToWindows1252(text);
            if (limited.size() > kXlsMaxCellChars) {
                throw tooLarge(QStringLiteral("Die Zelle in Zeile %1, Spalte %2 hat %3 Zeichen, "
                                              "eine Zelle einer Excel-97-2003-Datei fasst "
                                              "höchstens %4 Zeichen.")
                                   .arg(number(row + 1), number(column + 1), number(limited.size()),
                                        number(kXlsMaxCellChars)));
            }
            auto found = indexOf.constFind(limited);
            if (found == indexOf.cend()) {
                found = indexOf.insert(limited, static_cast<quint32>(strings.size()));
                strings.append(limited);
            }
            // Strings with their headers and CONTINUE records take less than twice
            // their characters.
            if (2 * strings.characterBytes() + 3 * strings.size() + cellRecords.size() >
                kCompoundMaxStreamSize - 65536) {
                throw tooLarge(QStringLiteral("Der Bericht ist für eine Excel-97-2003-Datei zu "
                                              "groß (höchstens 2 GB)."));
            }
            writeLabelSst(cellRecords, row, column, found.value());
            ++references;
            firstRow = std::min(firstRow, row);
            lastRow = row;
            firstColumn = std::min(firstColumn, column);
            lastColumn = std::max(lastColumn, column);
        }
    }
    indexOf.clear();

    QByteArray globals;
    ByteWriter g(globals);
    writeBof(g, 0x0005);
    {
        const qsizetype r = g.beginRecord(kCodePage);
        g.u16(kWindows1252);
        g.endRecord(r);
    }
    writeWindow1(g);
    {
        const qsizetype r = g.beginRecord(kDateMode);
        g.u16(0); // dates count from 1900
        g.endRecord(r);
    }
    // Font index 4 does not exist in this format; four fonts cover 0 to 3.
    for (int i = 0; i < 4; ++i)
        writeFont(g);
    writeXf(g, true, 0x00);
    for (int i = 1; i < 15; ++i)
        writeXf(g, true, 0xF4);
    writeXf(g, false, 0x00);
    {
        const qsizetype r = g.beginRecord(kStyle);
        g.u16(0x8000); // built-in style of format 0
        g.u8(0);       // "Normal"
        g.u8(0xFF);
        g.endRecord(r);
    }
    const qsizetype boundSheet = g.beginRecord(kBoundSheet);
    g.u32(0); // where the sheet begins, filled in below
    g.u8(0);  // visible
    g.u8(0);  // worksheet
    const QByteArray name = sheetName().toLatin1();
    g.u8(static_cast<quint8>(name.size()));
    g.u8(0);
    g.bytes(name.constData(), name.size());
    g.endRecord(boundSheet);
    writeSharedStrings(g, strings, references);
    writeEof(g);
    g.putU32At(boundSheet + 4, static_cast<quint32>(globals.size()));

    QByteArray sheetStart;
    ByteWriter s(sheetStart);
    writeBof(s, 0x0010);
    {
        const bool any = lastRow >= 0;
        const qsizetype r = s.beginRecord(kDimensions);
        s.u32(any ? firstRow : 0);
        s.u32(any ? lastRow + 1 : 0);
        s.u16(static_cast<quint16>(any ? firstColumn : 0));
        s.u16(static_cast<quint16>(any ? lastColumn + 1 : 0));
        s.u16(0);
        s.endRecord(r);
    }
    QByteArray sheetEnd;
    ByteWriter e(sheetEnd);
    writeWindow2(e);
    writeEof(e);

    m_stream = {globals, sheetStart, cellRecords, sheetEnd};
    m_streamSize = globals.size() + sheetStart.size() + cellRecords.size() + sheetEnd.size();
    // Readers stop at the sheet's last record, so zeros after it are harmless
    // and keep the stream out of the compound file's mini stream.
    if (m_streamSize < kCompoundMinStreamSize) {
        m_stream.append(QByteArray(kCompoundMinStreamSize - m_streamSize, '\0'));
        m_streamSize = kCompoundMinStreamSize;
    }
}

bool Biff8Workbook::write(QIODevice& device) const
{
    return writeSingleStreamCompoundFile(device, QStringLiteral("Workbook"), m_stream);
}

qint64 Biff8Workbook::fileSize() const
{
    return singleStreamCompoundFileSize(m_streamSize);
}
