/*
 * Reads a bundle's Info.plist through PlistFile and extracts values from it. Every failure becomes
 * an empty optional instead of an error.
 */
#include "platform/linux/bundleinfo.h"

#include "platform/bundlekeys.h"
#include "platform/linux/plistfile.h"

namespace BundleInfo {

QString infoPlistPath(const QString &bundlePath)
{
    return bundlePath + QStringLiteral("/Contents/Info.plist");
}

std::optional<QVariantMap> read(const QString &bundlePath)
{
    const PlistFile::ReadResult result = PlistFile::read(infoPlistPath(bundlePath));
    // A parse error or a root that is not a dictionary both give none.
    if (!result.error.isEmpty() || result.value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return result.value.toMap();
}

std::optional<QString> string(const QVariantMap &info, QLatin1StringView key)
{
    // A key that holds a non-text value, such as a number, is treated like a missing key.
    const auto it = info.constFind(key);
    if (it == info.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QString> executablePath(const QString &bundlePath, const QVariantMap &info)
{
    const std::optional<QString> name = string(info, BundleKeys::bundleExecutable);
    // For example, "App" gives <bundle>/Contents/MacOS/App. "../bin/sh" is refused for its slash,
    // and so are ".", "..", an empty name and a name holding NUL.
    if (!name || name->isEmpty() || *name == QLatin1String(".") || *name == QLatin1String("..")
        || name->contains(QLatin1Char('/')) || name->contains(QChar(0)))
        return std::nullopt;
    return bundlePath + QStringLiteral("/Contents/MacOS/") + *name;
}

}
