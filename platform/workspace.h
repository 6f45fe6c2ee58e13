#pragma once

#include <QString>

#include <optional>

/**
 * @brief The desktop's applications: finding one by bundle identifier, knowing whether one
 * runs, and opening one.
 *
 * An application is a bundle folder (`Name.app`) whose `Contents/Info.plist` names its
 * identifier (CFBundleIdentifier) and its program (CFBundleExecutable in `Contents/MacOS`).
 */
class Workspace
{
public:
    enum class OpenResult {
        Launched,
        AlreadyRunning,   ///< a copy runs already; no second one was started
        NotAnApplication, ///< no readable Info.plist, or no usable program in it
        LaunchFailed,
    };

    virtual ~Workspace() = default;

    /// The bundle folder of an application with this identifier, or none.
    [[nodiscard]] virtual std::optional<QString> urlForApplication(const QString &bundleIdentifier) const = 0;
    /// Whether a process of an application with this identifier runs for this user.
    [[nodiscard]] virtual bool isRunning(const QString &bundleIdentifier) const = 0;
    /// Starts the application of the bundle at `bundlePath`, detached from the caller.
    virtual OpenResult openApplication(const QString &bundlePath) = 0;
};
