/*
 * Builds the install road's tools from the bundle settings: a tool table for the tools folder and
 * a pkexec elevation, with ownership checks on only when that elevation is the system's own
 * pkexec. The first setting that fails ends the build with its error. Ownership checks cover every
 * program in the table, the trust file and the destinations given.
 */
#include "hub/install/installtools.h"

#include "hub/install/shellquoted.h"
#include "platform/linux/pkexecelevation.h"

InstallTools::InstallTools(ToolTable table, std::shared_ptr<Elevation> elevation, bool checkOwnership)
    : m_table(std::move(table)), m_elevation(std::move(elevation)), m_checkOwnership(checkOwnership)
{
}

SettingResult<InstallTools> InstallTools::fromSettings(const BundleSettings &settings, const QString &toolsFolder)
{
    SettingResult<ToolTable> table = ToolTable::fromSettings(settings, toolsFolder);
    if (!table)
        return {std::nullopt, table.error};
    SettingResult<PkexecElevation> elevation = PkexecElevation::fromSettings(settings);
    if (!elevation)
        return {std::nullopt, elevation.error};
    // Only then do commands really run as root, so the other elevation skips the ownership checks.
    const bool real = elevation.value->isSystemPkexec();
    return {InstallTools(std::move(*table.value), std::make_shared<PkexecElevation>(std::move(*elevation.value)), real), {}};
}

std::optional<QString> InstallTools::elevationProblem(const QStringList &destinations) const
{
    if (!m_checkOwnership)
        return std::nullopt;
    return PkexecElevation::rootOwnershipProblem(m_table.programs() + QStringList{trustFile()} + destinations);
}

QString InstallTools::commandWords(const QString &systemPath) const
{
    const std::optional<ToolInvocation> invocation = tool(systemPath);
    if (!invocation)
        return shellQuoted(systemPath);
    QStringList words{shellQuoted(invocation->program)};
    // Each leading option is quoted on its own, so an option holding spaces stays one word.
    for (const QString &option : invocation->leadingArguments)
        words << shellQuoted(option);
    return words.join(QLatin1Char(' '));
}
