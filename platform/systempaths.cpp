/*
 * Holds one cleaned, absolute system root and joins relative paths under it. fromSettings uses "/"
 * when the key is absent and refuses an empty, relative or non-string value with a message.
 */
#include "systempaths.h"

#include "bundlekeys.h"
#include "bundlesettings.h"

#include <QDir>

SystemPaths::SystemPaths() : m_root(QStringLiteral("/")) {}

SystemPaths::SystemPaths(const QString &root) : m_root(QDir::cleanPath(root))
{
    // The assertion checks the uncleaned argument and holds only in debug builds.
    Q_ASSERT(QDir::isAbsolutePath(root));
}

SettingResult<SystemPaths> SystemPaths::fromSettings(const BundleSettings &settings)
{
    if (!settings.values().contains(BundleKeys::systemRoot))
        return {SystemPaths(), {}};
    const std::optional<QString> root = settings.string(BundleKeys::systemRoot);
    if (!root || root->isEmpty() || !QDir::isAbsolutePath(*root))
        return {std::nullopt,
                QStringLiteral("The bundle setting %1 must be an absolute folder path.").arg(BundleKeys::systemRoot)};
    return {SystemPaths(*root), {}};
}

QString SystemPaths::under(const QString &relative) const
{
    // Special-casing "/" avoids a double slash: "Applications" becomes "/Applications" here, and
    // "/tmp/s/Applications" under root "/tmp/s".
    if (m_root == QLatin1String("/"))
        return QLatin1Char('/') + relative;
    return m_root + QLatin1Char('/') + relative;
}

QString SystemPaths::applicationsFolder() const
{
    return under(QStringLiteral("Applications"));
}

QString SystemPaths::driverFolder() const
{
    return under(QStringLiteral("Library/Audio/Plug-Ins/HAL"));
}

QString SystemPaths::preselectFile() const
{
    return under(QStringLiteral("Library/Preferences/com.corvane.hub.preselect"));
}
