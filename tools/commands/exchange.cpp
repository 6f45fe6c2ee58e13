// Swaps two entries of one file system in a single step: `SOURCE DESTINATION`, both of which
// must exist (renameat2 with RENAME_EXCHANGE). Debian's mv has no --exchange; the install script
// uses this so that the destination holds a whole copy at every instant. Links are exchanged as
// links, never followed. Where the file system cannot exchange (overlayfs with either entry in a
// lower layer, many FUSE file systems), nothing changes and the status is 3, silently, so that
// the caller can take another road. Any other refusal is one line on standard error, status 1.
#include "toolmain.h"

#include "tools/signing/filetree.h"

#include <cstdio>

#include <fcntl.h>

namespace {
constexpr const char *tool = "exchange";
constexpr int unsupportedStatus = 3;
}

int main(int argc, char **argv)
{
    const QStringList arguments = ToolMain::arguments(argc, argv);
    if (arguments.size() != 2 || arguments[0].startsWith(QLatin1Char('-')) || arguments[1].startsWith(QLatin1Char('-')))
        return ToolMain::fail(tool, QStringLiteral("usage: exchange SOURCE DESTINATION"), ToolMain::usageStatus);
    if (::renameat2(AT_FDCWD, QFile::encodeName(arguments[0]).constData(), AT_FDCWD, QFile::encodeName(arguments[1]).constData(),
                    RENAME_EXCHANGE)
        != 0) {
        if (FileTree::cannotExchange(errno))
            return unsupportedStatus;
        return ToolMain::fail(tool, QStringLiteral("%1 and %2 cannot be exchanged: %3").arg(arguments[0], arguments[1], FileTree::lastErrorText()));
    }
    return 0;
}
