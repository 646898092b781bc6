/*
 * Writes a one-stream compound file from front to back without seeking: header, stream pieces,
 * zero padding, directory sector, FAT, DIFAT. A Layout is worked out from the stream's length
 * before anything goes out, because the header already names the places of parts that follow much
 * later. The builder functions take their sector numbers from that Layout, so the parts must be
 * written in exactly the order it assumes. A length out of range ends in std::invalid_argument, a
 * refused write in false.
 */
#include "info/compoundfile.h"

#include <QIODevice>

#include <stdexcept>

namespace {

constexpr quint32 kSectorSize = 512;
constexpr quint32 kEntriesPerFatSector = kSectorSize / 4;
// The header's list fills the rest of its sector from offset 0x4C: (512 - 76) / 4 = 109 numbers.
constexpr quint32 kFatSectorsInHeader = 109;
// A DIFAT sector ends with the number of the next one.
constexpr quint32 kFatSectorsPerDifatSector = kEntriesPerFatSector - 1;
constexpr quint32 kDirectoryEntrySize = 128;

// Marks that stand in a table where a sector number would. kFreeSector is four 0xFF bytes, so a
// table filled with 0xFF starts out as all free.
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;

quint32 divideRoundingUp(qint64 value, quint32 divisor)
{
    // The sum is made in 64 bits, so a length near 2^31 does not wrap. 4096 bytes give 8 sectors
    // of 512, 4097 give 9.
    return static_cast<quint32>((value + divisor - 1) / divisor);
}

void putU16(QByteArray& bytes, qsizetype pos, quint16 value)
{
    // Low byte first, whatever the byte order of the machine. The array must already reach past
    // the position written.
    bytes[pos] = static_cast<char>(value & 0xFF);
    bytes[pos + 1] = static_cast<char>(value >> 8);
}

void putU32(QByteArray& bytes, qsizetype pos, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[pos + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where everything lies: the stream's sectors first, then one directory
// sector, the FAT sectors and the DIFAT sectors.
struct Layout
{
    quint32 streamSectors = 0;
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;

    explicit Layout(qint64 streamSize)
    {
        // The upper limit also keeps the length within the 32-bit size field of the directory
        // entry.
        if (streamSize < kCompoundMinStreamSize || streamSize > kCompoundMaxStreamSize)
            throw std::invalid_argument("compound file stream size out of range");
        streamSectors = divideRoundingUp(streamSize, kSectorSize);
        // The FAT also maps its own sectors and the DIFAT's, so grow both until
        // they cover everything.
        for (;;) {
            // For 4096 bytes there are 8 stream sectors and 1 directory sector: 9 need one FAT
            // sector, the next round sees 10 and still needs one, so the loop ends. Up to 13842
            // stream sectors, 109 FAT sectors suffice; one more makes it 110 and brings in a DIFAT
            // sector.
            const quint32 fat = divideRoundingUp(totalSectors(), kEntriesPerFatSector);
            const quint32 difat =
                fat > kFatSectorsInHeader
                    ? divideRoundingUp(fat - kFatSectorsInHeader, kFatSectorsPerDifatSector)
                    : 0;
            if (fat == fatSectors && difat == difatSectors)
                break;
            fatSectors = fat;
            difatSectors = difat;
        }
    }

    // Sectors are counted from the one after the header and the stream starts at 0, so its sector
    // count is also the number of the sector behind it.
    quint32 directorySector() const { return streamSectors; }
    quint32 firstFatSector() const { return streamSectors + 1; }
    quint32 firstDifatSector() const { return firstFatSector() + fatSectors; }
    quint32 totalSectors() const { return streamSectors + 1 + fatSectors + difatSectors; }
};

QByteArray header(const Layout& layout)
{
    QByteArray h = QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    h.resize(kSectorSize, '\0');
    putU16(h, 0x18, 0x003E); // minor version
    putU16(h, 0x1A, 0x0003); // major version 3
    putU16(h, 0x1C, 0xFFFE); // little-endian
    putU16(h, 0x1E, 9);      // 512-byte sectors
    putU16(h, 0x20, 6);      // 64-byte mini sectors
    putU32(h, 0x2C, layout.fatSectors);
    putU32(h, 0x30, layout.directorySector());
    // Streams shorter than this would be looked up in the mini stream, which is why Layout refuses
    // them.
    putU32(h, 0x38, static_cast<quint32>(kCompoundMinStreamSize));
    putU32(h, 0x3C, kEndOfChain); // no mini FAT
    putU32(h, 0x40, 0);
    putU32(h, 0x44, layout.difatSectors > 0 ? layout.firstDifatSector() : kEndOfChain);
    putU32(h, 0x48, layout.difatSectors);
    for (quint32 i = 0; i < kFatSectorsInHeader; ++i) {
        // Numbers beyond the 109th go into the DIFAT sectors instead.
        putU32(h, 0x4C + 4 * i, i < layout.fatSectors ? layout.firstFatSector() + i : kFreeSector);
    }
    return h;
}

void putDirectoryEntry(QByteArray& sector, quint32 index, const QString& name, quint8 type,
                       quint32 child, quint32 start, quint32 size)
{
    const qsizetype base = index * kDirectoryEntrySize;
    // Names are at most 31 UTF-16 units plus the terminating zero.
    const QString shortName = name.left(31);
    for (qsizetype i = 0; i < shortName.size(); ++i)
        putU16(sector, base + 2 * i, shortName[i].unicode());
    // The length counts bytes and includes the terminating zero: "Root Entry" has 10 units and
    // gives 22. The zero itself is already there, since the sector starts zero-filled.
    putU16(sector, base + 0x40, static_cast<quint16>((shortName.size() + 1) * 2));
    sector[base + 0x42] = static_cast<char>(type);
    sector[base + 0x43] = 1; // black, as the only node of its tree must be
    putU32(sector, base + 0x44, kNoStream);
    putU32(sector, base + 0x48, kNoStream);
    putU32(sector, base + 0x4C, child);
    putU32(sector, base + 0x74, start);
    putU32(sector, base + 0x78, size);
}

QByteArray directory(const QString& streamName, qint64 streamSize)
{
    QByteArray sector(kSectorSize, '\0');
    // The root's child is entry 1, the stream. Its own start is an end mark because there is no
    // mini stream to point to.
    putDirectoryEntry(sector, 0, QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    putDirectoryEntry(sector, 1, streamName, 2, kNoStream, 0, static_cast<quint32>(streamSize));
    // Unused entries: all zero but for their links.
    for (quint32 index = 2; index < kSectorSize / kDirectoryEntrySize; ++index) {
        const qsizetype base = index * kDirectoryEntrySize;
        putU32(sector, base + 0x44, kNoStream);
        putU32(sector, base + 0x48, kNoStream);
        putU32(sector, base + 0x4C, kNoStream);
    }
    return sector;
}

QByteArray fat(const Layout& layout)
{
    // Slot n describes sector n, so the loops must follow the order of Layout. With 8 stream
    // sectors, slots 0 to 6 hold 1 to 7, slots 7 and 8 end their chains, slot 9 marks the FAT
    // itself and slots 10 to 127 stay free.
    QByteArray table(static_cast<qsizetype>(layout.fatSectors) * kSectorSize, '\xFF');
    quint32 sector = 0;
    for (; sector + 1 < layout.streamSectors; ++sector)
        putU32(table, 4 * sector, sector + 1);
    putU32(table, 4 * sector++, kEndOfChain);
    putU32(table, 4 * sector++, kEndOfChain); // the directory's one sector
    for (quint32 i = 0; i < layout.fatSectors; ++i)
        putU32(table, 4 * sector++, kFatSector);
    for (quint32 i = 0; i < layout.difatSectors; ++i)
        putU32(table, 4 * sector++, kDifatSector);
    return table;
}

QByteArray difat(const Layout& layout)
{
    QByteArray sectors(static_cast<qsizetype>(layout.difatSectors) * kSectorSize, '\xFF');
    for (quint32 i = kFatSectorsInHeader; i < layout.fatSectors; ++i) {
        // FAT sector 236 has slot 127, which lands in the second DIFAT sector at entry 0.
        const quint32 slot = i - kFatSectorsInHeader;
        const quint32 sector = slot / kFatSectorsPerDifatSector;
        const quint32 entry = slot % kFatSectorsPerDifatSector;
        putU32(sectors, sector * kSectorSize + 4 * entry, layout.firstFatSector() + i);
    }
    for (quint32 sector = 0; sector < layout.difatSectors; ++sector) {
        const quint32 next =
            sector + 1 < layout.difatSectors ? layout.firstDifatSector() + sector + 1 : kEndOfChain;
        putU32(sectors, sector * kSectorSize + 4 * kFatSectorsPerDifatSector, next);
    }
    return sectors;
}

bool writeAll(QIODevice& device, const QByteArray& bytes)
{
    // An error and a short write both differ from the size; an empty piece passes.
    return device.write(bytes) == bytes.size();
}

qint64 sizeOf(const QList<QByteArray>& stream)
{
    qint64 size = 0;
    for (const QByteArray& piece : stream)
        size += piece.size();
    return size;
}

} // namespace

qint64 singleStreamCompoundFileSize(qint64 streamSize)
{
    // The added sector is the header, which totalSectors() leaves out: 4096 bytes give (10 + 1) *
    // 512 = 5632.
    return static_cast<qint64>(Layout(streamSize).totalSectors() + 1) * kSectorSize;
}

bool writeSingleStreamCompoundFile(QIODevice& device, const QString& streamName,
                                   const QList<QByteArray>& stream)
{
    const qint64 streamSize = sizeOf(stream);
    // Throws on a bad length before the device has received a single byte.
    const Layout layout(streamSize);
    if (!writeAll(device, header(layout)))
        return false;
    for (const QByteArray& piece : stream) {
        if (!writeAll(device, piece))
            return false;
    }
    // Fills the last stream sector so that the directory starts on a boundary: 5000 bytes take 10
    // sectors and need 120 zeros, a multiple of 512 needs none.
    const qint64 tail = static_cast<qint64>(layout.streamSectors) * kSectorSize - streamSize;
    return writeAll(device, QByteArray(tail, '\0')) &&
           writeAll(device, directory(streamName, streamSize)) && writeAll(device, fat(layout)) &&
           writeAll(device, difat(layout));
}
