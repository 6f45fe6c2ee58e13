/*
 * Builds SystemInfo from files under a root directory and from values passed in, with a fixed
 * fallback for each field whose file is missing or malformed. readCurrent passes the real root and
 * QSysInfo's values, and SystemInfo::current keeps the first result for the rest of the process.
 */
#include "platform/linux/systeminforeader.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 64 KiB is read, and an unreadable file gives an empty string, which every caller
    // treats as no value.
    return QString::fromUtf8(file.read(64 * 1024));
}

// Value of KEY=value in an os-release style file, with shell quotes removed.
QString shellVariable(const QString &text, const QString &key)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // Quotes are removed only when the first and last characters match: VERSION_ID="22.04"
        // gives 22.04, while a lone quote character stays as it is. The first line with the key
        // wins.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

namespace SystemInfoReader {

QString threeNumberVersion(const QString &text)
{
    // "6.5.0-14-generic" gives 6.5.0, "22.04" gives 22.4.0 and "12" gives 12.0.0. Text that does
    // not start with a digit gives an empty string.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        const QString part = match.captured(i);
        // Leading zeros ("22.04") are not part of the number.
        parts << (part.isEmpty() ? QStringLiteral("0") : QString::number(part.toULongLong()));
    }
    return parts.join(QLatin1Char('.'));
}

SystemInfo read(const QString &root, const QString &hostName, const QString &kernelRelease,
                const QString &cpuArchitecture)
{
    // The trailing slash lets the relative paths below be appended directly.
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    SystemInfo info;

    const QString machineId = readSmallFile(base + QStringLiteral("etc/machine-id")).trimmed();
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    // Only 32 lowercase hex digits are accepted. Anything else leaves platformUUID at its default.
    if (hex32.match(machineId).hasMatch())
        info.platformUUID = machineId;

    const QString pretty = shellVariable(readSmallFile(base + QStringLiteral("etc/machine-info")),
                                         QStringLiteral("PRETTY_HOSTNAME"));
    info.hostName = pretty.isEmpty() ? hostName : pretty;

    const QString product = readSmallFile(base + QStringLiteral("sys/class/dmi/id/product_name")).trimmed();
    info.model = product.isEmpty() ? QStringLiteral("Mac") : product;

    QString version = threeNumberVersion(
        shellVariable(readSmallFile(base + QStringLiteral("etc/os-release")), QStringLiteral("VERSION_ID")));
    // The kernel release is used only when os-release yields no version. If neither does, the
    // version is "0.0.0".
    if (version.isEmpty())
        version = threeNumberVersion(kernelRelease);
    info.osVersion = version.isEmpty() ? QStringLiteral("0.0.0") : version;

    info.arm64 = cpuArchitecture == QLatin1String("arm64");
    return info;
}

SystemInfo readCurrent()
{
    return read(QStringLiteral("/"), QSysInfo::machineHostName(), QSysInfo::kernelVersion(),
                QSysInfo::currentCpuArchitecture());
}

}

const SystemInfo &SystemInfo::current()
{
    // The values are read once, on the first call. Later changes to the files are not seen.
    static const SystemInfo info = SystemInfoReader::readCurrent();
    return info;
}
