#include "tooltable.h"

#include "platform/bundlekeys.h"
#include "platform/bundlesettings.h"
#include "platform/systempaths.h"

#include <QDir>

namespace {
struct Entry {
    const char *systemPath;
    const char *program;
    // Trust adds the trust option; TrustAndRoot passes both checks in lookup, so it adds the trust
    // option and the root option.
    enum { None, Trust, TrustAndRoot } options;
};

constexpr Entry entries[] = {
    {"/usr/bin/codesign", "corvane-codesign", Entry::Trust},
    {"/usr/sbin/spctl", "corvane-spctl", Entry::Trust},
    {"/usr/sbin/pkgutil", "corvane-pkgutil", Entry::Trust},
    {"/usr/bin/hdiutil", "corvane-hdiutil", Entry::Trust},
    {"/usr/sbin/installer", "corvane-installer", Entry::TrustAndRoot},
    {"/usr/bin/ditto", "corvane-ditto", Entry::None},
    {"/usr/bin/killall", "corvane-restart-audio", Entry::None},
    {"/usr/libexec/corvane/exchange", "corvane-exchange", Entry::None},
    {"/usr/libexec/corvane/recover-stages", "corvane-recover-stages", Entry::Trust},
};
}

// Only the tools folder is cleaned here; the trust file and root are stored as given.
ToolTable::ToolTable(QString toolsFolder, QString trustFile, QString systemRoot)
    : m_toolsFolder(QDir::cleanPath(toolsFolder)), m_trustFile(std::move(trustFile)), m_systemRoot(std::move(systemRoot))
{
}

SettingResult<ToolTable> ToolTable::fromSettings(const BundleSettings &settings, const QString &toolsFolder)
{
    const SettingResult<SystemPaths> paths = SystemPaths::fromSettings(settings);
    // A bad CorvaneSystemRoot fails the whole table with its message.
    if (!paths)
        return {std::nullopt, paths.error};
    // The default trust file is relative to the tools folder: "/opt/c/bin" gives
    // "/opt/c/share/corvane-hub/codesigning.trust".
    QString trustFile = QDir::cleanPath(toolsFolder + QStringLiteral("/../share/corvane-hub/codesigning.trust"));
    if (settings.values().contains(BundleKeys::codeSigningTrustFile)) {
        const std::optional<QString> named = settings.string(BundleKeys::codeSigningTrustFile);
        // A named trust file must be an absolute string; unlike the default, it is not cleaned.
        if (!named || !QDir::isAbsolutePath(*named))
            return {std::nullopt,
                    QStringLiteral("The bundle setting %1 must be an absolute file path.").arg(BundleKeys::codeSigningTrustFile)};
        trustFile = *named;
    }
    return {ToolTable(toolsFolder, trustFile, paths.value->root()), {}};
}

std::optional<ToolInvocation> ToolTable::lookup(const QString &systemPath) const
{
    for (const Entry &entry : entries) {
        if (systemPath != QLatin1String(entry.systemPath))
            continue;
        // For example, "/usr/sbin/installer" with tools "/opt/c/bin" gives
        // "/opt/c/bin/corvane-installer" with "--trust", TRUST, "--system-root", ROOT.
        ToolInvocation invocation{m_toolsFolder + QLatin1Char('/') + QLatin1String(entry.program), {}};
        if (entry.options != Entry::None)
            invocation.leadingArguments << QStringLiteral("--trust") << m_trustFile;
        if (entry.options == Entry::TrustAndRoot)
            invocation.leadingArguments << QStringLiteral("--system-root") << m_systemRoot;
        return invocation;
    }
    // Paths are matched as exact strings, so "/usr/bin//ditto" finds no entry.
    return std::nullopt;
}

QStringList ToolTable::programs() const
{
    QStringList list;
    for (const Entry &entry : entries)
        list.append(m_toolsFolder + QLatin1Char('/') + QLatin1String(entry.program));
    return list;
}
