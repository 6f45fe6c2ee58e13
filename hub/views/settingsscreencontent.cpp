/*
 * Builds the settings screen's account values, and the uninstall note from the folders a
 * SystemPaths names.
 */
#include "hub/views/settingsscreencontent.h"

#include "platform/systempaths.h"

SettingsScreenContent SettingsScreenContent::make(bool accountBusy, const std::optional<QString> &email)
{
    // A missing e-mail shows as an em dash; the form is enabled exactly when the account is not
    // busy.
    return {email.value_or(QStringLiteral("\u2014")), !accountBusy};
}

QString SettingsScreenContent::uninstallNote(const SystemPaths &paths)
{
    return QStringLiteral("Quit the apps, then delete the Corvane apps from ") + paths.applicationsFolder()
        + QStringLiteral(" and the Pelko or Ombrel audio drivers from ") + paths.driverFolder()
        + QStringLiteral("; both require administrator permission. Restart your computer afterward.");
}
