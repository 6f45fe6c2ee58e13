/*
 * Unpacks a squashfs image into a folder by running unsquashfs as a child process, and turns its
 * failure into a refusal.
 */
#include "squashfsimage.h"

#include "tools/signing/childprocess.h"

Refusal SquashfsImage::extract(const QString &image, const QString &destination, const ChildProcess::KeepGoing &keepGoing)
{
    // Extended attributes stay behind: extracted as root they could grant capabilities.
    const Checked<ChildProcess::Result> result = ChildProcess::run(
        QStringLiteral("/usr/bin/unsquashfs"),
        {QStringLiteral("-no-xattrs"), QStringLiteral("-quiet"), QStringLiteral("-no-progress"), QStringLiteral("-force"),
         QStringLiteral("-dest"), destination, image},
        {}, keepGoing);
    if (!result)
        return result.error();
    if (result->exitStatus != 0) {
        const QString line = result->firstLine();
        // Uses the result's first line, or a fixed text when that line is empty.
        return QStringLiteral("the image cannot be read: %1").arg(line.isEmpty() ? QStringLiteral("unsquashfs failed") : line);
    }
    return std::nullopt;
}
