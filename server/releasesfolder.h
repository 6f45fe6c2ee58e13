#pragma once

#include "releasecatalog.h"

#include <QString>

#include <mutex>
#include <optional>
#include <variant>

/// The releases folder the server publishes from; tests switch it while the server runs.
class ReleasesFolder
{
public:
    /// Switches to `dir` when its manifest is valid; otherwise keeps the current one and says why.
    [[nodiscard]] std::optional<QString> set(const QString &dir);
    /// The catalogue as the folder holds it now (the manifest is read again, so edits show at once).
    /// None when no folder was given.
    [[nodiscard]] std::optional<std::variant<ReleaseCatalog, QString>> current() const;

private:
    mutable std::mutex m_mutex;
    QString m_dir;
};
