#pragma once

#include "platform/workspace.h"

#include <QHash>
#include <QStringList>

/// A workspace that finds what it is told and records what it is asked to open.
class FakeWorkspace : public Workspace
{
public:
    QHash<QString, QString> bundles; ///< bundle identifier → bundle folder
    QStringList running;             ///< bundle identifiers
    QStringList opened;              ///< bundle folders, in order

    [[nodiscard]] std::optional<QString> urlForApplication(const QString &bundleIdentifier) const override
    {
        const auto it = bundles.constFind(bundleIdentifier);
        return it == bundles.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    [[nodiscard]] bool isRunning(const QString &bundleIdentifier) const override
    {
        return running.contains(bundleIdentifier);
    }
    OpenResult openApplication(const QString &bundlePath) override
    {
        opened << bundlePath;
        return OpenResult::Launched;
    }
};
