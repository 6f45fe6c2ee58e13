// Stands in for /usr/bin/ditto as the install script calls it: `SOURCE DESTINATION`.
// Copies a bundle keeping modes, times and symbolic links, never owners; DESTINATION must not
// exist. A refusal is one line on standard error, status 1.
#include "toolmain.h"

#include "tools/signing/treecopy.h"

namespace {
constexpr const char *tool = "ditto";
}

int main(int argc, char **argv)
{
    const QStringList arguments = ToolMain::arguments(argc, argv);
    if (arguments.size() != 2 || arguments[0].startsWith(QLatin1Char('-')) || arguments[1].startsWith(QLatin1Char('-')))
        return ToolMain::fail(tool, QStringLiteral("usage: ditto SOURCE DESTINATION"), ToolMain::usageStatus);
    if (Refusal refusal = TreeCopy::copy(arguments[0], arguments[1]))
        return ToolMain::fail(tool, *refusal);
    return 0;
}
