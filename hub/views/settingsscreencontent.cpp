#include "hub/views/settingsscreencontent.h"

SettingsScreenContent SettingsScreenContent::make(bool accountBusy, const std::optional<QString> &email)
{
    return {email.value_or(QStringLiteral("\u2014")), !accountBusy};
}
