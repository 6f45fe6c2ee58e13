#pragma once

#include <QString>
#include <QUrl>

/**
 * @brief A suite application found on this computer.
 */
struct InstalledApp {
    /// CFBundleShortVersionString, or "0".
    QString version;
    /// CFBundleVersion as a decimal integer, or 0.
    qint64 build = 0;
    /// The application bundle (a file URL).
    QUrl url;

    friend bool operator==(const InstalledApp &, const InstalledApp &) = default;
};
