/*
 * Checks an installer package in two steps, each run with the given tools: pkgutil's signature
 * report must name the maker's certificate, then spctl must accept the package for installing. The
 * first step that fails gives the returned error, and nothing after it runs.
 */
#include "hub/install/installersignature.h"

#include "buildconfig.h"
#include "hub/install/runtool.h"

QString installerCertificateName()
{
    return QString::fromUtf8(BuildConfig::installerCertificateName);
}

HubFailure checkInstallerSignature(const InstallTools &tools, const QString &packagePath)
{
    const HubResult<QString> signature =
        runTool(tools, QStringLiteral("/usr/sbin/pkgutil"), {QStringLiteral("--check-signature"), packagePath});
    if (!signature)
        return signature.error();
    // A plain substring match on the tool's output text.
    if (!signature.value().contains(installerCertificateName()))
        return HubError(QStringLiteral("The installer is not signed by Tavrel Labs."));
    return runTool(tools, QStringLiteral("/usr/sbin/spctl"),
                   {QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("install"), packagePath})
        .failure();
}
