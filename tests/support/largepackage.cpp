/*
 * Writes size bytes of a fixed, non-uniform pattern to path, reusing one 4 MiB block, and cuts the
 * last write to what remains: 10 MiB goes out as 4, 4 and 2 MiB. A short write or a failed flush
 * returns false.
 */
#include "tests/support/largepackage.h"

#include <QByteArray>
#include <QFile>

bool writeLargePackage(const QString &path, qint64 size)
{
    QFile package(path);
    if (!package.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 24);
    for (qint64 written = 0; written < size; written += block.size()) {
        const qint64 length = qMin<qint64>(block.size(), size - written);
        if (package.write(block.constData(), length) != length)
            return false;
    }
    return package.flush();
}
