#pragma once

#include <QString>
#include <QVariant>

class Appearance;

/**
 * @brief Feeds an Appearance from the freedesktop settings portal over the session bus.
 *
 * Reads the colour scheme, the accessibility keys and the interface font once (asynchronously, so a missing
 * portal never stalls start-up) and follows SettingChanged afterwards.
 */
namespace PortalAppearanceSource {
void follow(Appearance *appearance);
/// Applies one portal setting to `appearance`; unknown keys are ignored.
void apply(Appearance *appearance, const QString &ns, const QString &key, const QVariant &value);
}
