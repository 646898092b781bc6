#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// A compound file (version 3, 512-byte sectors) whose root storage holds one
// stream, given in pieces that are written one after the other. The stream must
// be at least kCompoundMinStreamSize bytes long, because this writer has no mini
// stream for smaller ones (callers pad them), and at most kCompoundMaxStreamSize.
inline constexpr qint64 kCompoundMinStreamSize = 4096;
inline constexpr qint64 kCompoundMaxStreamSize = 0x7FFFFFFF;

// Size of the file for a stream of this size.
qint64 singleStreamCompoundFileSize(qint64 streamSize);

// False when the device refused a write.
bool writeSingleStreamCompoundFile(QIODevice& device, const QString& streamName,
                                   const QList<QByteArray>& stream);
