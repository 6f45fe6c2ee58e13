/*
 * Fills a file with random bytes in 4 MiB blocks, refilling the block before each write and
 * cutting the last write to what is left of the size.
 */
#include "bench/support/noisefile.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

bool writeNoise(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    // A size of zero or less writes nothing and still returns true.
    for (qint64 written = 0; written < size; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        // For 10 MiB the third block writes only the remaining 2 MiB.
        const qint64 length = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), length) != length)
            return false;
    }
    return true;
}
