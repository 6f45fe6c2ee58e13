#pragma once

#include "platform/boundedreply.h"
#include "platform/loginitem.h"
#include "platform/networktrust.h"
#include "platform/systeminfo.h"
#include "platform/systempaths.h"
#include "platform/userdefaults.h"
#include "platform/workspace.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

/**
 * @brief Everything the hub model takes from outside: settings, folders, the clock and the
 * platform's services. The application passes `current()`; tests pass their own.
 */
struct HubEnvironment {
    /// The account server; the release catalogue lies under it.
    QUrl apiBaseURL;
    /// Where Applications, the driver folder and the preselect file are.
    SystemPaths paths;
    /// Shared with the settings screen, which writes the same keys.
    std::shared_ptr<UserDefaults> defaults;
    NetworkTrust trust;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<LoginItem> loginItem;
    /// The user's caches folder; the downloads live below it.
    QString cachesFolder;
    /// This computer's system version and processor, for compatibility checks.
    SystemInfo system;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    /// How often the automatic update check runs.
    std::chrono::milliseconds updateInterval = std::chrono::hours(24);
    /// How long the catalogue request may stay without progress.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(20);
    /// How long the catalogue request may take in all, however steadily bytes arrive.
    std::chrono::milliseconds requestDeadline = BoundedReply::defaultDeadline;

    /// The running hub's: its bundle settings, this user's folders and this system.
    [[nodiscard]] static HubEnvironment current();
};
