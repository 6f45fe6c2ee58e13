/*
 * Reads the hub's Info.plist and gives typed lookups on its top-level dictionary. mainPath picks
 * the file, load reads and checks it, loadMain caches that outcome in a static once per process,
 * and main hands out the settings or ends the process on the cached error. string and
 * nonEmptyString treat a value of another type as absent.
 */
#include "bundlesettings.h"

#include "linux/plistfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

SettingResult<BundleSettings> BundleSettings::load(const QString &path, bool required)
{
    // Only an optional file may be absent, and then empty settings come back with no error; a
    // required file that is missing goes on to the reader, whose error is returned.
    if (!required && !QFileInfo::exists(path))
        return {BundleSettings{}, {}};
    const PlistFile::ReadResult read = PlistFile::read(path);
    if (!read.error.isEmpty())
        return {std::nullopt, read.error};
    // A plist whose root is an array or a scalar reads without error but holds no keys, so it is
    // refused here.
    if (read.value.typeId() != QMetaType::QVariantMap)
        return {std::nullopt, QStringLiteral("Cannot read %1: the top level is not a dictionary.").arg(path)};
    return {BundleSettings(read.value.toMap()), {}};
}

QString BundleSettings::mainPath(bool *isOverride)
{
    const QString named = qEnvironmentVariable("CORVANE_INFO_PLIST");
    if (isOverride)
        *isOverride = !named.isEmpty();
    if (!named.isEmpty())
        return named;
    // Relative to the executable's folder and left unnormalized, e.g. /opt/hub/bin gives
    // /opt/hub/bin/../share/corvane-hub/Info.plist.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvane-hub/Info.plist");
}

const SettingResult<BundleSettings> &BundleSettings::loadMain()
{
    static const SettingResult<BundleSettings> result = [] {
        bool isOverride = false;
        const QString path = mainPath(&isOverride);
        // A named override counts as required, so a mistyped path in the variable stops the hub
        // instead of leaving it on empty settings.
        return load(path, isOverride);
    }();
    return result;
}

const BundleSettings &BundleSettings::main()
{
    const SettingResult<BundleSettings> &result = loadMain();
    if (!result.value) {
        // Running on silently-defaulted settings could talk to the wrong server.
        std::fprintf(stderr, "corvane: %s\n", qPrintable(result.error));
        std::exit(1);
    }
    return *result.value;
}

std::optional<QString> BundleSettings::string(QLatin1StringView key) const
{
    const auto it = m_values.constFind(key);
    // A key holding a number, boolean or dictionary reads the same as a missing key.
    if (it == m_values.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QString> BundleSettings::nonEmptyString(QLatin1StringView key) const
{
    std::optional<QString> s = string(key);
    if (s && s->isEmpty())
        return std::nullopt;
    return s;
}
