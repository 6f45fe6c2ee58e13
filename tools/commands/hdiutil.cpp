// Stands in for /usr/bin/hdiutil:
//   `--trust FILE attach IMAGE -readonly -mountpoint DIR [-nobrowse] [-noautoopen] [-plist]`
//   `[--trust FILE] detach DIR`
// Attach verifies the image's signature, extracts it into DIR (an empty folder of the caller's)
// and makes the tree read-only; with -plist it prints a property list naming the mount point.
// Detach empties DIR again. Refusals: one line on standard error, status 1.
#include "toolmain.h"

#include "tools/signing/diskimage.h"

#include <cstdio>

namespace {
constexpr const char *tool = "hdiutil";

QString escaped(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

void printPlist(const QString &mountPoint)
{
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\">\n"
                             "<dict>\n"
                             "\t<key>system-entities</key>\n"
                             "\t<array>\n"
                             "\t\t<dict>\n"
                             "\t\t\t<key>content-hint</key>\n"
                             "\t\t\t<string>squashfs</string>\n"
                             "\t\t\t<key>mount-point</key>\n"
                             "\t\t\t<string>%1</string>\n"
                             "\t\t</dict>\n"
                             "\t</array>\n"
                             "</dict>\n"
                             "</plist>\n")
                             .arg(escaped(mountPoint));
    std::fputs(text.toUtf8().constData(), stdout);
}

int attach(const QStringList &arguments, const TrustSettings &trust)
{
    QString image;
    QString mountPoint;
    bool readOnly = false;
    bool plist = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("-readonly"))
            readOnly = true;
        else if (argument == QLatin1String("-plist"))
            plist = true;
        else if (argument == QLatin1String("-nobrowse") || argument == QLatin1String("-noautoopen"))
            continue; // nothing is ever shown or opened here
        else if (argument == QLatin1String("-mountpoint") && i + 1 < arguments.size() && mountPoint.isEmpty())
            mountPoint = arguments[++i];
        else if (!argument.startsWith(QLatin1Char('-')) && image.isEmpty())
            image = argument;
        else
            return ToolMain::fail(tool, QStringLiteral("attach: unsupported argument %1").arg(argument), ToolMain::usageStatus);
    }
    if (image.isEmpty() || mountPoint.isEmpty() || !readOnly)
        return ToolMain::fail(tool, QStringLiteral("usage: hdiutil attach IMAGE -readonly -mountpoint DIR [-nobrowse] [-noautoopen] [-plist]"),
                              ToolMain::usageStatus);
    if (Refusal refusal = DiskImage::attach(image, mountPoint, trust))
        return ToolMain::fail(tool, QStringLiteral("attach failed: %1").arg(*refusal));
    if (plist)
        printPlist(mountPoint);
    else
        std::printf("%s\n", mountPoint.toUtf8().constData());
    return 0;
}
}

int main(int argc, char **argv)
{
    QStringList arguments = ToolMain::arguments(argc, argv);
    // Detaching needs no trust: it only removes what attaching made, so a damaged trust file
    // never leaves an image behind.
    if (arguments.size() == 4 && arguments[0] == QLatin1String("--trust") && arguments[2] == QLatin1String("detach"))
        arguments.remove(0, 2);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("detach")) {
        if (Refusal refusal = DiskImage::detach(arguments[1]))
            return ToolMain::fail(tool, QStringLiteral("detach failed: %1").arg(*refusal));
        return 0;
    }
    int status = 0;
    const std::optional<TrustSettings> trust = ToolMain::takeTrust(tool, arguments, status);
    if (!trust)
        return status;
    if (arguments.isEmpty() || arguments[0] != QLatin1String("attach"))
        return ToolMain::fail(tool, QStringLiteral("usage: hdiutil attach IMAGE … or hdiutil detach DIR"), ToolMain::usageStatus);
    return attach(arguments.mid(1), *trust);
}
