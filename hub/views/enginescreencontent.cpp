/*
 * Builds the engine screen from plain values: one row per engine driver bundle, then the leading
 * actions, then a restart button. With a valid engine entry in the catalogue, the screen gets an
 * engine line and an install or update button. Otherwise it gets open-or-install buttons for Pelko
 * and Ombrel. While the engine is busy, only the engine and restart buttons are disabled.
 */
#include "hub/views/enginescreencontent.h"

EngineScreenContent EngineScreenContent::make(const std::optional<Manifest> &manifest,
                                              const HubModel::EngineVersions &engineVersions, bool engineBusy,
                                              const HubModel::Installed &installed)
{
    EngineScreenContent content;
    for (const QString &name : HubModel::engineDriverBundles())
        content.drivers.append({name, engineVersions.value(name, QStringLiteral("Not installed"))});

    // A missing catalogue and an invalid engine entry both take the else branch, so engineLine
    // stays empty.
    if (manifest && manifest->engine.isValid()) {
        const Manifest::Entry &engine = manifest->engine;
        content.engineLine = QStringLiteral("Latest engine ") + engine.version + QStringLiteral(" \u00B7 protocol ")
            + QString::number(engine.protocolVersion.value_or(1));
        // Presence only: an engine at the catalogue's own version is still offered as an update.
        const bool present = engineVersions.contains(engineDriver);
        content.actions.append({Action::InstallEngine,
                                present ? QStringLiteral("Update engine") : QStringLiteral("Install engine"),
                                !engineBusy});
    } else {
        const CorvaneProduct pelko = CorvaneProduct::Pelko;
        const CorvaneProduct ombrel = CorvaneProduct::Ombrel;
        // These labels follow the installed set at build time. These buttons stay enabled even
        // while the engine is busy.
        content.actions.append({Action::Pelko,
                                installed.contains(pelko) ? QStringLiteral("Open Pelko") : QStringLiteral("Install Pelko"),
                                true});
        content.actions.append({Action::Ombrel,
                                installed.contains(ombrel) ? QStringLiteral("Open Ombrel")
                                                           : QStringLiteral("Install Ombrel"),
                                true});
    }
    content.actions.append({Action::RestartAudio, QStringLiteral("Restart audio"), !engineBusy});
    return content;
}
